/*
 * Lets IOP code be tested on its own: a test fills the public tables first, runs the code, then
 * reads what was recorded. The EE memory calls go through one bounds check, and the file calls
 * share handles that count from 1 into the opened contents. Calls the fake does not model report
 * failure or return 0, so the code under test sees a host that cannot serve them.
 */
#pragma once
// An IopHost that keeps the lines it is given, serves EE memory from one
// buffer and host files from a table of guest paths (other host paths from
// the disk), each read whole when it is opened, answers host paths from a
// table, and records the card calls, SIF commands and sound notices it is
// handed.

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "iop/iop_host.h"

class FakeIopHost final : public zuno::iop::IopHost {
 public:
  bool readEeMemory(uint32_t address, void* destination, size_t length) override {
    uint8_t* bytes = eeBytes(address, length);
    if (bytes == nullptr) return false;
    std::memcpy(destination, bytes, length);
    return true;
  }
  bool writeEeMemory(uint32_t address, const void* source, size_t length) override {
    uint8_t* bytes = eeBytes(address, length);
    if (bytes == nullptr) return false;
    std::memcpy(bytes, source, length);
    return true;
  }
  bool zeroEeMemory(uint32_t address, size_t length) override {
    uint8_t* bytes = eeBytes(address, length);
    if (bytes == nullptr) return false;
    std::memset(bytes, 0, length);
    return true;
  }
  bool translateEeAddress(uint32_t, uint32_t*) override { return false; }
  bool readIopMemory(uint32_t, void*, size_t) override { return false; }
  bool writeIopMemory(uint32_t, const void*, size_t) override { return false; }
  bool zeroIopMemory(uint32_t, size_t) override { return false; }
  bool translateIopAddress(uint32_t, uint32_t*) override { return false; }
  uint32_t allocEeScratch(uint32_t) override { return 0; }
  uint32_t allocEeMemory(uint32_t, uint32_t) override { return 0; }
  void freeEeMemory(uint32_t) override {}
  void notifyRpc(uint32_t sid, uint32_t rpc, uint64_t send, uint64_t receive) override {
    soundNotices.push_back({sid, rpc, send, receive});
  }
  std::string hostPath(zuno::iop::IopHostPathKind kind) override {
    const auto found = paths.find(kind);
    return found == paths.end() ? std::string() : found->second;
  }
  // Answers from the table alone; a path that exists only on the disk resolves to an empty string
  // here, though openHostFile would open it.
  std::string resolveGuestPath(std::string_view path) override {
    return files.contains(std::string(path)) ? std::string(path) : std::string();
  }
  uint64_t openHostFile(std::string_view path) override {
    if (const auto file = files.find(std::string(path)); file != files.end()) {
      // The contents are copied, so a later change to the table does not reach a handle already
      // open. The new size is the handle, which makes the first one 1 and leaves 0 free to mean
      // failure.
      opened.push_back(file->second);
      return opened.size();
    }
    std::ifstream disk{std::string(path), std::ios::binary};
    if (!disk) return 0;
    opened.emplace_back(std::istreambuf_iterator<char>(disk), std::istreambuf_iterator<char>());
    return opened.size();
  }
  bool hostFileSize(uint64_t handle, uint64_t* size) override {
    if (!isOpen(handle)) return false;
    *size = opened[handle - 1].size();
    return true;
  }
  bool readHostFile(uint64_t handle, uint64_t offset, void* destination, size_t length, size_t* got) override {
    *got = 0;
    if (!isOpen(handle)) return false;
    // A read that runs past the end is shortened and still succeeds: 2048 bytes at offset 4096 of
    // a 5000-byte file give 904, and an offset at or past the end gives 0.
    const std::vector<uint8_t>& file = opened[handle - 1];
    *got = offset < file.size() ? std::min<size_t>(length, file.size() - offset) : 0;
    std::memcpy(destination, file.data() + offset, *got);
    return true;
  }
  void closeHostFile(uint64_t handle) override {
    // A second close of the same handle, or the close of one never opened, is not recorded.
    if (isOpen(handle)) closed.push_back(handle);
  }
  int32_t memoryCardCall(const zuno::iop::MemoryCardRequest& request) override {
    cardCalls.push_back(request);
    // The call is already recorded, so its index is the count less one: with two results the third
    // call gets index 2 % 2 = 0.
    return cardResults.empty() ? 0 : cardResults[(cardCalls.size() - 1) % cardResults.size()];
  }
  bool findGuestFunction(uint32_t) override { return false; }
  bool callEeFunction(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t*) override { return false; }
  bool sendSifCommand(uint32_t id, const void* packet, size_t length) override {
    const auto* bytes = static_cast<const uint8_t*>(packet);
    commands.push_back({id, std::vector<uint8_t>(bytes, bytes + length)});
    return true;
  }
  void log(uint32_t level, std::string_view text) override { lines.push_back({level, std::string(text)}); }

  struct Line {
    uint32_t level;
    std::string text;
  };
  std::vector<Line> lines;
  struct Command {
    uint32_t id;
    std::vector<uint8_t> packet;
  };
  struct SoundNotice {
    uint32_t sid;
    uint32_t rpc;
    uint64_t send;
    uint64_t receive;
  };
  std::map<std::string, std::vector<uint8_t>> files;
  std::map<zuno::iop::IopHostPathKind, std::string> paths;
  std::vector<uint64_t> closed;
  uint32_t eeBase = 0;
  std::vector<uint8_t> eeMemory;
  std::vector<zuno::iop::MemoryCardRequest> cardCalls;
  // Answered in turn, repeating; 0 when empty.
  std::vector<int32_t> cardResults;
  std::vector<Command> commands;
  std::vector<SoundNotice> soundNotices;

 private:
  uint8_t* eeBytes(uint32_t address, size_t length) {
    // Each subtraction happens only after the test before it has ruled out wrapping, so a huge
    // address or length is refused. With eeBase 0x1000 and 16 bytes, address 0x1008 takes length 8
    // but not 9.
    if (address < eeBase || address - eeBase > eeMemory.size() || length > eeMemory.size() - (address - eeBase)) {
      return nullptr;
    }
    return eeMemory.data() + (address - eeBase);
  }

  bool isOpen(uint64_t handle) const {
    return handle != 0 && handle <= opened.size() && std::find(closed.begin(), closed.end(), handle) == closed.end();
  }

  // Nothing is removed on close, so a handle is never given out twice.
  std::deque<std::vector<uint8_t>> opened;
};
