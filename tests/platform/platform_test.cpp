/*
 * Checks the platform layer against real Linux resources: the environment, thread names and
 * signals, affinity masks, files, child processes and executable memory. The file tests work
 * inside a TemporaryFolder and often compare its whole listing afterwards, so a temporary file
 * left behind shows up as an extra entry. Where several processes matter, a test forks children
 * that leave through std::_Exit and report by their exit status, which the parent collects with
 * waitpid. Changes to the environment, the size limit or the affinity mask are kept to one scope
 * or one helper thread, so the rest of the run does not depend on them.
 */
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/platform/account_entries.h"
#include "tests/platform/ended_process.h"
#include "tests/platform/generous_wait.h"
#include "tests/platform/narrowed_affinity.h"
#include "tests/platform/scoped_environment.h"
#include "tests/platform/scoped_file_size_limit.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to the caller.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// Truncates and rewrites the file in place. The stream is a temporary, so the data is flushed and
// the file closed before the call returns; failures are not reported.
void writeFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// One set of variables and the folder they should lead to. A null variable is left unset, which is
// a different case from one set to the empty string.
struct UserDataCase {
  const char* localAppData;
  const char* xdgDataHome;
  const char* home;
  const char* expected;  // null: the data folder of the account's home
};

// The rows go down the fallback chain: a value that is unset, empty or relative is passed over for
// the next one. With LOCALAPPDATA "relative/local" and XDG_DATA_HOME "/xdg" the answer is
// "/xdg/vorlane-recomp". Only HOME gets ".local/share" put in between, and a relative HOME falls
// through to the account's own folder.
TEST(UserDataFolder, FollowsLocalAppDataThenXdgThenHomeThenTheAccount) {
  const UserDataCase cases[] = {
      {"/win/local", "/xdg", "/home/u", "/win/local/vorlane-recomp"},
      {"", "/xdg", "/home/u", "/xdg/vorlane-recomp"},
      {"relative/local", "/xdg", "/home/u", "/xdg/vorlane-recomp"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/vorlane-recomp"},
      {nullptr, "", "/home/u", "/home/u/.local/share/vorlane-recomp"},
      {nullptr, "relative/xdg", "/home/u", "/home/u/.local/share/vorlane-recomp"},
      {nullptr, nullptr, "relative-home", nullptr},
      {nullptr, nullptr, nullptr, nullptr},
      {"relative/local", "relative/xdg", nullptr, nullptr},
  };
  for (const UserDataCase& row : cases) {
    ScopedEnvironment environment{"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"};
    // The variables the test run itself was started with would otherwise decide the rows that
    // leave one null.
    environment.unsetAll();
    if (row.localAppData) environment.set("LOCALAPPDATA", row.localAppData);
    if (row.xdgDataHome) environment.set("XDG_DATA_HOME", row.xdgDataHome);
    if (row.home) environment.set("HOME", row.home);
    const std::filesystem::path expected = row.expected ? std::filesystem::path(row.expected) : accountDataFolder();
    EXPECT_EQ(platform::userDataFolder(), expected) << "case " << expected;
  }
}

TEST(LocalAppDataFolder, IsTheVariableOnlyWhenItIsAbsolute) {
  ScopedEnvironment environment{"LOCALAPPDATA"};
  environment.set("LOCALAPPDATA", "/win/local");
  EXPECT_EQ(platform::localAppDataFolder(), std::filesystem::path("/win/local"));
  // An unusable value gives an empty path, the same answer as an unset variable; "./here" shows
  // that a leading dot does not make a path usable.
  for (const char* unusable : {"", "relative", "./here"}) {
    environment.set("LOCALAPPDATA", unusable);
    EXPECT_TRUE(platform::localAppDataFolder().empty()) << unusable;
  }
  environment.unset("LOCALAPPDATA");
  EXPECT_TRUE(platform::localAppDataFolder().empty());
}

// Null leaves the variable unset, as in UserDataCase; here expected is never null, because the
// chain ends in a fixed folder.
struct TemporaryFolderCase {
  const char* temp;
  const char* tmpdir;
  const char* expected;
};

// An empty or relative value counts as missing at both steps. TEMP "relative/temp" with TMPDIR
// "/var/tmp" gives "/var/tmp", while a relative TMPDIR alone gives "/tmp".
TEST(TemporaryFolderChoice, FollowsAnAbsoluteTempThenTmpdirThenSlashTmp) {
  const TemporaryFolderCase cases[] = {
      {"/win/temp", "/var/tmp", "/win/temp"},
      {"", "/var/tmp", "/var/tmp"},
      {nullptr, "", "/tmp"},
      {nullptr, nullptr, "/tmp"},
      {"relative/temp", "/var/tmp", "/var/tmp"},
      {nullptr, "relative", "/tmp"},
  };
  for (const TemporaryFolderCase& row : cases) {
    ScopedEnvironment environment{"TEMP", "TMPDIR"};
    environment.unsetAll();
    if (row.temp) environment.set("TEMP", row.temp);
    if (row.tmpdir) environment.set("TMPDIR", row.tmpdir);
    EXPECT_EQ(platform::temporaryFolder(), std::filesystem::path(row.expected)) << "case " << row.expected;
  }
}

// Linux keeps 15 characters of a thread name plus the terminator, hence the 16-byte buffers.
// "Spu2AudioThread" is exactly 15 long and must survive whole; the long name must come back as its
// first 15 characters rather than be refused.
TEST(ThreadName, NamesTheCallingThreadAndCutsLongNames) {
  for (const std::string& name : {std::string("Spu2AudioThread"), std::string("GameThread")}) {
    // The name is set on a helper thread so that the thread running the tests keeps its own.
    std::thread([&] {
      platform::setCurrentThreadName(name.c_str());
      char read[16] = {};
      pthread_getname_np(pthread_self(), read, sizeof read);
      EXPECT_EQ(std::string(read), name);
    }).join();
  }
  std::thread([] {
    platform::setCurrentThreadName("AVeryLongThreadNameIndeed");
    char read[16] = {};
    pthread_getname_np(pthread_self(), read, sizeof read);
    EXPECT_EQ(std::string(read), "AVeryLongThread");
  }).join();
}

// A thread left in poll() for good, named; it notes how its wait ended.
class PollingThread {
 public:
  // The pipe has to exist before the thread starts, since the thread polls its read end. The
  // thread keeps the name pointer and reads it later, so the text must outlive that; the tests
  // pass string literals.
  explicit PollingThread(const char* name) {
    EXPECT_EQ(pipe(pipe_), 0);
    thread_ = std::thread([this, name] {
      platform::setCurrentThreadName(name);
      pollfd readable{pipe_[0], POLLIN, 0};
      // With a timeout of -1 and nothing written to the pipe, only a signal or the destructor's
      // byte ends this wait.
      const int result = poll(&readable, 1, -1);
      // errno is read straight after poll, before another call can change it. interrupted is
      // stored before ended, so whoever sees ended as true also sees the final value of
      // interrupted.
      interrupted.store(result < 0 && errno == EINTR);
      ended.store(true);
    });
  }
  // The byte wakes a thread that is still polling; without it join would wait forever. The
  // descriptors are closed only after the join, so the thread never polls a closed one.
  ~PollingThread() {
    const char byte = 0;
    EXPECT_EQ(write(pipe_[1], &byte, 1), 1);
    thread_.join();
    close(pipe_[0]);
    close(pipe_[1]);
  }
  // The thread holds a pointer to this object, so the object must stay at one address.
  PollingThread(const PollingThread&) = delete;
  PollingThread& operator=(const PollingThread&) = delete;

  std::atomic<bool> ended{false};
  std::atomic<bool> interrupted{false};

 private:
  int pipe_[2] = {-1, -1};
  std::thread thread_;
};

TEST(InterruptThreadsNamed, EndsTheWaitOfTheThreadsNamedSoAndNoOther) {
  PollingThread named("SDLAudioP2");
  PollingThread other("OtherWaiter");
  // The signal may come before the thread reaches its wait: ask again.
  ASSERT_TRUE(eventually([&] {
    // "SDLAudioP" is the beginning of "SDLAudioP2", so matching goes by prefix. The count may be 0
    // while the thread has not yet named itself or once it has ended, but it can never exceed the
    // one thread with such a name.
    EXPECT_LE(platform::interruptThreadsNamed("SDLAudioP"), 1u);
    return named.ended.load();
  }));
  EXPECT_TRUE(named.interrupted.load());
  EXPECT_FALSE(other.ended.load());
  EXPECT_EQ(platform::interruptThreadsNamed("NoSuchThread"), 0u);
}

// The expected counts come from the affinity mask, not from the number of processors in the
// machine.
TEST(UsableProcessorCount, FollowsTheThreadsAffinityMask) {
  const size_t available = allowedProcessors().size();
  EXPECT_EQ(platform::usableProcessorCount(), available);
  for (const size_t count : {size_t{1}, size_t{2}, size_t{3}}) {
    // onFirstProcessors indexes the list of allowed processors up to count, so a larger count
    // would read past its end.
    if (count > available) {
      continue;
    }
    // The mask is narrowed on a helper thread that ends with the call, so the next count starts
    // again from the full mask.
    onFirstProcessors(count, [&] { EXPECT_EQ(platform::usableProcessorCount(), count); });
  }
}

TEST(SetEnvironmentVariable, ReplacesAndRejectsUnstorableNames) {
  ScopedEnvironment environment{"HALVORSUND_TEST_VARIABLE"};
  EXPECT_TRUE(platform::setEnvironmentVariable("HALVORSUND_TEST_VARIABLE", "first"));
  EXPECT_TRUE(platform::setEnvironmentVariable("HALVORSUND_TEST_VARIABLE", "second"));
  EXPECT_EQ(environmentValue("HALVORSUND_TEST_VARIABLE"), "second");

  EXPECT_FALSE(platform::setEnvironmentVariable("", "x"));
  EXPECT_FALSE(platform::setEnvironmentVariable("A=B", "x"));
  // The explicit length of 3 keeps the NUL inside the view; built from the bare literal it would
  // be just "a", a value that can be stored.
  EXPECT_FALSE(platform::setEnvironmentVariable("HALVORSUND_TEST_VARIABLE", std::string_view("a\0b", 3)));
  // The refused calls must leave the earlier value alone, not clear or shorten it.
  EXPECT_EQ(environmentValue("HALVORSUND_TEST_VARIABLE"), "second");
}

TEST(ReplaceFileAtomically, CreatesAndReplacesWithoutLeavingTheTemporaryFile) {
  TemporaryFolder folder;
  const std::filesystem::path target = folder / "settings.ini";
  ASSERT_TRUE(platform::replaceFileAtomically(target, "one\n"));
  EXPECT_EQ(readFile(target), "one\n");
  ASSERT_TRUE(platform::replaceFileAtomically(target, "two\n"));
  EXPECT_EQ(readFile(target), "two\n");
  // The listing shows that the temporary file is gone after both the creating and the replacing
  // save.
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"settings.ini"});
}

TEST(ReplaceFileAtomically, FailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
  TemporaryFolder folder;
  const std::filesystem::path target = folder / "settings.ini";
  // A file cannot be renamed over a directory, so the write succeeds and the failure comes at the
  // last step.
  std::filesystem::create_directory(target);
  writeFile(target / "inside", "kept");

  EXPECT_FALSE(platform::replaceFileAtomically(target, "new\n"));
  EXPECT_EQ(readFile(target / "inside"), "kept");
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"settings.ini"});
}

// A file-size limit makes the write itself fail half way, as a full disk does.
TEST(ReplaceFileAtomically, FailedWriteKeepsTheOldContents) {
  TemporaryFolder folder;
  const std::filesystem::path target = folder / "settings.ini";
  writeFile(target, "old contents\n");

  bool replaced = true;
  {
    // 4096 bytes against a limit of 16 stops the write early. The limit lasts for this block only,
    // so the checks below run without it.
    ScopedFileSizeLimit limit(16);
    replaced = platform::replaceFileAtomically(target, std::string(4096, 'x'));
  }

  EXPECT_FALSE(replaced);
  EXPECT_EQ(readFile(target), "old contents\n");
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"settings.ini"});
}

// Each refusal at the step it comes from: no folder for the temporary file,
// a write past the size limit, a folder where the target should be.
TEST(ReplaceFileAtomically, NamesTheStepThatFailed) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder / "taken");
  writeFile(folder / "taken" / "inside", "kept");
  EXPECT_EQ(platform::replaceFileAtomicallyByStep(folder / "missing" / "settings.ini", "x"),
            platform::FileReplaceStep::createTemporary);
  {
    ScopedFileSizeLimit limit(16);
    EXPECT_EQ(platform::replaceFileAtomicallyByStep(folder / "settings.ini", std::string(4096, 'x')),
              platform::FileReplaceStep::writeTemporary);
  }
  // The temporary file can be created and written beside "taken"; only the rename meets the
  // directory.
  EXPECT_EQ(platform::replaceFileAtomicallyByStep(folder / "taken", "x"), platform::FileReplaceStep::renameOverTarget);
  // The earlier refusals must not have left anything that stands in the way of a normal save to
  // the same folder.
  EXPECT_EQ(platform::replaceFileAtomicallyByStep(folder / "settings.ini", "x"), platform::FileReplaceStep::done);
  EXPECT_EQ(readFile(folder / "settings.ini"), "x");
  EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"settings.ini", "taken"}));
}

TEST(ReplaceFileAtomically, MissingFolderFailsWithoutCreatingAnything) {
  TemporaryFolder folder;
  EXPECT_FALSE(platform::replaceFileAtomically(folder / "missing" / "settings.ini", "x"));
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

// Both links have names a temporary file might be given: the plain ".tmp" one and the one with
// this process's id and number 0. Opening either by following the link would overwrite the victim.
TEST(ReplaceFileAtomically, DoesNotWriteThroughASymlinkBesideTheTarget) {
  TemporaryFolder folder;
  const std::filesystem::path victim = folder / "victim";
  writeFile(victim, "untouched");
  std::filesystem::create_symlink(victim, folder / "settings.ini.tmp");
  std::filesystem::create_symlink(victim, folder / ("settings.ini." + std::to_string(::getpid()) + "-0.tmp"));

  EXPECT_TRUE(platform::replaceFileAtomically(folder / "settings.ini", "x"));
  EXPECT_EQ(readFile(folder / "settings.ini"), "x");
  EXPECT_EQ(readFile(victim), "untouched");
}

// Each child saves its own text over the same file many times; with a shared
// temporary name one saver's rename takes the other's half-written file.
TEST(ReplaceFileAtomically, TwoProcessesSavingAtOnceBothSucceed) {
  TemporaryFolder folder;
  const std::filesystem::path target = folder / "settings.ini";
  // The texts differ in letter and in length, 65537 and 32769 bytes, so a mixture or a cut-off
  // file equals neither.
  const std::string texts[] = {std::string(64 * 1024, 'a') + "\n", std::string(32 * 1024, 'b') + "\n"};
  pid_t children[2];
  for (int i = 0; i < 2; ++i) {
    children[i] = ::fork();
    if (children[i] == 0) {
      int failures = 0;
      for (int save = 0; save < 200; ++save) failures += platform::replaceFileAtomically(target, texts[i]) ? 0 : 1;
      // _Exit runs no destructors, so the child does not destroy its copy of folder while the
      // parent and the other child still use the real one. It also keeps the child from going on
      // with the rest of the test.
      std::_Exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string saved = readFile(target);
  // Either saver may come last, so both texts are right; what counts is that one of them is there
  // whole.
  EXPECT_TRUE(saved == texts[0] || saved == texts[1]);
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"settings.ini"});
}

TEST(ProcessTemporaryFiles, NamesGiveBackTheirTargetAndProcess) {
  EXPECT_EQ(platform::processTemporaryPath("/f/settings.ini", 4, ".tmp"),
            std::filesystem::path("/f/settings.ini." + std::to_string(::getpid()) + "-4.tmp"));
  // A name is read from its end: suffix, number, process id, and the rest is the target. So
  // "DATA.5-3.77-0.ps2tmp" gives target "DATA.5-3" and id 77, although the target itself holds
  // something like an id. Refused are another suffix, a missing or empty number, an id that is
  // zero, negative or not all digits, and an empty target.
  const struct {
    const char* name;
    const char* suffix;
    const char* target;  // null: not such a name
    long long pid;
  } cases[] = {
      {"settings.ini.123-4.tmp", ".tmp", "settings.ini", 123},
      {"DATA.5-3.77-0.ps2tmp", ".ps2tmp", "DATA.5-3", 77},
      {"DATA.77-0.ps2tmp", ".tmp", nullptr, 0},
      {"settings.ini.tmp", ".tmp", nullptr, 0},
      {"settings.ini.12-.tmp", ".tmp", nullptr, 0},
      {"settings.ini.-1-2.tmp", ".tmp", nullptr, 0},
      {"settings.ini.0-2.tmp", ".tmp", nullptr, 0},
      {"settings.ini.1x-2.tmp", ".tmp", nullptr, 0},
      {".12-2.tmp", ".tmp", nullptr, 0},
  };
  for (const auto& row : cases) {
    const std::optional<platform::TemporaryFileName> parsed = platform::parseProcessTemporaryName(row.name, row.suffix);
    // Must stop the test on a mismatch: past this point a parsed value goes together with a
    // non-null row.target.
    ASSERT_EQ(parsed.has_value(), row.target != nullptr) << row.name;
    if (!parsed) continue;
    EXPECT_EQ(parsed->target, row.target) << row.name;
    EXPECT_EQ(parsed->pid, row.pid) << row.name;
  }
}

// Only the leftovers of ended processes go: the files of a running process
// stay, and so does everything that is not such a temporary file.
TEST(ProcessTemporaryFiles, OnlyThoseOfEndedProcessesAreRemoved) {
  TemporaryFolder folder;
  const std::string ended = std::to_string(endedProcessId());
  // The parent process is alive while this test runs, which makes its id a dependable example of a
  // running one.
  const std::string running = std::to_string(::getppid());
  const std::string own = std::to_string(::getpid());
  for (const std::string& name : {std::string("settings.ini"), "settings.ini." + ended + "-0.tmp", "settings.ini." + own + "-0.tmp",
                                 "settings.ini." + running + "-0.tmp", "other.ini." + ended + "-0.tmp"}) {
    writeFile(folder / name, "x");
  }
  // A directory and a symlink whose names fit in every part: the sweep must leave them, since they
  // are not regular files.
  std::filesystem::create_directory(folder / ("settings.ini." + ended + "-1.tmp"));
  std::filesystem::create_symlink(folder / "settings.ini", folder / ("settings.ini." + ended + "-2.tmp"));

  const size_t removed = platform::removeTemporariesOfEndedProcesses(
      folder.path(), ".tmp", [](std::string_view target) { return target == "settings.ini"; });
  // The two are the files numbered 0 with the ended id and with this process's own id. Nothing
  // holds the latter, so its id does not protect it.
  EXPECT_EQ(removed, 2u);
  std::vector<std::string> expected = {"other.ini." + ended + "-0.tmp", "settings.ini",
                                       "settings.ini." + ended + "-1.tmp", "settings.ini." + ended + "-2.tmp",
                                       "settings.ini." + running + "-0.tmp"};
  // The ids differ from run to run, and with them the alphabetical order of the names.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folderEntries(folder.path()), expected);
}

TEST(HeldTemporaryFile, CreatesANewFileAndNeverReusesAName) {
  TemporaryFolder folder;
  const std::filesystem::path path = folder / "DATA.1-0.ps2tmp";
  platform::HeldTemporaryFile file = platform::HeldTemporaryFile::create(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file.path(), path);
  ASSERT_EQ(::write(file.descriptor(), "ab", 2), 2);
  EXPECT_EQ(readFile(path), "ab");

  // Cleared first, so that EEXIST can only come from the call below.
  errno = 0;
  EXPECT_FALSE(platform::HeldTemporaryFile::create(path));
  EXPECT_EQ(errno, EEXIST);
  writeFile(folder / "victim", "untouched");
  // The link leads to an existing file; creation must refuse the name rather than open what it
  // points to.
  std::filesystem::create_symlink(folder / "victim", folder / "DATA.1-1.ps2tmp");
  EXPECT_FALSE(platform::HeldTemporaryFile::create(folder / "DATA.1-1.ps2tmp"));
  EXPECT_EQ(readFile(folder / "victim"), "untouched");
  EXPECT_FALSE(platform::HeldTemporaryFile::create(folder / "missing" / "DATA.1-0.ps2tmp"));

  // A move hands over both descriptor and path, and the source then tests false.
  platform::HeldTemporaryFile moved = std::move(file);
  EXPECT_FALSE(file);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved.path(), path);
  moved.release();
  EXPECT_FALSE(moved);
  EXPECT_EQ(readFile(path), "ab") << "letting go leaves the file where it is";
}

// A child process holding a temporary file until the test lets it end.
class HoldingChild {
 public:
  // Two pipes keep parent and child in step: over ready the child tells whether it got the file,
  // over release the parent lets it end. If a pipe cannot be made, pid_ stays -1 and held() is
  // false.
  explicit HoldingChild(const std::filesystem::path& path) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      // Stays in scope until _Exit, so the file is held for as long as the child lives.
      const platform::HeldTemporaryFile file = platform::HeldTemporaryFile::create(path);
      const char answer = file ? 'y' : 'n';
      char ignored = 0;
      const bool told = ::write(ready[1], &answer, 1) == 1;
      // Blocks until the parent closes its end of release, then returns 0 for end of file, which
      // counts as success. This works only because the child closed its own copy of release[1];
      // otherwise the end of file would never come.
      std::_Exit(told && ::read(release[0], &ignored, 1) >= 0 ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char answer = 'n';
    // Waits for the child's answer, so the hold is already in place when the constructor returns.
    // If the child dies first, the read returns 0 and held_ stays false.
    held_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
    release_ = release[1];
  }
  ~HoldingChild() { end(); }
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;

  bool held() const { return held_; }

  // Lets the child end and waits until it has.
  void end() {
    // Makes a second call harmless: a test may call end() itself and the destructor calls it
    // again.
    if (pid_ <= 0) return;
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  // -1 while there is no child to wait for: before the fork, after a failed one, and once end() is
  // done.
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// Receives the target part of a temporary name, not the whole name.
bool isSettingsFile(std::string_view target) { return target == "settings.ini"; }

// The hold decides, not the id a name gives: the child's file carries the id
// of an ended process, as a live writer's id looks from another pid
// namespace, and this process's own id counts as ended at start. Both stay
// while held; the same kind of name without a holder goes, and so do the
// held ones once their writers have let go.
TEST(ProcessTemporaryFiles, AHeldFileStaysWhateverIdItsNameGives) {
  TemporaryFolder folder;
  const std::string ended = std::to_string(endedProcessId());
  const std::string heldByChild = "settings.ini." + ended + "-0.tmp";
  const std::string unheld = "settings.ini." + ended + "-1.tmp";
  const std::filesystem::path heldHere = platform::processTemporaryPath(folder / "settings.ini", 0, ".tmp");
  writeFile(folder / unheld, "x");
  HoldingChild child(folder / heldByChild);
  ASSERT_TRUE(child.held());
  platform::HeldTemporaryFile own = platform::HeldTemporaryFile::create(heldHere);
  ASSERT_TRUE(own);

  // Just the unheld file goes, though the child's file carries the same ended id.
  EXPECT_EQ(platform::removeTemporariesOfEndedProcesses(folder.path(), ".tmp", isSettingsFile), 1u);
  std::vector<std::string> expected = {heldByChild, heldHere.filename().string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folderEntries(folder.path()), expected);

  // Returns only after the child has been waited for, so its hold is gone before the second sweep.
  child.end();
  own.release();
  EXPECT_EQ(platform::removeTemporariesOfEndedProcesses(folder.path(), ".tmp", isSettingsFile), 2u);
  EXPECT_TRUE(folderEntries(folder.path()).empty());
}

// The sweep in a child that starts a pid namespace of its own (inside a user
// namespace when the test is not root): how many files it removed, or -1
// when the system allows no such namespace.
int sweepFromAnotherPidNamespace(const std::filesystem::path& folder) {
  // unshare changes the process that calls it, so a child does it and the test process keeps its
  // own namespaces. A freshly forked child also has a single thread, which CLONE_NEWUSER requires.
  const pid_t child = ::fork();
  if (child == 0) {
    const int flags = ::geteuid() == 0 ? CLONE_NEWPID : CLONE_NEWPID | CLONE_NEWUSER;
    if (::unshare(flags) != 0) std::_Exit(255);
    // CLONE_NEWPID does not move the caller; only children forked afterwards live in the new
    // namespace. The sweep therefore needs this second fork.
    const pid_t first = ::fork();
    if (first == 0) {
      // The count travels back as an exit status, which has eight bits, and 255 already means
      // failure. That leaves room for counts up to 254.
      std::_Exit(static_cast<int>(platform::removeTemporariesOfEndedProcesses(folder, ".tmp", isSettingsFile)));
    }
    int status = 0;
    if (first < 0 || ::waitpid(first, &status, 0) != first || !WIFEXITED(status)) std::_Exit(255);
    std::_Exit(WEXITSTATUS(status));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) {
    return -1;
  }
  return WEXITSTATUS(status);
}

// From another pid namespace no id of this process is running: the killed
// writer's file goes, the live writer's file stays for its hold alone.
TEST(ProcessTemporaryFiles, ASweepFromAnotherPidNamespaceLeavesLiveFilesAlone) {
  TemporaryFolder folder;
  const std::filesystem::path target = folder / "settings.ini";
  const platform::HeldTemporaryFile live =
      platform::HeldTemporaryFile::create(platform::processTemporaryPath(target, 0, ".tmp"));
  ASSERT_TRUE(live);
  // Written and closed at once, so unlike the file numbered 0 it has no holder.
  writeFile(platform::processTemporaryPath(target, 1, ".tmp"), "left by a killed writer");

  const int removed = sweepFromAnotherPidNamespace(folder.path());
  if (removed < 0) GTEST_SKIP() << "no pid namespace here";
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{live.path().filename().string()});
}

// Children add to one counter file, each step a read and a write under the
// lock: without it, steps of two children interleave and counts are lost.
TEST(FolderLock, KeepsTheStepsOfProcessesApart) {
  TemporaryFolder folder;
  const std::filesystem::path counter = folder / "count";
  writeFile(counter, "0");
  // A folder that cannot be locked is reported by held(), which the children below check before
  // each step.
  EXPECT_FALSE(platform::FolderLock(folder / "missing").held());
  constexpr int kChildren = 4;
  constexpr int kSteps = 200;
  pid_t children[kChildren];
  for (pid_t& child : children) {
    child = ::fork();
    // The parent goes on to fork the next child; only the child runs the steps, and it leaves by
    // _Exit before it could fork any of its own.
    if (child != 0) continue;
    for (int step = 0; step < kSteps; ++step) {
      // Taken anew for each step and dropped at the end of the loop body, so the children take
      // turns.
      const platform::FolderLock lock(folder.path());
      if (!lock.held()) std::_Exit(1);
      const int count = std::stoi(readFile(counter));
      // writeFile closes the file before the lock goes. Without the lock two children could both
      // read 5 and both write 6, or one could read the file just after it was truncated and make
      // stoi throw.
      writeFile(counter, std::to_string(count + 1));
    }
    std::_Exit(0);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 4 children with 200 steps each give 800; a single lost step makes the number smaller.
  EXPECT_EQ(readFile(counter), std::to_string(kChildren * kSteps));
}

TEST(MoveFileDurably, ReplacesTheTargetOrLeavesBothFilesAsTheyWere) {
  TemporaryFolder folder;
  writeFile(folder / "DATA", "old");
  writeFile(folder / "DATA.ps2tmp", "new");
  ASSERT_TRUE(platform::moveFileDurably(folder / "DATA.ps2tmp", folder / "DATA"));
  EXPECT_EQ(readFile(folder / "DATA"), "new");
  EXPECT_FALSE(std::filesystem::exists(folder / "DATA.ps2tmp"));

  // A missing source must not cost the target its contents, which the check of "DATA" at the end
  // confirms.
  EXPECT_FALSE(platform::moveFileDurably(folder / "missing", folder / "DATA"));
  writeFile(folder / "next", "next");
  std::filesystem::create_directory(folder / "FOLDER");
  EXPECT_FALSE(platform::moveFileDurably(folder / "next", folder / "FOLDER"));
  EXPECT_EQ(readFile(folder / "DATA"), "new");
  EXPECT_EQ(readFile(folder / "next"), "next");
}

// Writes "mov eax, value; ret" at offset and runs it from the executable view.
uint32_t runReturning(const platform::ExecutableMemory& memory, size_t offset, uint32_t value) {
  // The code takes six bytes, so offset may be at most size() - 6. It is written through one view
  // and called through the other, which are different addresses when the memory is double mapped.
  uint8_t* code = memory.writable() + offset;
  code[0] = 0xB8;
  // The operand starts at an odd place inside the instruction, so it is copied bytewise instead of
  // stored through a uint32_t pointer.
  std::memcpy(code + 1, &value, 4);
  code[5] = 0xC3;
  return reinterpret_cast<uint32_t (*)()>(memory.executable() + offset)();
}

TEST(ExecutableMemory, BothMappingsRunWrittenCodeNearTheProgram) {
  using Mapping = platform::ExecutableMemory::Mapping;
  for (const Mapping mapping : {Mapping::readWriteExecute, Mapping::doubleMapped}) {
    SCOPED_TRACE(static_cast<int>(mapping));
    // 100 bytes short of 0x400000, so the size must be rounded up to whole pages to come out as
    // 0x400000.
    platform::ExecutableMemory memory = platform::ExecutableMemory::allocate(0x400000 - 100, mapping);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory.mapping(), mapping);
    EXPECT_EQ(memory.size(), 0x400000u) << "whole pages";
    // One view serves both purposes in readWriteExecute; doubleMapped must give two separate
    // addresses.
    EXPECT_EQ(memory.writable() == memory.executable(), mapping == Mapping::readWriteExecute);
    EXPECT_EQ(runReturning(memory, 0, 42), 42u);
    // Fills the last six bytes, from 0x3FFFFA on, to show that the rounded-up part can be written
    // and run as well.
    EXPECT_EQ(runReturning(memory, memory.size() - 6, 7), 7u);
    // The address of a function in this program stands for where the program is loaded.
    const auto code = reinterpret_cast<intptr_t>(&runReturning);
    EXPECT_LT(std::abs(reinterpret_cast<intptr_t>(memory.executable()) - code), intptr_t{1} << 31)
        << "within a 32-bit displacement of the program";

    platform::ExecutableMemory moved = std::move(memory);
    EXPECT_FALSE(memory);
    // Runs new code at another offset to show that the mapping itself survived the move, not just
    // the pointers.
    EXPECT_EQ(runReturning(moved, 64, 9), 9u);
  }
  // A size of zero gives an empty object, the same state as one that was moved from.
  EXPECT_FALSE(platform::ExecutableMemory::allocate(0));
  EXPECT_EQ(platform::ExecutableMemory::allocate(4096).mapping(), Mapping::readWriteExecute);
}

}  // namespace
