// Opens that never wait on what a path names: a FIFO (which waits for a
// writer), a socket, a device or a folder is refused in every mode, named,
// and left as it was; a regular file opens as fopen would open it.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/platform/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

enum class Node { fifo, socket, folder, device };

struct NodeCase {
  Node node;
  const char* reason;
};

// The device is reached through a link to /dev/zero, which a read would
// never finish, so that no test needs the right to make device nodes.
bool makeNode(const fs::path& path, Node node) {
  switch (node) {
    case Node::fifo: return ::mkfifo(path.c_str(), 0644) == 0;
    case Node::folder: return fs::create_directory(path);
    case Node::device: return ::symlink("/dev/zero", path.c_str()) == 0;
    case Node::socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.string().size() >= sizeof(address.sun_path)) return false;
      std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
      const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
      const bool bound = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
      ::close(descriptor);
      return bound;
    }
  }
  return false;
}

fs::file_type typeOf(const fs::path& path) {
  std::error_code error;
  return fs::status(path, error).type();
}

std::string readAll(std::FILE* file) {
  std::string text;
  char buffer[256];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
  return text;
}

const NodeCase kNodes[] = {
    {Node::fifo, "it is a FIFO, not a regular file"},
    {Node::socket, "it is a socket, not a regular file"},
    {Node::folder, "it is a folder, not a regular file"},
    {Node::device, "it is a character device, not a regular file"},
};

const char* const kModes[] = {"rb", "r+b", "wb", "w+b", "ab", "a+b", "wbx"};

TEST(OpenRegularFile, RefusesEveryOtherKindInEveryModeWithoutWaitingOnIt) {
  TemporaryFolder folder;
  for (const NodeCase& row : kNodes) {
    const fs::path path = folder / ("node" + std::to_string(static_cast<int>(row.node)));
    ASSERT_TRUE(makeNode(path, row.node)) << row.reason;
    const fs::file_type type = typeOf(path);
    for (const char* mode : kModes) {
      SCOPED_TRACE(std::string(row.reason) + ", mode " + mode);
      platform::FileOpenFailure failure;
      EXPECT_EQ(platform::openRegularFile(path, mode, &failure), nullptr);
      EXPECT_TRUE(failure.notRegularFile);
      EXPECT_EQ(failure.reason, row.reason);
      EXPECT_EQ(typeOf(path), type) << "left as it was";
    }
    EXPECT_EQ(platform::nonRegularFileReason(path), row.reason);
    platform::RegularFileStream stream(path);
    EXPECT_FALSE(stream.isOpen());
    EXPECT_FALSE(stream);
    EXPECT_EQ(stream.failure().reason, row.reason);
  }
}

TEST(OpenRegularFile, OpensARegularFileAsFopenDoesAndReadsItBlocking) {
  TemporaryFolder folder;
  const fs::path path = folder / "file";
  std::FILE* file = platform::openRegularFile(path, "wb");
  ASSERT_NE(file, nullptr) << "a new file is made";
  std::fputs("abc", file);
  std::fclose(file);
  file = platform::openRegularFile(path, "ab");
  ASSERT_NE(file, nullptr);
  std::fputs("de", file);
  std::fclose(file);
  file = platform::openRegularFile(path, "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(::fcntl(::fileno(file), F_GETFL) & O_NONBLOCK, 0) << "reads block again once the file is known";
  EXPECT_EQ(readAll(file), "abcde");
  std::fclose(file);
  file = platform::openRegularFile(path, "r+b");
  ASSERT_NE(file, nullptr);
  std::fputs("X", file);
  std::fclose(file);
  EXPECT_EQ(platform::openRegularFile(path, "wbx"), nullptr) << "x makes only a new file";
  file = platform::openRegularFile(path, "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(readAll(file), "Xbcde");
  std::fclose(file);
  file = platform::openRegularFile(path, "w+b");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(readAll(file), "") << "w truncates";
  std::fclose(file);
  EXPECT_EQ(platform::nonRegularFileReason(path), "");
}

TEST(OpenRegularFile, AMissingFileFailsWithTheSystemsReason) {
  TemporaryFolder folder;
  for (const char* mode : {"rb", "r+b"}) {
    platform::FileOpenFailure failure;
    EXPECT_EQ(platform::openRegularFile(folder / "missing", mode, &failure), nullptr);
    EXPECT_FALSE(failure.notRegularFile);
    EXPECT_EQ(failure.reason, "No such file or directory");
    EXPECT_FALSE(fs::exists(folder / "missing"));
  }
  EXPECT_EQ(platform::nonRegularFileReason(folder / "missing"), "");
  ASSERT_TRUE(makeNode(folder / "fifo", Node::fifo));
  platform::FileOpenFailure failure;
  EXPECT_EQ(platform::openRegularFile(folder / "fifo" / "below", "rb", &failure), nullptr);
  EXPECT_EQ(failure.reason, "Not a directory");
}

TEST(RegularFileStream, ReadsAndSeeksARegularFile) {
  TemporaryFolder folder;
  std::FILE* file = platform::openRegularFile(folder / "file", "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("0123456789", file);
  std::fclose(file);
  platform::RegularFileStream stream(folder / "file");
  ASSERT_TRUE(stream.isOpen());
  stream.seekg(0, std::ios::end);
  EXPECT_EQ(stream.tellg(), 10);
  stream.seekg(4);
  char bytes[3] = {};
  EXPECT_TRUE(stream.read(bytes, 3));
  EXPECT_EQ(std::string(bytes, 3), "456");
  platform::RegularFileStream missing(folder / "missing");
  EXPECT_FALSE(missing.isOpen());
  EXPECT_FALSE(missing.failure().notRegularFile);
}

TEST(UnusableFolderReason, NamesWhatStandsInTheFoldersWay) {
  TemporaryFolder folder;
  ASSERT_TRUE(makeNode(folder / "fifo", Node::fifo));
  std::FILE* file = platform::openRegularFile(folder / "file", "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  const struct {
    fs::path folder;
    std::string reason;
  } cases[] = {
      {folder.path(), ""},
      {folder / "a" / "b", ""},
      {folder / "fifo", "it is a FIFO, not a folder"},
      {folder / "fifo" / "cards", (folder / "fifo").string() + " is a FIFO, not a folder"},
      {folder / "file" / "cards", (folder / "file").string() + " is a file, not a folder"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(platform::unusableFolderReason(row.folder), row.reason) << row.folder;
  }
  EXPECT_FALSE(fs::exists(folder / "a")) << "nothing is made";
}

}  // namespace
