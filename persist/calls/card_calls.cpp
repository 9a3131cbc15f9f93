/*
 * Serves the guest's memory card calls from host folders, one for each port. A command reads its
 * arguments, runs its body through mcRunCommand and answers the guest 0 whatever the outcome;
 * sceMcSync later takes the last command and its result from the shared store and hands them over
 * once. Open files sit in store.openFiles under a handle that sceMcOpen picks and the seek, read,
 * write, flush and close calls look up. Writes leave their outcome in the entry's failed and
 * commitOnClose flags, which matter when the handle is closed.
 */
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "persist/calls/mc_stubs.h"
#include "persist/card_paths.h"
#include "persist/card_store.h"
#include "persist/card_writes.h"
#include "platform/platform.h"
#include "runtime/calling_convention.h"
#include "runtime/guest_access.h"
#include "runtime/guest_c_string.h"

namespace fs = std::filesystem;

namespace ps2_stubs {
namespace {

constexpr size_t kMaxNameLength = 1024;
constexpr size_t kMaxEntryNameLength = 32;
// Where the new name starts inside the entry record passed to sceMcSetFileInfo; at most
// kMaxEntryNameLength bytes are read from there.
constexpr uint32_t kEntryNameOffset = 32;
constexpr uint32_t kMaxHandleTries = 65536;
constexpr int32_t kEntSpace = 1024;
constexpr uint32_t kCardType = 2;
constexpr int32_t kSetFileInfoRename = 0x10;

// These numbers reach the guest through sceMcSync as the last command, so they cannot be
// renumbered freely. 13 belongs to the directory listing, which defines it beside its own code.
enum McCommand : int32_t {
  kGetInfo = 1,
  kOpen = 2,
  kClose = 3,
  kSeek = 4,
  kRead = 5,
  kWrite = 6,
  kFlush = 10,
  kMkdir = 11,
  kChdir = 12,
  kSetFileInfo = 14,
  kDelete = 15,
  kFormat = 16,
  kUnformat = 17,
  kGetEntSpace = 18,
  kRename = 19,
};

std::string guestName(uint8_t* rdram, PS2Runtime* runtime, uint32_t address) {
  return readGuestCString(rdram, runtime, address, kMaxNameLength);
}

// Port, slot and formatted checks shared by the commands on a card; 0 passes.
int32_t cardCheck(const McStore& store, int32_t port, int32_t slot) {
  // Comes first because the next line uses port as an index into store.ports.
  if (!mcIsCardSlot(port, slot)) return kMcNoEntry;
  return store.ports[port].formatted ? 0 : kMcNotFormatted;
}

void writeGuestWord(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, uint32_t value) {
  // Address 0 means the guest does not want this value, so nothing is written.
  if (address != 0) writeGuestBytes(rdram, runtime, address, &value, sizeof(value));
}

// Null when the handle is not open. A negative handle turns into a large unsigned key, which
// chooseHandle never gives out. The pointer is good only until the entry is erased.
McOpenFile* findOpenFile(McStore& store, int32_t handle) {
  const auto found = store.openFiles.find(static_cast<uint32_t>(handle));
  return found == store.openFiles.end() ? nullptr : &found->second;
}

// The first free handle from nextFd on, or nothing after 65536 tries.
std::optional<int32_t> chooseHandle(McStore& store) {
  for (uint32_t attempt = 0; attempt < kMaxHandleTries; ++attempt) {
    // Handles start at 1 and wrap back to 1 after the largest int32_t. With nextFd at 5 and handle
    // 5 still open, the first try moves nextFd to 6, the second returns 6 and leaves nextFd at 7.
    const int32_t candidate = store.nextFd < 1 ? 1 : store.nextFd;
    store.nextFd = candidate == std::numeric_limits<int32_t>::max() ? 1 : candidate + 1;
    if (store.openFiles.count(static_cast<uint32_t>(candidate)) == 0) return candidate;
  }
  return std::nullopt;
}

// A FIFO, device, socket or folder where the guest opens a file is refused
// without being waited on, and named once a run however often it is asked for.
int32_t refuseEntry(const fs::path& host, const std::string& reason) {
  mcNameRefusedEntry(host, reason);
  return kMcRefused;
}

struct OpenRequest {
  int32_t port;
  int32_t flags;
  std::string name;
};

// Returns a handle of 1 or more, or a kMc error code. The entry joins the store only as the last
// step, so an early return leaves openFiles as it was.
int32_t openCardFile(McStore& store, const OpenRequest& request) {
  const std::string path = mcNormalizeGuestPath(request.port, request.name);
  if (path == "/") return kMcRefused;
  const std::optional<fs::path> host = mcCardEntry(request.port, path);
  if (!host) return kMcRefused;
  // Taken before the open and used again after it: a failed open of an existing file is a refusal,
  // while one of a new file is reported as no entry.
  const bool existed = mcPathExists(*host);
  // Has to precede the open, since opening a FIFO can block until another process opens its other
  // end.
  if (const std::string reason = platform::nonRegularFileReason(*host); !reason.empty()) {
    return refuseEntry(*host, reason);
  }
  // Read or written, a file whose contents cannot be read is kept as it is.
  if (existed && mcKeepsUnreadableFile(*host)) return kMcRefused;
  if (!existed && (request.flags & kMcOpenCreate) == 0) return kMcNoEntry;
  if (!mcIsFolder(host->parent_path())) return kMcNoEntry;
  McOpenFile entry;
  entry.port = request.port;
  entry.mode = request.flags;
  entry.hostPath = *host;
  entry.atomicWrite = mcOpensForWrite(request.flags);
  platform::FileOpenFailure failure;
  // Opening for writing also receives the entry, whose tempPath is needed for the clean-up below.
  // Opening only to read goes straight to the host file.
  entry.file.reset(entry.atomicWrite ? mcOpenForWrite(*host, request.flags, entry, &failure)
                                     : mcOpenHostFile(*host, "rb", &failure));
  // The entry may have been replaced since the earlier check, so the kind found by the open itself
  // counts too.
  if (failure.notRegularFile) return refuseEntry(*host, failure.reason);
  if (!entry.file) return existed ? kMcRefused : kMcNoEntry;
  // Chosen after the open has worked, so a failed open uses up no handle number. At
  // kMcMaxOpenFiles open files, none is searched for.
  const std::optional<int32_t> handle =
      store.openFiles.size() < kMcMaxOpenFiles ? chooseHandle(store) : std::nullopt;
  if (!handle) {
    // The stream is closed before the temporary file under it is removed.
    entry.file.reset();
    if (entry.atomicWrite) mcRemoveQuietly(entry.tempPath);
    return kMcNoHandle;
  }
  store.openFiles.emplace(static_cast<uint32_t>(*handle), std::move(entry));
  return *handle;
}

// A failed transfer leaves the stream usable for the next call.
int32_t transferResult(std::FILE* file, size_t count) {
  // Reaching the end of the file is not an error: asking for 100 bytes with 40 left returns 40.
  if (std::ferror(file)) {
    std::clearerr(file);
    return kMcRefused;
  }
  return static_cast<int32_t>(count);
}

// Where a write of size bytes would end: appends go to the end of the file
// whatever the position. Every write is flushed, so the file's size is
// current. Nothing when the system cannot tell.
std::optional<uint64_t> writeEnd(const McOpenFile& entry, size_t size) {
  std::FILE* file = entry.file.get();
  off_t start = -1;
  // For a 100-byte file positioned at 10, a 20-byte append ends at 120, while a plain write of 20
  // bytes ends at 30.
  if ((entry.mode & kMcOpenAppend) != 0) {
    struct stat status {};
    if (::fstat(::fileno(file), &status) == 0) start = status.st_size;
  } else {
    start = ftello(file);
  }
  if (start < 0) return std::nullopt;
  return static_cast<uint64_t>(start) + size;
}

// All of the bytes reach the file, or the handle is failed: its close then
// keeps the card file as it was, and later writes are refused. A write that
// would take the file past what a card holds is answered as a full card.
int32_t writeOpenFile(McOpenFile& entry, const uint8_t* buffer, size_t size) {
  if (entry.failed) return kMcRefused;
  const std::optional<uint64_t> end = writeEnd(entry, size);
  // The limit is tested before any byte is written, and ending exactly at the capacity is allowed.
  // An unknown end counts as too far.
  if (!end || *end > kMcCardCapacityBytes) {
    entry.failed = true;
    return kMcRefused;
  }
  std::FILE* file = entry.file.get();
  const size_t count = std::fwrite(buffer, 1, size, file);
  // The flush brings buffered errors out in this call rather than a later one, and keeps the size
  // that writeEnd gets from fstat up to date.
  if (count != size || std::ferror(file) || std::fflush(file) != 0) {
    entry.failed = true;
    std::clearerr(file);
    return kMcRefused;
  }
  // Set only after a complete write, so opening a handle or failing its first write does not set
  // it.
  entry.commitOnClose = true;
  return static_cast<int32_t>(count);
}

// A position past what a card holds is refused, and the position stays.
int32_t seekOpenFile(std::FILE* file, int32_t offset, int32_t origin) {
  // 1 is relative to the position, 2 to the end, and any other value counts from the start.
  const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  const off_t before = ftello(file);
  if (before < 0 || fseeko(file, offset, whence) != 0) return kMcRefused;
  // fseeko accepts positions beyond the end of the file, so the limit is checked on where the
  // stream landed, and the old position is restored if that is too far.
  const off_t position = ftello(file);
  if (position < 0 || static_cast<uint64_t>(position) > kMcCardCapacityBytes) {
    fseeko(file, before, SEEK_SET);
    return kMcRefused;
  }
  return static_cast<int32_t>(position);
}

int32_t makeFolder(int32_t port, const std::string& name) {
  mcMakeCardFolder(port);
  const std::optional<fs::path> host = mcCardEntry(port, mcNormalizeGuestPath(port, name));
  if (!host) return kMcRefused;
  // Making a folder that already exists succeeds; a file of that name is a refusal.
  if (mcPathExists(*host)) return mcIsFolder(*host) ? 0 : kMcRefused;
  std::error_code error;
  if (fs::create_directory(*host, error)) return 0;
  // The result tells a missing parent folder (no entry) from a parent that is there but where
  // creation failed (refused).
  return mcPathExists(host->parent_path()) ? kMcRefused : kMcNoEntry;
}

// The card's root cannot be deleted, nor can a folder with anything in it. A folder that cannot be
// examined is reported as not empty, which keeps it.
int32_t deleteEntry(int32_t port, const std::string& name) {
  const std::string path = mcNormalizeGuestPath(port, name);
  if (path == "/") return kMcNoEntry;
  const std::optional<fs::path> host = mcCardEntry(port, path);
  if (!host) return kMcRefused;
  if (!mcPathExists(*host)) return kMcNoEntry;
  std::error_code error;
  if (mcIsFolder(*host)) {
    const bool empty = fs::is_empty(*host, error);
    if (error || !empty) return kMcFolderNotEmpty;
  } else if (mcKeepsUnreadableFile(*host)) {
    return kMcRefused;
  }
  // fs::remove returns false without an error when nothing was there, so both the return value and
  // the error are tested.
  return fs::remove(*host, error) && !error ? 0 : kMcRefused;
}

// The parameters match what runOnNamedEntry passes to its body, so sceMcRename hands this function
// over directly. Only the old name is normalized here; the new one goes to mcResolveRenameTarget
// together with the old host path.
int32_t renameEntry(int32_t port, const std::string& oldName, const std::string& newName) {
  const std::string path = mcNormalizeGuestPath(port, oldName);
  if (path == "/") return kMcRefused;
  const std::optional<fs::path> host = mcCardEntry(port, path);
  if (!host) return kMcRefused;
  if (!mcPathExists(*host)) return kMcNoEntry;
  fs::path target;
  if (!mcResolveRenameTarget(port, *host, newName, target)) return kMcRefused;
  return mcRenameFile(port, *host, target);
}

// The text is the folder reported to the guest, and it is filled in for failures too.
struct ChdirOutcome {
  int32_t result;
  std::string text;
};

// A missing or empty folder name asks for the current folder, which must still exist on the host.
// currentDir changes only on success, so after a failed change the text still names the old
// folder.
ChdirOutcome changeFolder(McStore& store, int32_t port, int32_t slot, const std::optional<std::string>& folder) {
  if (!mcIsCardSlot(port, slot)) return {kMcNoEntry, "/"};
  McPortState& state = store.ports[port];
  if (!state.formatted) return {kMcNotFormatted, state.currentDir};
  mcMakeCardFolder(port);
  const std::string target = folder && !folder->empty() ? mcNormalizeGuestPath(port, *folder) : state.currentDir;
  const std::optional<fs::path> host = mcCardEntry(port, target);
  if (!host) return {kMcRefused, state.currentDir};
  if (!mcIsFolder(*host)) return {kMcNoEntry, state.currentDir};
  state.currentDir = target;
  return {0, target};
}

// The commands on a0 port, a1 slot, a2 name and a3 a second name of a
// formatted card; the names are read before the store is locked.
template <typename Body>
void runOnNamedEntry(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, int32_t command, Body body) {
  const int32_t port = argS32(ctx, 0);
  const int32_t slot = argS32(ctx, 1);
  const std::string name = guestName(rdram, runtime, argU32(ctx, 2));
  const std::string secondName = command == kRename ? guestName(rdram, runtime, argU32(ctx, 3)) : std::string();
  mcRunCommand(command, [&](McStore& store) {
    const int32_t check = cardCheck(store, port, slot);
    return check != 0 ? check : body(port, name, secondName);
  });
  setResultS32(ctx, 0);
}

// Format and unformat do the same work and differ only in the flag they leave on the port. Both
// empty the card.
void formatCard(R5900Context* ctx, int32_t command, bool formatted) {
  const int32_t port = argS32(ctx, 0);
  const int32_t slot = argS32(ctx, 1);
  mcRunCommand(command, [&](McStore& store) {
    if (!mcIsCardSlot(port, slot)) return kMcNoEntry;
    const fs::path card = mcCardRoot(port);
    // This test must stay ahead of the two destructive steps below, so that a refused folder loses
    // nothing.
    if (!mcIsClearableCardFolder(card)) return kMcRefused;
    // The port's files are discarded before the folder beneath them is emptied.
    mcDiscardPortFiles(port);
    mcClearFolder(card);
    if (!mcMakeCardFolder(port)) return kMcNoEntry;
    // Also sends the current folder back to the root, as the old one has just been deleted. If the
    // card folder cannot be made, this line is not reached and the port keeps its earlier state.
    store.ports[port] = {"/", formatted};
    return 0;
  });
  setResultS32(ctx, 0);
}

}  // namespace

void sceMcInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  McStore& store = mcStore();
  {
    // mcResetStore replaces state that other card calls share, so the lock is held until both card
    // folders have been made.
    std::lock_guard lock(store.mutex);
    mcResetStore(false);
    mcMakeCardFolder(0);
    mcMakeCardFolder(1);
  }
  setResultS32(ctx, 0);
}

void mcResetSession(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  McStore& store = mcStore();
  {
    std::lock_guard lock(store.mutex);
    mcResetStore(true);
  }
  setResultS32(ctx, 0);
}

void sceMcGetInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const int32_t port = argS32(ctx, 0);
  const int32_t slot = argS32(ctx, 1);
  bool formatted = false;
  const int32_t result = mcRunCommand(kGetInfo, [&](McStore& store) {
    if (!mcIsCardSlot(port, slot)) return kMcNoEntry;
    formatted = store.ports[port].formatted;
    return formatted ? 0 : kMcNotFormatted;
  });
  // A bad port or slot writes 0, 0, 0; an unformatted card writes 2, 0, 0; a formatted one writes
  // 2, kMcCardClusters, 1.
  writeGuestWord(rdram, runtime, argU32(ctx, 2), result == kMcNoEntry ? 0 : kCardType);
  writeGuestWord(rdram, runtime, argU32(ctx, 3), formatted ? kMcCardClusters : 0);
  writeGuestWord(rdram, runtime, argU32(ctx, 4), formatted ? 1 : 0);
  setResultS32(ctx, 0);
}

void sceMcOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // The guest's name is copied here, before the store is locked. The flags come from argument 3,
  // not from the position they have in the struct.
  const OpenRequest request{argS32(ctx, 0), argS32(ctx, 3), guestName(rdram, runtime, argU32(ctx, 2))};
  const int32_t slot = argS32(ctx, 1);
  mcRunCommand(kOpen, [&](McStore& store) {
    const int32_t check = cardCheck(store, request.port, slot);
    return check != 0 ? check : openCardFile(store, request);
  });
  setResultS32(ctx, 0);
}

void sceMcClose(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const int32_t handle = argS32(ctx, 0);
  mcRunCommand(kClose, [&](McStore& store) {
    McOpenFile* entry = findOpenFile(store, handle);
    if (entry == nullptr) return kMcNoEntry;
    // The close works on the entry, so the erase must follow it. The handle is gone afterwards
    // even when the close reports a failure.
    const int32_t result = mcCloseEntry(*entry);
    store.openFiles.erase(static_cast<uint32_t>(handle));
    return result;
  });
  setResultS32(ctx, 0);
}

void sceMcSeek(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const int32_t handle = argS32(ctx, 0);
  mcRunCommand(kSeek, [&](McStore& store) {
    McOpenFile* entry = findOpenFile(store, handle);
    if (entry == nullptr || !entry->file) return kMcNoEntry;
    return seekOpenFile(entry->file.get(), argS32(ctx, 1), argS32(ctx, 2));
  });
  setResultS32(ctx, 0);
}

void sceMcRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const int32_t handle = argS32(ctx, 0);
  const int32_t size = argS32(ctx, 2);
  mcRunCommand(kRead, [&](McStore& store) {
    // Decided before the handle is looked up, so a size of 0 or less gives 0 even for a handle
    // that is not open. It also keeps a negative size from becoming a huge unsigned one.
    if (size < 1) return 0;
    McOpenFile* entry = findOpenFile(store, handle);
    if (entry == nullptr || !entry->file) return kMcNoEntry;
    // The range is resolved for the whole size before the read, so a bad buffer leaves the file
    // position alone.
    uint8_t* buffer = guestBytes(rdram, argU32(ctx, 1), static_cast<uint32_t>(size));
    if (buffer == nullptr) return kMcRefused;
    const size_t count = std::fread(buffer, 1, static_cast<size_t>(size), entry->file.get());
    return transferResult(entry->file.get(), count);
  });
  setResultS32(ctx, 0);
}

void sceMcWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const int32_t handle = argS32(ctx, 0);
  const int32_t size = argS32(ctx, 2);
  mcRunCommand(kWrite, [&](McStore& store) {
    if (size < 1) return 0;
    McOpenFile* entry = findOpenFile(store, handle);
    if (entry == nullptr || !entry->file) return kMcNoEntry;
    // A bad guest buffer is refused without marking the handle failed, so later writes on it can
    // still succeed.
    const uint8_t* buffer = guestBytes(rdram, argU32(ctx, 1), static_cast<uint32_t>(size));
    if (buffer == nullptr) return kMcRefused;
    return writeOpenFile(*entry, buffer, static_cast<size_t>(size));
  });
  setResultS32(ctx, 0);
}

void sceMcFlush(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const int32_t handle = argS32(ctx, 0);
  mcRunCommand(kFlush, [&](McStore& store) {
    McOpenFile* entry = findOpenFile(store, handle);
    if (entry == nullptr || !entry->file) return kMcNoEntry;
    std::FILE* file = entry->file.get();
    // fflush must come first: it moves the stream's buffer to the system, and only then can the
    // sync take those bytes to disk.
    if (std::fflush(file) == 0 && platform::syncFileToDisk(file)) return 0;
    // After this, writeOpenFile refuses every further write on the handle.
    entry->failed = true;
    std::clearerr(file);
    return kMcRefused;
  });
  setResultS32(ctx, 0);
}

void sceMcMkdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runOnNamedEntry(rdram, ctx, runtime, kMkdir, [](int32_t port, const std::string& name, const std::string&) {
    return makeFolder(port, name);
  });
}

void sceMcChdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const int32_t port = argS32(ctx, 0);
  const int32_t slot = argS32(ctx, 1);
  const uint32_t folderAddress = argU32(ctx, 2);
  // Address 0 becomes an empty optional and is never read; changeFolder then stays in the current
  // folder.
  const std::optional<std::string> folder =
      folderAddress == 0 ? std::nullopt : std::optional(guestName(rdram, runtime, folderAddress));
  ChdirOutcome outcome;
  mcRunCommand(kChdir, [&](McStore& store) {
    outcome = changeFolder(store, port, slot, folder);
    return outcome.result;
  });
  const uint32_t output = argU32(ctx, 3);
  // Written for failures as well, with one byte more than the text for its terminator.
  if (output != 0) writeGuestBytes(rdram, runtime, output, outcome.text.c_str(), outcome.text.size() + 1);
  setResultS32(ctx, 0);
}

void sceMcSetFileInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const int32_t port = argS32(ctx, 0);
  const int32_t slot = argS32(ctx, 1);
  const std::string name = guestName(rdram, runtime, argU32(ctx, 2));
  const uint32_t entryAddress = argU32(ctx, 3);
  const bool renames = (argS32(ctx, 4) & kSetFileInfoRename) != 0;
  const std::string newName = entryAddress == 0 ? std::string()
                                                : readGuestCString(rdram, runtime, entryAddress + kEntryNameOffset,
                                                                   kMaxEntryNameLength);
  mcRunCommand(kSetFileInfo, [&](McStore& store) {
    const int32_t check = cardCheck(store, port, slot);
    if (check != 0) return check;
    const std::optional<fs::path> host = mcCardEntry(port, mcNormalizeGuestPath(port, name));
    if (!host) return kMcRefused;
    if (!mcPathExists(*host)) return kMcNoEntry;
    // Without the rename bit the call only confirms that the entry exists.
    if (!renames) return 0;
    // A separator or colon would make the new name more than a plain entry name, so such names are
    // refused, as is a rename without an entry record.
    if (entryAddress == 0 || newName.find_first_of("/\\:") != std::string::npos) return kMcRefused;
    fs::path target;
    if (!mcResolveRenameTarget(port, *host, newName, target)) return kMcRefused;
    return mcRenameFile(port, *host, target);
  });
  setResultS32(ctx, 0);
}

void sceMcDelete(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runOnNamedEntry(rdram, ctx, runtime, kDelete, [](int32_t port, const std::string& name, const std::string&) {
    return deleteEntry(port, name);
  });
}

void sceMcFormat(uint8_t*, R5900Context* ctx, PS2Runtime*) { formatCard(ctx, kFormat, true); }

void sceMcUnformat(uint8_t*, R5900Context* ctx, PS2Runtime*) { formatCard(ctx, kUnformat, false); }

void sceMcGetEntSpace(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  // The answer is a fixed 1024; port, slot and folder are not looked at.
  mcRunCommand(kGetEntSpace, [](McStore&) { return kEntSpace; });
  setResultS32(ctx, 0);
}

void sceMcRename(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runOnNamedEntry(rdram, ctx, runtime, kRename, renameEntry);
}

// Gives the guest 1 with the command and its result, or -1 with nothing written when no result is
// pending.
void sceMcSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  McStore& store = mcStore();
  bool pending = false;
  int32_t command = 0;
  int32_t result = 0;
  {
    std::lock_guard lock(store.mutex);
    pending = store.resultPending;
    command = store.lastCmd;
    result = store.lastResult;
    // Cleared under the same lock that copied the result, so two callers cannot both collect it.
    // The guest's memory is written after the lock is released.
    store.resultPending = false;
  }
  if (!pending) {
    setResultS32(ctx, -1);
    return;
  }
  writeGuestWord(rdram, runtime, argU32(ctx, 1), static_cast<uint32_t>(command));
  writeGuestWord(rdram, runtime, argU32(ctx, 2), static_cast<uint32_t>(result));
  setResultS32(ctx, 1);
}

}  // namespace ps2_stubs
