#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/platform/ended_process.h"
#include "tests/platform/narrowed_affinity.h"
#include "tests/platform/scoped_environment.h"
#include "tests/platform/scoped_file_size_limit.h"

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

struct UserDataCase {
  const char* localAppData;
  const char* xdgDataHome;
  const char* home;
  const char* expected;
};

TEST(UserDataFolder, FollowsLocalAppDataThenXdgThenHome) {
  const UserDataCase cases[] = {
      {"/win/local", "/xdg", "/home/u", "/win/local/vorlane-recomp"},
      {"", "/xdg", "/home/u", "/xdg/vorlane-recomp"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/vorlane-recomp"},
      {nullptr, "", "/home/u", "/home/u/.local/share/vorlane-recomp"},
      {nullptr, "relative/xdg", "/home/u", "/home/u/.local/share/vorlane-recomp"},
      {nullptr, nullptr, "relative-home", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const UserDataCase& row : cases) {
    ScopedEnvironment environment{"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"};
    environment.unsetAll();
    if (row.localAppData) environment.set("LOCALAPPDATA", row.localAppData);
    if (row.xdgDataHome) environment.set("XDG_DATA_HOME", row.xdgDataHome);
    if (row.home) environment.set("HOME", row.home);
    EXPECT_EQ(platform::userDataFolder(), std::filesystem::path(row.expected)) << "case " << row.expected;
  }
}

struct TemporaryFolderCase {
  const char* temp;
  const char* tmpdir;
  const char* expected;
};

TEST(TemporaryFolderChoice, FollowsTempThenTmpdirThenSlashTmp) {
  const TemporaryFolderCase cases[] = {
      {"/win/temp", "/var/tmp", "/win/temp"},
      {"", "/var/tmp", "/var/tmp"},
      {nullptr, "", "/tmp"},
      {nullptr, nullptr, "/tmp"},
  };
  for (const TemporaryFolderCase& row : cases) {
    ScopedEnvironment environment{"TEMP", "TMPDIR"};
    environment.unsetAll();
    if (row.temp) environment.set("TEMP", row.temp);
    if (row.tmpdir) environment.set("TMPDIR", row.tmpdir);
    EXPECT_EQ(platform::temporaryFolder(), std::filesystem::path(row.expected)) << "case " << row.expected;
  }
}

TEST(ThreadName, NamesTheCallingThreadAndCutsLongNames) {
  for (const std::string& name : {std::string("Spu2AudioThread"), std::string("GameThread")}) {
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

TEST(UsableProcessorCount, FollowsTheThreadsAffinityMask) {
  const size_t available = allowedProcessors().size();
  EXPECT_EQ(platform::usableProcessorCount(), available);
  for (const size_t count : {size_t{1}, size_t{2}, size_t{3}}) {
    if (count > available) {
      continue;
    }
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
  EXPECT_FALSE(platform::setEnvironmentVariable("HALVORSUND_TEST_VARIABLE", std::string_view("a\0b", 3)));
  EXPECT_EQ(environmentValue("HALVORSUND_TEST_VARIABLE"), "second");
}

TEST(ReplaceFileAtomically, CreatesAndReplacesWithoutLeavingTheTemporaryFile) {
  TemporaryFolder folder;
  const std::filesystem::path target = folder / "settings.ini";
  ASSERT_TRUE(platform::replaceFileAtomically(target, "one\n"));
  EXPECT_EQ(readFile(target), "one\n");
  ASSERT_TRUE(platform::replaceFileAtomically(target, "two\n"));
  EXPECT_EQ(readFile(target), "two\n");
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"settings.ini"});
}

TEST(ReplaceFileAtomically, FailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
  TemporaryFolder folder;
  const std::filesystem::path target = folder / "settings.ini";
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
  EXPECT_EQ(platform::replaceFileAtomicallyByStep(folder / "taken", "x"), platform::FileReplaceStep::renameOverTarget);
  EXPECT_EQ(platform::replaceFileAtomicallyByStep(folder / "settings.ini", "x"), platform::FileReplaceStep::done);
  EXPECT_EQ(readFile(folder / "settings.ini"), "x");
  EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"settings.ini", "taken"}));
}

TEST(ReplaceFileAtomically, MissingFolderFailsWithoutCreatingAnything) {
  TemporaryFolder folder;
  EXPECT_FALSE(platform::replaceFileAtomically(folder / "missing" / "settings.ini", "x"));
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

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
  const std::string texts[] = {std::string(64 * 1024, 'a') + "\n", std::string(32 * 1024, 'b') + "\n"};
  pid_t children[2];
  for (int i = 0; i < 2; ++i) {
    children[i] = ::fork();
    if (children[i] == 0) {
      int failures = 0;
      for (int save = 0; save < 200; ++save) failures += platform::replaceFileAtomically(target, texts[i]) ? 0 : 1;
      std::_Exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string saved = readFile(target);
  EXPECT_TRUE(saved == texts[0] || saved == texts[1]);
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"settings.ini"});
}

TEST(ProcessTemporaryFiles, NamesGiveBackTheirTargetAndProcess) {
  EXPECT_EQ(platform::processTemporaryPath("/f/settings.ini", 4, ".tmp"),
            std::filesystem::path("/f/settings.ini." + std::to_string(::getpid()) + "-4.tmp"));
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
  const std::string running = std::to_string(::getppid());
  const std::string own = std::to_string(::getpid());
  for (const std::string& name : {std::string("settings.ini"), "settings.ini." + ended + "-0.tmp", "settings.ini." + own + "-0.tmp",
                                 "settings.ini." + running + "-0.tmp", "other.ini." + ended + "-0.tmp"}) {
    writeFile(folder / name, "x");
  }
  std::filesystem::create_directory(folder / ("settings.ini." + ended + "-1.tmp"));
  std::filesystem::create_symlink(folder / "settings.ini", folder / ("settings.ini." + ended + "-2.tmp"));

  const size_t removed = platform::removeTemporariesOfEndedProcesses(
      folder.path(), ".tmp", [](std::string_view target) { return target == "settings.ini"; });
  EXPECT_EQ(removed, 2u);
  std::vector<std::string> expected = {"other.ini." + ended + "-0.tmp", "settings.ini",
                                       "settings.ini." + ended + "-1.tmp", "settings.ini." + ended + "-2.tmp",
                                       "settings.ini." + running + "-0.tmp"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folderEntries(folder.path()), expected);
}

// Children add to one counter file, each step a read and a write under the
// lock: without it, steps of two children interleave and counts are lost.
TEST(FolderLock, KeepsTheStepsOfProcessesApart) {
  TemporaryFolder folder;
  const std::filesystem::path counter = folder / "count";
  writeFile(counter, "0");
  EXPECT_FALSE(platform::FolderLock(folder / "missing").held());
  constexpr int kChildren = 4;
  constexpr int kSteps = 200;
  pid_t children[kChildren];
  for (pid_t& child : children) {
    child = ::fork();
    if (child != 0) continue;
    for (int step = 0; step < kSteps; ++step) {
      const platform::FolderLock lock(folder.path());
      if (!lock.held()) std::_Exit(1);
      const int count = std::stoi(readFile(counter));
      writeFile(counter, std::to_string(count + 1));
    }
    std::_Exit(0);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(readFile(counter), std::to_string(kChildren * kSteps));
}

TEST(MoveFileDurably, ReplacesTheTargetOrLeavesBothFilesAsTheyWere) {
  TemporaryFolder folder;
  writeFile(folder / "DATA", "old");
  writeFile(folder / "DATA.ps2tmp", "new");
  ASSERT_TRUE(platform::moveFileDurably(folder / "DATA.ps2tmp", folder / "DATA"));
  EXPECT_EQ(readFile(folder / "DATA"), "new");
  EXPECT_FALSE(std::filesystem::exists(folder / "DATA.ps2tmp"));

  EXPECT_FALSE(platform::moveFileDurably(folder / "missing", folder / "DATA"));
  writeFile(folder / "next", "next");
  std::filesystem::create_directory(folder / "FOLDER");
  EXPECT_FALSE(platform::moveFileDurably(folder / "next", folder / "FOLDER"));
  EXPECT_EQ(readFile(folder / "DATA"), "new");
  EXPECT_EQ(readFile(folder / "next"), "next");
}

// Writes "mov eax, value; ret" at offset and runs it from the executable view.
uint32_t runReturning(const platform::ExecutableMemory& memory, size_t offset, uint32_t value) {
  uint8_t* code = memory.writable() + offset;
  code[0] = 0xB8;
  std::memcpy(code + 1, &value, 4);
  code[5] = 0xC3;
  return reinterpret_cast<uint32_t (*)()>(memory.executable() + offset)();
}

TEST(ExecutableMemory, BothMappingsRunWrittenCodeNearTheProgram) {
  using Mapping = platform::ExecutableMemory::Mapping;
  for (const Mapping mapping : {Mapping::readWriteExecute, Mapping::doubleMapped}) {
    SCOPED_TRACE(static_cast<int>(mapping));
    platform::ExecutableMemory memory = platform::ExecutableMemory::allocate(0x400000 - 100, mapping);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory.mapping(), mapping);
    EXPECT_EQ(memory.size(), 0x400000u) << "whole pages";
    EXPECT_EQ(memory.writable() == memory.executable(), mapping == Mapping::readWriteExecute);
    EXPECT_EQ(runReturning(memory, 0, 42), 42u);
    EXPECT_EQ(runReturning(memory, memory.size() - 6, 7), 7u);
    const auto code = reinterpret_cast<intptr_t>(&runReturning);
    EXPECT_LT(std::abs(reinterpret_cast<intptr_t>(memory.executable()) - code), intptr_t{1} << 31)
        << "within a 32-bit displacement of the program";

    platform::ExecutableMemory moved = std::move(memory);
    EXPECT_FALSE(memory);
    EXPECT_EQ(runReturning(moved, 64, 9), 9u);
  }
  EXPECT_FALSE(platform::ExecutableMemory::allocate(0));
  EXPECT_EQ(platform::ExecutableMemory::allocate(4096).mapping(), Mapping::readWriteExecute);
}

}  // namespace
