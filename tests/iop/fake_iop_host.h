#pragma once
// An IopHost that keeps the lines it is given and offers nothing else.

#include <string>
#include <vector>

#include "iop/iop_host.h"

class FakeIopHost final : public zuno::iop::IopHost {
 public:
  bool readEeMemory(uint32_t, void*, size_t) override { return false; }
  bool writeEeMemory(uint32_t, const void*, size_t) override { return false; }
  bool zeroEeMemory(uint32_t, size_t) override { return false; }
  bool translateEeAddress(uint32_t, uint32_t*) override { return false; }
  bool readIopMemory(uint32_t, void*, size_t) override { return false; }
  bool writeIopMemory(uint32_t, const void*, size_t) override { return false; }
  bool zeroIopMemory(uint32_t, size_t) override { return false; }
  bool translateIopAddress(uint32_t, uint32_t*) override { return false; }
  uint32_t allocEeMemory(uint32_t, uint32_t) override { return 0; }
  void freeEeMemory(uint32_t) override {}
  std::string hostPath(zuno::iop::IopHostPathKind) override { return {}; }
  std::string resolveGuestPath(std::string_view) override { return {}; }
  uint64_t openHostFile(std::string_view) override { return 0; }
  bool hostFileSize(uint64_t, uint64_t*) override { return false; }
  bool readHostFile(uint64_t, uint64_t, void*, size_t, size_t*) override { return false; }
  void closeHostFile(uint64_t) override {}
  bool findGuestFunction(uint32_t) override { return false; }
  bool callEeFunction(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t*) override { return false; }
  void log(uint32_t level, std::string_view text) override { lines.push_back({level, std::string(text)}); }

  struct Line {
    uint32_t level;
    std::string text;
  };
  std::vector<Line> lines;
};
