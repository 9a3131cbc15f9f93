// Two processes write one card file over and over while a third reads it:
// every read sees a whole version, no close fails, and the card keeps no
// temporary file of either writer. Two windows of one game, or a second
// instance started by mistake, share a card folder this way.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/persist/card_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWritesPerProcess = 5000;

// Version i of writer w: a header naming both, then a body whose length
// and letters follow from them, then an end line.
std::string version(int writer, int sequence) {
  char header[32];
  std::snprintf(header, sizeof header, "w=%d i=%05d\n", writer, sequence);
  const size_t length = 1000 + static_cast<size_t>(sequence * 37 % 3000);
  return header + std::string(length, static_cast<char>('a' + (sequence + writer) % 26)) + "\nend\n";
}

bool isWholeVersion(const std::string& contents) {
  int writer = -1;
  int sequence = -1;
  if (std::sscanf(contents.c_str(), "w=%d i=%d\n", &writer, &sequence) != 2) return false;
  return writer >= 0 && writer <= 1 && sequence >= 0 && sequence < kWritesPerProcess &&
         contents == version(writer, sequence);
}

// The card folder on a file system kept in memory where there is one: the
// writes are made durable one by one, which on a disk takes a hundred times
// longer and would say nothing more.
fs::path memoryBackedFolder() {
  std::string pattern = "/dev/shm/halvorsund-cards-XXXXXX";
  if (::mkdtemp(pattern.data()) != nullptr) return pattern;
  pattern = (fs::temp_directory_path() / "halvorsund-cards-XXXXXX").string();
  return ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
}

class CardProcessesTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    shared = memoryBackedFolder();
    ASSERT_FALSE(shared.empty());
    card = shared / "mc0";
    runtimeIoPaths().mcRoot = card;
    mc(ps2_stubs::sceMcInit);
    writeFile(data(), version(0, 0));
  }
  void TearDown() override {
    CardTest::TearDown();
    std::error_code ignored;
    fs::remove_all(shared, ignored);
  }

  fs::path data() const { return card / "SAVE" / "DATA"; }

  // Each write opens, writes the whole version and closes; the exit status
  // counts the calls that failed (capped). The reader's stop pipe is not
  // the writer's to hold open.
  pid_t startWriter(int writer, int stopWriteEnd) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::close(stopWriteEnd);
    int failures = 0;
    for (int sequence = 0; sequence < kWritesPerProcess; ++sequence) {
      const std::string contents = version(writer, sequence);
      const int32_t handle = open("/SAVE/DATA", 0x602);
      const bool written = handle >= 1 && write(handle, contents) == static_cast<int32_t>(contents.size());
      const bool closed = handle >= 1 && close(handle) == 0;
      if (!written || !closed) ++failures;
    }
    std::_Exit(failures > 100 ? 100 : failures);
  }

  // Reads the card file as another program would until the pipe's write
  // end, held by the parent alone, is closed; the exit status says whether a
  // read saw anything but a whole version.
  pid_t startReader(const int (&stop)[2]) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::close(stop[1]);
    int torn = 0;
    for (;;) {
      pollfd ended{stop[0], POLLIN, 0};
      if (::poll(&ended, 1, 0) != 0) break;
      if (!isWholeVersion(readFile(data()))) ++torn;
    }
    std::_Exit(torn > 100 ? 100 : torn);
  }

  fs::path shared;
};

int exitStatusOf(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(CardProcessesTest, TwoWritersAndAReaderOnOneCardFile) {
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  const pid_t reader = startReader(stop);
  ::close(stop[0]);
  const pid_t writers[] = {startWriter(0, stop[1]), startWriter(1, stop[1])};
  for (const pid_t writer : writers) EXPECT_EQ(exitStatusOf(writer), 0) << "card calls that failed";
  ::close(stop[1]);
  EXPECT_EQ(exitStatusOf(reader), 0) << "reads that saw no whole version";

  const std::string last = readFile(data());
  EXPECT_TRUE(last == version(0, kWritesPerProcess - 1) || last == version(1, kWritesPerProcess - 1));
  EXPECT_TRUE(temporariesIn(card / "SAVE").empty());
  const std::vector<std::string> backups = backupsOf("SAVE");
  EXPECT_EQ(backups.size(), 5u);
  for (const std::string& backup : backups) {
    EXPECT_TRUE(isWholeVersion(readFile(card / ".backups" / "SAVE" / backup))) << backup;
  }
}

}  // namespace
