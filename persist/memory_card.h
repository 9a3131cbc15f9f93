#pragma once
// The memory cards as their neighbours see them: a copy of the card store for
// the debugger and the IOP's card service, the test save states make before
// they run, and the store's record inside a save state. The guest's own calls
// are in persist/calls/mc_stubs.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct McPortStatus {
  int32_t port = 0;
  std::string currentDir;
  bool formatted = false;
  std::filesystem::path cardRoot;
};

struct McOpenFileStatus {
  int32_t handle = 0;
  int32_t port = 0;
  std::filesystem::path hostPath;
};

struct McStatusSnapshot {
  int32_t nextFd = 0;
  int32_t lastCmd = 0;
  int32_t lastResult = 0;
  int32_t cvCursor = 0;
  std::array<McPortStatus, 2> ports;
  std::vector<McOpenFileStatus> openFiles;  // by handle, ascending
};

// Taken under the store mutex. The IOP's card service runs a call and then
// answers with lastResult from here.
McStatusSnapshot mcStatusSnapshot();

// True while any open card file may be written; a save state must not be
// taken or restored then.
bool mcIsWriteActive();

// The store's record in a save-state payload. The loader checks the whole
// record and reopens every file before it replaces anything: false leaves
// the store and the offset as they were.
void mcSaveState(std::vector<uint8_t>& out);
bool mcLoadState(const uint8_t* data, size_t size, size_t& offset);

// Removes the temporary files that writes of ended processes left in both
// card folders and the folders below them (links are not followed). For the
// start of the program, before any card file is opened.
void mcRemoveTemporariesOfEndedProcesses();

// The card folder of a port, lexically normal: port 0 (and below) from the
// memory-card root, every other port a sibling of it. Needs no lock.
std::filesystem::path mcCardRoot(int port);
