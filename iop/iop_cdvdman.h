#pragma once
// The IOP's "cdvdman" library: 2048-byte sector reads into IOP memory, file
// searches by disc name, a completion callback and event flag, and the fixed
// answers of a ready DVD. With an image configured the image alone serves
// sectors and searches; without one the virtual disc built from the disc
// folder does. Its sector numbers are not the EE side's pseudo LBNs.

#include <cstdint>
#include <string>
#include <vector>

#include "common/capped_lines.h"
#include "iop/iop_cpu_state.h"
#include "iop/iop_host.h"
#include "iop/iop_memory.h"
#include "iop/iop_thread_manager.h"
#include "iop/virtual_disc.h"

namespace zuno::iop {

// The callback a read or seek left for the core to run.
struct IopCdPendingCallback {
  uint32_t function = 0;
  uint32_t gp = 0;
  uint32_t argument = 0;
  bool pending = false;
};

// What a search found: the extent, its size and the normalised disc name.
struct IopCdSearchResult {
  uint32_t lsn = 0;
  uint32_t size = 0;
  std::string name;
  bool isDirectory = false;
};

inline constexpr uint32_t kCdErrorRead = 48;
inline constexpr uint32_t kCdCompletionBits = 0x29;
// Failed reads print this many lines, then one saying further ones are
// suppressed.
inline constexpr uint32_t kRepeatedReadFailLines = 32;

class IopCdvdman {
 public:
  IopCdvdman(IopHost& host, IopMemory& memory, IopThreadManager& threads)
      : host(host), memory(memory), threads(threads), disc(host) {}
  ~IopCdvdman() { closeHostFiles(); }
  IopCdvdman(const IopCdvdman&) = delete;
  IopCdvdman& operator=(const IopCdvdman&) = delete;

  bool handleExport(uint16_t exportNumber, IopCpuState& cpu);
  // Hands over the pending callback and clears it.
  IopCdPendingCallback takePendingCallback();
  bool readSectors(uint32_t lsn, uint32_t count, uint32_t destination);
  // Writes the 32-byte file record of the name found.
  bool searchFile(uint32_t recordAddress, uint32_t nameAddress);
  // The image's directories when an image is configured, else the virtual
  // disc's.
  bool findFile(const std::string& name, IopCdSearchResult& result);

  void reset();
  void saveState(std::vector<uint8_t>& out) const;
  // Replaces the fields only when the whole record reads; the image handle
  // and the virtual disc are dropped and made again on the next request.
  bool loadState(const uint8_t* data, size_t size, size_t& cursor);

  VirtualDisc& virtualDisc() { return disc; }
  uint32_t errorCode() const { return state.errorCode; }

  // The saved fields.
  struct State {
    uint32_t callbackFunction = 0;
    uint32_t callbackGp = 0;
    IopCdPendingCallback pendingCallback;
    bool initialised = false;
    uint32_t export75Argument = 0;
    uint32_t seekLsn = 0;
    uint32_t errorCode = 0;
    uint32_t scCode = 0;
    uint32_t scWord = 0;
    int32_t eventFlagId = 0;
  };

 private:
  uint32_t systemControl(int32_t code, uint32_t parameter);
  void signalCompletion(uint32_t reason);
  // The image's handle, opened on first use; 0 when it cannot be opened.
  uint64_t imageHandle(const std::string& imagePath);
  bool readImageSectors(const std::string& imagePath, uint32_t lsn, std::vector<uint8_t>& buffer);
  bool readVirtualSectors(uint32_t lsn, std::vector<uint8_t>& buffer);
  bool searchImage(const std::string& imagePath, const std::string& name, IopCdSearchResult& result);
  bool searchVirtualDisc(const std::string& name, IopCdSearchResult& result);
  void reportReadFailure(uint32_t lsn, uint32_t count, uint32_t destination, const std::string& imagePath, bool read);
  void closeHostFiles();

  IopHost& host;
  IopMemory& memory;
  IopThreadManager& threads;
  VirtualDisc disc;
  State state;
  uint64_t openImage = 0;
  CappedLines readFailLines{kRepeatedReadFailLines};
};

}  // namespace zuno::iop
