// Opens that never wait on what a path names: a FIFO (which waits for a
// writer), a socket, a device or a folder is refused in every mode, named,
// and left as it was; a regular file opens as fopen would open it.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/platform/file_nodes.h"
#include "tests/platform/scoped_environment.h"
#include "tests/platform/unreadable_files.h"

namespace fs = std::filesystem;

namespace {

// Makes the file at the path, or empties one that is there, and writes the contents to it.
// ASSERT_NE returns only from this helper, so after a failed open the calling test runs on with
// the failure recorded.
void writeFile(const fs::path& path, const std::string& contents) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(contents.data(), 1, contents.size(), file);
  std::fclose(file);
}

// Reads from the file's current position until fread gives nothing, which an error does as well as
// the end. The caller keeps the file and closes it.
std::string readAll(std::FILE* file) {
  std::string text;
  char buffer[256];
  // Only the bytes just read are appended: 200000 bytes arrive as 781 full buffers and a last one
  // of 64.
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
  return text;
}

// The modes read, update, truncate, append and create exclusively. A node that is already there
// would stop "wbx" in any case, but the refusal must still name the kind of node and not the
// existing name.
const char* const kModes[] = {"rb", "r+b", "wb", "w+b", "ab", "a+b", "wbx"};

TEST(OpenRegularFile, RefusesEveryOtherKindInEveryModeWithoutWaitingOnIt) {
  TemporaryFolder folder;
  for (const FileNode node : kFileNodes) {
    const fs::path path = folder / fileNodeName(node);
    std::string why;
    ASSERT_TRUE(makeFileNode(path, node, true, why)) << why;
    const std::string reason = std::string("it is ") + fileNodeKind(node) + ", not a regular file";
    // Taken once the node stands and before the first open, so that each mode is compared with the
    // same starting type.
    const fs::file_type type = fileNodeType(path);
    for (const char* mode : kModes) {
      SCOPED_TRACE(reason + ", mode " + mode);
      // A new record for each mode, so that what an earlier refusal filled in cannot satisfy these
      // checks.
      platform::FileOpenFailure failure;
      EXPECT_EQ(platform::openRegularFile(path, mode, &failure), nullptr);
      EXPECT_TRUE(failure.notRegularFile);
      EXPECT_EQ(failure.reason, reason);
      EXPECT_EQ(fileNodeType(path), type) << "left as it was";
    }
    // Asking about the path alone and opening a stream on it must give the same words as the
    // refused open, so a message reads alike whichever way the caller came.
    EXPECT_EQ(platform::nonRegularFileReason(path), reason);
    platform::RegularFileStream stream(path);
    EXPECT_FALSE(stream.isOpen());
    EXPECT_FALSE(stream);
    EXPECT_EQ(stream.failure().reason, reason);
  }
}

TEST(OpenRegularFile, OpensARegularFileAsFopenDoesAndReadsItBlocking) {
  TemporaryFolder folder;
  const fs::path path = folder / "file";
  std::FILE* file = platform::openRegularFile(path, "wb");
  ASSERT_NE(file, nullptr) << "a new file is made";
  std::fputs("abc", file);
  std::fclose(file);
  // Append mode keeps what is there, so "de" lands after "abc" and the read below finds "abcde".
  file = platform::openRegularFile(path, "ab");
  ASSERT_NE(file, nullptr);
  std::fputs("de", file);
  std::fclose(file);
  file = platform::openRegularFile(path, "rb");
  ASSERT_NE(file, nullptr);
  // F_GETFL gives the descriptor's status flags. A failed fcntl gives -1, which has the O_NONBLOCK
  // bit set, so the check would fail then too.
  EXPECT_EQ(::fcntl(::fileno(file), F_GETFL) & O_NONBLOCK, 0) << "reads block again once the file is known";
  EXPECT_EQ(readAll(file), "abcde");
  std::fclose(file);
  // Update mode neither truncates nor appends: the "X" overwrites the "a" at the start and leaves
  // "Xbcde".
  file = platform::openRegularFile(path, "r+b");
  ASSERT_NE(file, nullptr);
  std::fputs("X", file);
  std::fclose(file);
  // The read that follows shows that this refused open did not truncate the file either.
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
  // Just the two modes that need an existing file; the writing and appending ones would create it.
  for (const char* mode : {"rb", "r+b"}) {
    platform::FileOpenFailure failure;
    EXPECT_EQ(platform::openRegularFile(folder / "missing", mode, &failure), nullptr);
    EXPECT_FALSE(failure.notRegularFile);
    EXPECT_TRUE(failure.missing);
    EXPECT_EQ(failure.reason, "No such file or directory");
    EXPECT_FALSE(fs::exists(folder / "missing"));
  }
  // An empty reason says only that no other kind of node is in the way, not that a file exists: a
  // missing path and a regular file both give it.
  EXPECT_EQ(platform::nonRegularFileReason(folder / "missing"), "");
  std::string why;
  ASSERT_TRUE(makeFileNode(folder / "fifo", FileNode::fifo, false, why)) << why;
  platform::FileOpenFailure failure;
  // The FIFO stands where a folder is needed, so the lookup stops at it with ENOTDIR. That is kept
  // apart from a missing file, although nothing has the full name in either case.
  EXPECT_EQ(platform::openRegularFile(folder / "fifo" / "below", "rb", &failure), nullptr);
  EXPECT_EQ(failure.reason, "Not a directory");
  EXPECT_FALSE(failure.missing) << "what is there cannot hold the file";
}

TEST(RegularFileStream, ReadsAndSeeksARegularFile) {
  TemporaryFolder folder;
  std::FILE* file = platform::openRegularFile(folder / "file", "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("0123456789", file);
  std::fclose(file);
  platform::RegularFileStream stream(folder / "file");
  ASSERT_TRUE(stream.isOpen());
  // Going to the end gives the size, 10. The absolute seek to 4 then makes the next three bytes
  // "456".
  stream.seekg(0, std::ios::end);
  EXPECT_EQ(stream.tellg(), 10);
  stream.seekg(4);
  // The array has no room for a terminating null, so the string below is built with an explicit
  // length.
  char bytes[3] = {};
  EXPECT_TRUE(stream.read(bytes, 3));
  EXPECT_EQ(std::string(bytes, 3), "456");
  platform::RegularFileStream missing(folder / "missing");
  EXPECT_FALSE(missing.isOpen());
  EXPECT_FALSE(missing.failure().notRegularFile);
}

TEST(UnusableFolderReason, NamesWhatStandsInTheFoldersWay) {
  TemporaryFolder folder;
  std::string why;
  ASSERT_TRUE(makeFileNode(folder / "fifo", FileNode::fifo, false, why)) << why;
  std::FILE* file = platform::openRegularFile(folder / "file", "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  // A folder that exists and one that could still be made both give an empty reason. When the path
  // itself is in the way the text starts with "it is"; when a parent is, the text names that
  // parent by its full path.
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

TEST(CopyRegularFile, CopiesAFileAndRefusesEveryOtherKindWithoutWaitingOnIt) {
  TemporaryFolder folder;
  const fs::path source = folder / "source";
  std::FILE* writer = std::fopen(source.c_str(), "wb");
  ASSERT_NE(writer, nullptr);
  const std::string contents(200000, 'c');
  std::fwrite(contents.data(), 1, contents.size(), writer);
  std::fclose(writer);
  // Copies into a temporary file of its own, which goes when it is closed, and returns what
  // arrived. A failed copy gives an empty string, as an empty source would, so the refusals below
  // also check the failure record.
  const auto copyOf = [&](const fs::path& from, platform::FileOpenFailure& failure) {
    std::FILE* target = std::tmpfile();
    const bool copied = platform::copyRegularFile(from, target, &failure);
    // Goes back to the first byte, and also gives the repositioning that C requires between
    // writing and reading one update stream.
    std::rewind(target);
    const std::string text = copied ? readAll(target) : std::string();
    std::fclose(target);
    return text;
  };
  platform::FileOpenFailure failure;
  EXPECT_EQ(copyOf(source, failure), contents);
  for (const FileNode node : kFileNodes) {
    const fs::path path = folder / fileNodeName(node);
    std::string why;
    ASSERT_TRUE(makeFileNode(path, node, true, why)) << why;
    // The record is shared by all rounds; without the reset a flag set for one kind could pass for
    // the next.
    failure = {};
    EXPECT_EQ(copyOf(path, failure), "");
    EXPECT_TRUE(failure.notRegularFile) << fileNodeName(node);
    EXPECT_EQ(failure.reason, std::string("it is ") + fileNodeKind(node) + ", not a regular file");
  }
}

// What names nothing, or a file that reads to its end, is no unreadable
// file; a file that is there and cannot be read, or anything but a regular
// file, is one, with the reason an open gives.
TEST(UnreadableFile, TellsAFileThatIsThereAndCannotBeReadFromEverythingElse) {
  TemporaryFolder folder;
  writeFile(folder / "empty", "");
  writeFile(folder / "large", std::string(200000, 'l'));
  writeFile(folder / "file", "x");
  // The target is relative to the link's own folder, where nothing is called "nowhere", so the
  // link counts as naming nothing.
  fs::create_symlink("nowhere", folder / "dangling");
  for (const char* name : {"missing", "empty", "large", "dangling", "file/below", "missing/below"}) {
    EXPECT_FALSE(platform::unreadableFile(folder / name).has_value()) << name;
  }
  for (const UnreadableFile& unreadable : kUnreadableFiles) {
    const fs::path path = folder / unreadable.kind;
    // A kind that cannot be made for this user is passed over, such as mode 000 for root, who
    // could read the file.
    if (!unreadable.make(path)) continue;
    const std::optional<platform::FileOpenFailure> failure = platform::unreadableFile(path);
    ASSERT_TRUE(failure.has_value()) << unreadable.kind;
    EXPECT_EQ(failure->reason, unreadable.reason);
    // The file is unreadable for the system's reason and not for its kind; the loop below expects
    // the opposite flag.
    EXPECT_FALSE(failure->notRegularFile);
  }
  for (const FileNode node : kFileNodes) {
    const fs::path path = folder / fileNodeName(node);
    std::string why;
    ASSERT_TRUE(makeFileNode(path, node, true, why)) << why;
    const std::optional<platform::FileOpenFailure> failure = platform::unreadableFile(path);
    ASSERT_TRUE(failure.has_value()) << fileNodeName(node);
    EXPECT_TRUE(failure->notRegularFile);
    EXPECT_EQ(failure->reason, std::string("it is ") + fileNodeKind(node) + ", not a regular file");
  }
}

TEST(ReadRegularFile, ReadsAFileWholeAndTellsAMissingOneFromOneThatCannotBeRead) {
  TemporaryFolder folder;
  const std::string contents(200000, 'r');
  writeFile(folder / "file", contents);
  // Old text in the target shows that a read replaces it and does not append to it.
  std::string read = "stale";
  platform::FileOpenFailure failure;
  EXPECT_TRUE(platform::readRegularFile(folder / "file", read, &failure));
  EXPECT_EQ(read, contents);
  EXPECT_FALSE(platform::readRegularFile(folder / "missing", read, &failure));
  EXPECT_TRUE(failure.missing);
  // A failed read empties the target, so a caller that ignores the result does not go on with the
  // earlier contents.
  EXPECT_EQ(read, "");
  // The link exists but leads back to itself, so opening it fails with ELOOP. The record still
  // says missing from the call before, and this call has to clear that.
  fs::create_symlink("loop", folder / "loop");
  EXPECT_FALSE(platform::readRegularFile(folder / "loop", read, &failure));
  EXPECT_FALSE(failure.missing);
  EXPECT_EQ(failure.reason, "Too many levels of symbolic links");
}

TEST(ReplaceRegularFileAtomically, LeavesAFileThatCannotBeReadAsItIs) {
  TemporaryFolder folder;
  for (const UnreadableFile& unreadable : kUnreadableFiles) {
    const fs::path path = folder / unreadable.kind;
    if (!unreadable.make(path)) continue;
    // For a file this holds its mode and inode, which stat gives without permission to read it. A
    // new file renamed over the path would show another inode.
    const std::string before = unreadableFileState(path);
    std::string refusal;
    EXPECT_FALSE(platform::replaceRegularFileAtomically(path, "new", &refusal));
    EXPECT_EQ(refusal, unreadable.reason);
    EXPECT_EQ(unreadableFileState(path), before) << unreadable.kind;
  }
  for (const std::string& name : folderEntries(folder.path())) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " is left";
  }
}

TEST(ReplaceRegularFileAtomically, LeavesEveryOtherKindAsItIsAndSaysWhy) {
  TemporaryFolder folder;
  for (const FileNode node : kFileNodes) {
    const fs::path path = folder / fileNodeName(node);
    std::string why;
    ASSERT_TRUE(makeFileNode(path, node, true, why)) << why;
    // symlink_status does not follow links, so a link put in the node's place would show as a
    // changed type.
    const fs::file_type type = fs::symlink_status(path).type();
    std::string refusal;
    EXPECT_FALSE(platform::replaceRegularFileAtomically(path, "new", &refusal));
    EXPECT_EQ(refusal, std::string("it is ") + fileNodeKind(node) + ", not a regular file");
    EXPECT_EQ(fs::symlink_status(path).type(), type) << fileNodeName(node);
  }
  const fs::path file = folder / "file";
  std::string refusal;
  // The first call creates the file and the second replaces it; after both successes the refusal
  // text is still empty.
  EXPECT_TRUE(platform::replaceRegularFileAtomically(file, "new", &refusal));
  EXPECT_TRUE(platform::replaceRegularFileAtomically(file, "newer", &refusal));
  EXPECT_EQ(refusal, "");
  std::FILE* reader = std::fopen(file.c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(readAll(reader), "newer");
  std::fclose(reader);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
  // One entry for each kind of node and one for the file. Counting finds a leftover whatever its
  // name is.
  EXPECT_EQ(names.size(), std::size(kFileNodes) + 1) << "no temporary file is left";
}

}  // namespace
