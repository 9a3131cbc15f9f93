#pragma once
// The EE-side SIF calls that load further EE executables and IOP modules,
// and the guest string and byte readers they share with other subsystems.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class PS2Memory;
class PS2Runtime;
struct R5900Context;

// A guest C string read at (address + i) & 0x01FFFFFF, up to the first zero or maxLength;
// empty for a null rdram, address 0 or maxLength 0.
std::string readRdramCString(const uint8_t* rdram, uint32_t address, size_t maxLength);

// Copies length bytes of guest memory; false (out empty) for a null rdram,
// address 0, a length above maxLength or a byte without host memory.
bool copyGuestBytes(const uint8_t* rdram, uint32_t address, uint32_t length, uint32_t maxLength,
                    std::vector<uint8_t>& out);

// The host file behind a guest device path ("host0:", "cdrom0:", "mc0:",
// bare names); empty when it has none or would leave its root folder.
std::string resolveSifHostPath(std::string_view guestPath);

// Loads every loadable segment of the named guest ELF and writes the 16-byte
// result record {entry, gp, sp, 0}; 0 on success, -1 on failure.
int32_t loadElfForSif(uint8_t* rdram, R5900Context* caller, PS2Memory& memory, uint32_t nameAddress,
                      const std::string& sectionName, uint32_t resultAddress);

struct IopModuleRecord {
  uint32_t id = 0;
  std::string path;  // the name passed in
  std::string key;   // normalised
  int32_t loadCount = 0;
  uint8_t loaded = 0;
};

// The process-wide record of the IOP modules the guest loaded.
struct IopModuleTable {
  std::mutex mutex;
  std::map<uint32_t, IopModuleRecord> byId;
  std::map<std::string, uint32_t> byKey;
  uint32_t nextId = 1;
  uint32_t loadCounter = 0;  // successful loads, up to 24
};

IopModuleTable& iopModuleTable();

// Backslashes become "/", the ISO9660 version suffix and leading separators
// go, ASCII is lower-cased.
std::string iopModuleKey(std::string_view name);

// Returns the id, or -1 for an empty name or key or an id below 1.
int32_t recordIopModuleLoad(std::string_view name, int32_t id);

// Raises the load counter, which stops at 24.
void countIopModuleLoad();

namespace ps2_stubs {
void sceSifLoadElf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifLoadElfPart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifLoadModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifLoadModuleBuffer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
}  // namespace ps2_stubs
