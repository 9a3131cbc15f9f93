#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The small layer between the runtime and the operating system.
namespace platform {

// The per-user data folder: LOCALAPPDATA when set, else XDG_DATA_HOME, else
// the home folder's .local/share, joined with "vorlane-recomp". A relative
// value counts as unset. Empty when none of them gives a folder. Nothing is
// created.
std::filesystem::path userDataFolder();

// LOCALAPPDATA when it holds an absolute path; empty otherwise.
std::filesystem::path localAppDataFolder();

// The user's home folder: HOME when it holds an absolute path, else the home
// of the account the process runs as (its entry in the account database).
// Empty when neither gives an absolute path.
std::filesystem::path homeFolder();

// The folder for short-lived files: TEMP when set to an absolute path, else
// TMPDIR, else /tmp. Nothing is created.
std::filesystem::path temporaryFolder();

// Sets an environment variable, replacing any value it had. False when the
// name or value cannot be stored (empty name, "=" in it, NUL bytes).
bool setEnvironmentVariable(std::string_view name, std::string_view value);

// Replaces target with contents: writes a new temporary file beside it
// (target + ".<pid>-<n>.tmp", one per call, so concurrent savers never share
// one, held as a HeldTemporaryFile until it has replaced target), syncs it,
// renames it over target and syncs the folder. The target is never deleted
// or truncated: on any failure it keeps its old contents and the temporary
// file is removed.
bool replaceFileAtomically(const std::filesystem::path& target, std::string_view contents);

// replaceFileAtomically for a path that is to hold a regular file: anything
// else there (a FIFO, socket, device or folder, or a link to one), and a
// file there that cannot be read (unreadableFile), is left as it is,
// the replace refused and *refusal set to why ("it is a FIFO, not a regular
// file", "Permission denied"). Nothing but a regular file is ever opened.
bool replaceRegularFileAtomically(const std::filesystem::path& target, std::string_view contents,
                                  std::string* refusal = nullptr);

// The step at which a replace stopped: creating the temporary file, writing
// and syncing it (a full disk), or renaming it over the target; done when the
// target holds the new contents.
enum class FileReplaceStep { done, createTemporary, writeTemporary, renameOverTarget };
// replaceFileAtomically, telling which step failed.
FileReplaceStep replaceFileAtomicallyByStep(const std::filesystem::path& target, std::string_view contents);

// "<target>.<pid>-<number><suffix>": a temporary file beside target that
// belongs to this process, so that processes writing one file never share
// one. replaceFileAtomically uses the suffix ".tmp".
std::filesystem::path processTemporaryPath(const std::filesystem::path& target, uint32_t number,
                                           std::string_view suffix);

// The parts of a name that processTemporaryPath made with this suffix.
struct TemporaryFileName {
  std::string target;  // the name of the file it was to replace
  long long pid = 0;
};
std::optional<TemporaryFileName> parseProcessTemporaryName(std::string_view name, std::string_view suffix);

// A temporary file a writer of this process is using, held under an
// advisory lock (flock, shared) for as long as the object lives. The lock is
// what tells the start-up sweep of another process that the file is live:
// a process id in its name may mean nothing there (another pid namespace) or
// something else (an id handed out again). The kernel drops the lock with
// the last descriptor, so a killed writer's file counts as stale at once.
class HeldTemporaryFile {
 public:
  // Creates the file at path, new: nothing found at the name (a link above
  // all) is followed or reused. Empty on failure, with errno telling why
  // (EEXIST when the name is taken).
  static HeldTemporaryFile create(const std::filesystem::path& path);

  HeldTemporaryFile() = default;
  ~HeldTemporaryFile();
  HeldTemporaryFile(HeldTemporaryFile&& other) noexcept;
  HeldTemporaryFile& operator=(HeldTemporaryFile&& other) noexcept;
  HeldTemporaryFile(const HeldTemporaryFile&) = delete;
  HeldTemporaryFile& operator=(const HeldTemporaryFile&) = delete;

  explicit operator bool() const { return descriptor_ >= 0; }
  const std::filesystem::path& path() const { return path_; }
  // Open for writing; the hold lasts as long as it stays open.
  int descriptor() const { return descriptor_; }
  // Lets the file go (it stays on disk); for after it was renamed or removed.
  void release();

 private:
  int descriptor_ = -1;
  std::filesystem::path path_;
};

// Removes the regular files directly in `folder` that processTemporaryPath
// named for a target that isOwnTarget accepts and that no writer holds any
// more: the leftovers of writes that were killed. A file counts as held
// while some process keeps its HeldTemporaryFile lock, and also while the
// process its name gives still runs as far as this process can see (a
// writer of an earlier build takes no lock). Meant for the start of the
// program, before it writes anything: this process's own id counts as
// ended. Returns how many went.
size_t removeTemporariesOfEndedProcesses(const std::filesystem::path& folder, std::string_view suffix,
                                         const std::function<bool(std::string_view target)>& isOwnTarget);

// An advisory lock (flock) on a folder for as long as the object lives, taken
// by every process around a change of the folder's files that must not
// interleave with another's; it waits while another holds it, and goes with
// a process that dies. held() is false when the folder cannot be locked.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool held() const { return descriptor_ >= 0; }

 private:
  int descriptor_ = -1;
};

// Moves the finished file `from` over `to` in one step: syncs `from`, renames
// it over `to` and syncs the folder. A reader sees the old or the new file,
// never a mix; on failure `to` is untouched and `from` stays where it was.
bool moveFileDurably(const std::filesystem::path& from, const std::filesystem::path& to);

// Commits what the stream has handed to the system to the disk; the stream
// must be flushed first. False when the system reports a failure.
bool syncFileToDisk(std::FILE* file);

// Why openRegularFile could not open a file.
struct FileOpenFailure {
  bool notRegularFile = false;  // a FIFO, socket, device or folder is there
  bool missing = false;         // nothing is there
  std::string reason;           // "it is a FIFO, not a regular file", or the system's text
};

// Opens a file with an fopen mode ("rb", "r+b", "wb", "w+b", "ab", "a+b",
// "x" for a new file) so that the open never waits on what the path names:
// anything but a regular file (a FIFO, which waits for a writer, a socket, a
// device, a folder) is refused without being opened or truncated, also when
// it takes the file's place during the open. Null on failure, with *failure
// filled in when it is given.
std::FILE* openRegularFile(const std::filesystem::path& path, const char* mode, FileOpenFailure* failure = nullptr);

// Copies what the regular file source holds to target's position on, opening
// source through openRegularFile, and flushes target. False on a failed open,
// read or write, with *failure filled in when it is given.
bool copyRegularFile(const std::filesystem::path& source, std::FILE* target, FileOpenFailure* failure = nullptr);

// "it is a FIFO, not a regular file" for a path that names something other
// than a regular file; empty for a regular file or a path that names nothing.
std::string nonRegularFileReason(const std::filesystem::path& path);

// Why the file at path is there and cannot be read through: nothing when
// the path names nothing (a link that leads nowhere included) or a regular
// file whose every byte reads; else why, as openRegularFile says it ("it is
// a FIFO, not a regular file") or the system's text ("Permission denied",
// "Too many levels of symbolic links", "Input/output error"). Such a file
// still holds what its user keeps there: nothing may replace or remove it
// on the strength of having failed to read it.
std::optional<FileOpenFailure> unreadableFile(const std::filesystem::path& path);

// Reads the regular file at path whole. False when it cannot be opened
// (failure->missing when nothing is there) or a read fails part way, with
// *failure filled in when it is given; contents are then empty.
bool readRegularFile(const std::filesystem::path& path, std::string& contents, FileOpenFailure* failure = nullptr);

// Why no file can be kept in the folder: empty when it is a folder, or can
// be made one below the nearest folder that exists, that this process may
// write in on a file system with room left; else "it is a FIFO, not a
// folder", "/x is a character device, not a folder" for the nearest existing
// path, or the system's text (a read-only file system, a denied permission,
// no space left). Nothing is created.
std::string unusableFolderReason(const std::filesystem::path& folder);

// A regular file opened for reading through openRegularFile, as a seekable
// C++ stream; in a failed state, with failure() telling why, when it could
// not be opened.
class RegularFileStream : public std::istream {
 public:
  explicit RegularFileStream(const std::filesystem::path& path);
  ~RegularFileStream() override;
  RegularFileStream(const RegularFileStream&) = delete;
  RegularFileStream& operator=(const RegularFileStream&) = delete;

  bool isOpen() const { return buffer_ != nullptr; }
  const FileOpenFailure& failure() const { return failure_; }

 private:
  std::unique_ptr<std::streambuf> buffer_;
  FileOpenFailure failure_;
};

// The running executable's own path (/proc/self/exe); empty when it cannot be
// read or is 4096 bytes or longer.
std::filesystem::path executablePath();

// Reports a fault (SEGV, BUS, ILL, FPE) as "[CRASH]" lines on stderr with
// titleWord, the faulting address, module and offset, the data address and a
// stack trace, then ends the process with that signal. The report runs on its
// own stack, so a stack overflow on the installing thread is reported too.
// Installs once: later calls change nothing and return false.
bool installCrashHandler(const char* titleWord);

// SIGINT and SIGTERM. During start-up, until letStopSignalsStopInOrder,
// either ends the process at once with status 0, whatever the program waits
// on, after removing the folders noted below. From then on the first only sets the flag stopSignalReceived answers,
// so that the program can stop the way closing its window does; a second
// ends the process at once, as the signal does by default.
void installStopSignalHandlers();
void letStopSignalsStopInOrder();
bool stopSignalReceived();

// A folder the start is about to make, noted beforehand: a stop signal that
// ends the start removes each noted folder that is empty then (rmdir alone,
// so a folder that holds anything stays), deepest first. Up to 32 folders of
// fewer than 4096 bytes; false when no more can be noted.
bool removeIfStartStopsWhileEmpty(const std::filesystem::path& folder);

// A new folder below parent named prefix and six random characters,
// readable by this user alone, noted as above in the same step, so that no
// stop signal on this thread falls between the two. Empty on failure, with
// errno telling why.
std::filesystem::path makePrivateFolderRemovedIfStartStops(const std::filesystem::path& parent,
                                                           std::string_view prefix);

// Gives the calling thread a signal stack of its own, so that a stack
// overflow there is reported too; threads do not inherit one.
void useCrashStackOnThisThread();

// Gives the calling thread a name that debuggers and `top -H` show; names
// longer than the system allows are cut.
void setCurrentThreadName(const char* name);

// Ends the blocking wait (poll, sleep, read) of every thread of this process
// whose name begins with prefix, as any signal with a handler does: the call
// returns early and the thread goes on to look at what changed. Returns how
// many threads were reached.
size_t interruptThreadsNamed(std::string_view prefix);

// The number of processors the calling thread may run on: its CPU affinity
// mask, which taskset or a container's CPU set narrows, and which the threads
// it starts inherit. The hardware thread count when the system cannot tell;
// 0 when that is unknown too.
unsigned usableProcessorCount();

// Memory that generated code is written into and run from, released whole
// with the object. The code runs from executable(), placed within 1 GiB of the
// program's own code whenever the address space allows, so that 32-bit
// displacements between the two reach; it is written through writable(),
// which is the same address unless the memory is double-mapped.
class ExecutableMemory {
 public:
  enum class Mapping {
    // One mapping that is readable, writable and executable at once.
    readWriteExecute,
    // A memory file mapped twice, read-write and read-execute, for systems
    // that refuse writable code.
    doubleMapped,
  };

  // The first mapping that works, readWriteExecute first; empty when neither
  // does or size is 0. The size is rounded up to whole pages.
  static ExecutableMemory allocate(size_t size);
  static ExecutableMemory allocate(size_t size, Mapping mapping);

  ExecutableMemory() = default;
  ~ExecutableMemory();
  ExecutableMemory(ExecutableMemory&& other) noexcept;
  ExecutableMemory& operator=(ExecutableMemory&& other) noexcept;
  ExecutableMemory(const ExecutableMemory&) = delete;
  ExecutableMemory& operator=(const ExecutableMemory&) = delete;

  explicit operator bool() const { return executableView != nullptr; }
  uint8_t* writable() const { return writableView; }
  const uint8_t* executable() const { return executableView; }
  size_t size() const { return length; }
  Mapping mapping() const { return kind; }

 private:
  void release();

  uint8_t* writableView = nullptr;
  const uint8_t* executableView = nullptr;
  size_t length = 0;
  Mapping kind = Mapping::readWriteExecute;
};

}  // namespace platform
