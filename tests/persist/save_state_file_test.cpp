/*
 * Writes save states into a temporary folder, damages or replaces them, and checks what the reader
 * and writer report and leave behind. The byte helpers work on the raw file: headerOf lifts the
 * header out, a test edits it, and resealHeader or resealPayload mends the checksums, so that the
 * reader gets as far as the check under test. Without that step an edit would stop at the header
 * CRC or the payload hash. Many expectations compare the whole error text, so a reworded message
 * fails here too.
 */
#include "persist/save_state.h"
#include "tests/platform/file_nodes.h"
#include "tests/platform/scoped_environment.h"
#include "tests/platform/scoped_file_size_limit.h"
#include "tests/platform/unreadable_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Length of the header on disk. The payload starts at this offset, and the corruption cases count
// their byte positions from it, so a changed layout shows up as failures here.
constexpr size_t kHeaderSize = 192;
constexpr uint32_t kMemoryTag = saveStateTag("MEM0");
constexpr uint32_t kGsTag = saveStateTag("GS00");

// The standard fixes the output of mt19937, so a seed gives the same bytes on every run. Bytes
// like these do not compress, which keeps a state in its plain form.
Bytes randomBytes(size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
  return bytes;
}

// A file that cannot be opened gives an empty vector, not an error.
Bytes readBytes(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(stream), {});
}

// Overwrites the file in place, without the writer under test, so that broken contents can be put
// on disk.
void writeBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Needs at least 192 bytes in the file, as the copy does not look at its size. It relies on the
// header struct having the same layout in memory as on disk.
SaveStateHeader headerOf(const Bytes& file) {
  SaveStateHeader header;
  std::memcpy(&header, file.data(), kHeaderSize);
  return header;
}

// Writes a header back and makes its CRC right again, so a later check sees the change.
void resealHeader(Bytes& file, SaveStateHeader header) {
  // Only the header bytes are replaced. Sizes and payload hash are taken as the caller set them,
  // so they may disagree with the payload on purpose.
  Bytes sealed;
  serializeSaveStateHeader(header, sealed);
  std::copy(sealed.begin(), sealed.end(), file.begin());
}

// Makes the sizes, hash and header CRC agree with the stored payload as it now is.
void resealPayload(Bytes& file) {
  SaveStateHeader header = headerOf(file);
  // Both sizes get the same value, which is right only for an uncompressed payload. Do not use
  // this on a compressed file.
  header.rawSize = header.storedSize = file.size() - kHeaderSize;
  header.payloadHash = fnv1a64(file.data() + kHeaderSize, file.size() - kHeaderSize);
  resealHeader(file, header);
}

// gtest builds a new fixture for every test, so no test sees the files of another.
class SaveStateFileTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = temporary.path();
    fs::create_directories(folder);
    path = folder / "slot.state";
  }

  // The thumbnail goes in last so that a round trip can show the writer moving it to the front,
  // and the EMPT chunk covers a record without data. The flag swaps only the two larger blocks
  // between repeated and random bytes; the GS chunk is random in both forms.
  SaveStateFile sampleFile(bool compressible) const {
    SaveStateFile file;
    file.setGameId("SLUS-12345");
    file.setOverlayName("overlay_a");
    file.header.elfEntry = 0x100008;
    file.header.saveTime = 1700000000;
    file.setChunk(kMemoryTag, 1, compressible ? Bytes(5000, 0x11) : randomBytes(5000, 1));
    file.setChunk(saveStateTag("EMPT"), 1, {});
    file.setChunk(kGsTag, 1, randomBytes(300, 2));
    file.setChunk(kThumbnailChunkTag, 1, compressible ? Bytes(800, 0x22) : randomBytes(800, 3));
    return file;
  }

  // A plain file with two records on disk, for the corruption table.
  Bytes plainFileBytes() {
    SaveStateFile file;
    file.setChunk(kMemoryTag, 1, randomBytes(64, 4));
    file.setChunk(kGsTag, 1, randomBytes(32, 5));
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return the bytes. The payload is two records, each with a 16-byte record header: 16 + 64 +
    // 16 + 32 = 128 bytes.
    EXPECT_TRUE(writeSaveStateFile(path, file));
    Bytes bytes = readBytes(path);
    EXPECT_EQ(headerOf(bytes).flags & kSaveStateFlagCompressed, 0u);
    return bytes;
  }

  TemporaryFolder temporary;
  fs::path folder;
  fs::path path;
};

TEST_F(SaveStateFileTest, RoundTripsChunksWithTheThumbnailFirst) {
  for (const bool compressible : {true, false}) {
    const SaveStateFile original = sampleFile(compressible);
    std::string error;
    ASSERT_TRUE(writeSaveStateFile(path, original, &error)) << error;
    // The slot alone is in the folder, so a successful save leaves no temporary file next to it.
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"slot.state"});

    SaveStateFile loaded;
    ASSERT_TRUE(readSaveStateFile(path, loaded, &error)) << error;
    const SaveStateHeader& header = loaded.header;
    // The length is passed because the eight magic characters have no terminator after them.
    EXPECT_EQ(std::string(header.magic, 8), "QLMBSTAT");
    EXPECT_EQ(header.version, 1u);
    const uint32_t compressed = compressible ? kSaveStateFlagCompressed : 0;
    EXPECT_EQ(header.flags, kSaveStateFlagThumbnail | compressed);
    // Four record headers of 16 bytes and the data, 6164 bytes in all. The empty chunk adds only
    // its record header.
    EXPECT_EQ(header.rawSize, 4 * 16 + 5000 + 300 + 800u);
    EXPECT_EQ(compressible ? header.storedSize < header.rawSize : header.storedSize == header.rawSize, true);
    EXPECT_EQ(fs::file_size(path), kHeaderSize + header.storedSize);
    EXPECT_EQ(header.chunkCount, 4u);
    EXPECT_EQ(header.elfEntry, 0x100008u);
    EXPECT_EQ(header.saveTime, 1700000000u);
    EXPECT_EQ(saveStateHeaderText(header.gameId), "SLUS-12345");
    EXPECT_EQ(saveStateHeaderText(header.overlayName), "overlay_a");

    // The thumbnail comes first and the other chunks keep the order in which they were set.
    const std::vector<uint32_t> order = {kThumbnailChunkTag, kMemoryTag, saveStateTag("EMPT"), kGsTag};
    ASSERT_EQ(loaded.chunks.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(loaded.chunks[i].tag, order[i]);
      EXPECT_EQ(loaded.chunks[i].version, 1u);
      // Looked up by tag, as the original still holds its thumbnail last and the positions differ.
      EXPECT_EQ(loaded.chunks[i].data, original.findChunk(order[i])->data);
    }
  }
}

TEST_F(SaveStateFileTest, AnEmptyContainerIsJustTheHeader) {
  ASSERT_TRUE(writeSaveStateFile(path, SaveStateFile{}));
  const Bytes bytes = readBytes(path);
  ASSERT_EQ(bytes.size(), kHeaderSize);
  EXPECT_EQ(std::memcmp(bytes.data(), "QLMBSTAT", 8), 0);
  const SaveStateHeader header = headerOf(bytes);
  EXPECT_EQ(header.flags, 0u);
  EXPECT_EQ(header.rawSize, 0u);
  EXPECT_EQ(header.storedSize, 0u);
  EXPECT_EQ(header.chunkCount, 0u);
  // The FNV-1a start value, which is the hash of zero bytes.
  EXPECT_EQ(header.payloadHash, 0xCBF29CE484222325ull);

  SaveStateFile loaded;
  // A chunk already in the target must be gone after a successful read: loading replaces the
  // contents and does not merge into them.
  loaded.setChunk(kGsTag, 1, {1});
  ASSERT_TRUE(readSaveStateFile(path, loaded));
  EXPECT_TRUE(loaded.chunks.empty());
}

TEST(SaveStateContainer, SetChunkReplacesInPlaceAndFindReturnsTheFirst) {
  SaveStateFile file;
  file.setChunk(kMemoryTag, 1, {1});
  file.setChunk(kGsTag, 1, {2});
  // The third call finds MEM0 in place, so it replaces version and data at index 0 and the count
  // stays at two.
  file.setChunk(kMemoryTag, 3, {9, 9});
  ASSERT_EQ(file.chunks.size(), 2u);
  EXPECT_EQ(file.chunks[0].tag, kMemoryTag);
  EXPECT_EQ(file.chunks[0].version, 3u);
  EXPECT_EQ(file.chunks[0].data, (Bytes{9, 9}));

  // Pushed directly, since setChunk would replace the existing chunk and never make a duplicate.
  file.chunks.push_back({kGsTag, 1, {7}});
  EXPECT_EQ(file.findChunk(kGsTag)->data, Bytes{2});
  EXPECT_EQ(file.findChunk(saveStateTag("NONE")), nullptr);
}

TEST(SaveStateContainer, TextFieldsKeepSixtyThreeCharactersAndReadUpToSixtyFour) {
  SaveStateFile file;
  file.setGameId(std::string(70, 'g'));
  EXPECT_EQ(saveStateHeaderText(file.header.gameId), std::string(63, 'g'));
  // A shorter text after a long one must not show the old characters behind it.
  file.setGameId("ab");
  EXPECT_EQ(saveStateHeaderText(file.header.gameId), "ab");
  // Fills the whole field, leaving no terminator, so the reader has to stop at 64 by itself.
  std::memset(file.header.overlayName, 'o', 64);
  EXPECT_EQ(saveStateHeaderText(file.header.overlayName), std::string(64, 'o'));
}

TEST(SaveStateChecksums, MatchTheStandardValues) {
  // With length zero the null pointer must not be read.
  EXPECT_EQ(fnv1a64(nullptr, 0), 0xCBF29CE484222325ull);
  EXPECT_EQ(fnv1a64(reinterpret_cast<const uint8_t*>("a"), 1), 0xAF63DC4C8601EC8Cull);
}

// Each case starts from the same good file and breaks one thing. The message tells which check
// caught it, so the table also pins parts of the order of the checks: the changed magic is not
// resealed and yet is reported as bad magic, not as a CRC mismatch.
TEST_F(SaveStateFileTest, RefusesCorruptFilesWithTheirMessageAndLeavesTheCallerUnchanged) {
  struct Case {
    const char* message;
    std::function<void(Bytes&)> corrupt;
  };
  const Case cases[] = {
      {"invalid save state magic (expected QLMBSTAT)", [](Bytes& f) { f[0] = 'X'; }},
      {"unsupported save state format version",
       [](Bytes& f) {
         SaveStateHeader h = headerOf(f);
         // Sealed again, so the CRC is right and the version alone is at fault.
         h.version = 2;
         resealHeader(f, h);
       }},
      {"save state header CRC32 mismatch", [](Bytes& f) { f[152] ^= 1; }},
      {"save state payload exceeds size limit",
       [](Bytes& f) {
         SaveStateHeader h = headerOf(f);
         // The stored size still fits the file here, so the refusal comes from the raw size.
         h.rawSize = kSaveStateMaxPayload + 1;
         resealHeader(f, h);
       }},
      {"save state payload exceeds size limit",
       [](Bytes& f) {
         SaveStateHeader h = headerOf(f);
         // Adding the 192 header bytes to this value in 64 bits wraps round to 191, so the limit
         // has to be checked on the size itself and not on such a sum.
         h.storedSize = 0xFFFFFFFFFFFFFFFFull;
         resealHeader(f, h);
       }},
      {"save state chunk count exceeds limit",
       [](Bytes& f) {
         SaveStateHeader h = headerOf(f);
         h.chunkCount = 1025;
         resealHeader(f, h);
       }},
      {"save state file size is out of valid range", [](Bytes& f) { f.resize(100); }},
      {"save state compressed payload size mismatch", [](Bytes& f) { f.pop_back(); }},
      {"uncompressed save state size mismatch",
       [](Bytes& f) {
         SaveStateHeader h = headerOf(f);
         // For a plain payload the two sizes must be equal; here they are 127 and 128.
         h.rawSize -= 1;
         resealHeader(f, h);
       }},
      {"save state decompression failed (corrupt block)",
       [](Bytes& f) {
         SaveStateHeader h = headerOf(f);
         // The random plain bytes are now taken for compressed data and fail to decode.
         h.flags |= kSaveStateFlagCompressed;
         resealHeader(f, h);
       }},
      {"save state payload integrity hash mismatch", [](Bytes& f) { f[kHeaderSize + 20] ^= 1; }},
      {"corrupt chunk header in save state",
       [](Bytes& f) {
         f[kHeaderSize + 8] = 0xFF;  // first record's size runs past the end
         resealPayload(f);
       }},
      {"corrupt chunk header in save state",
       [](Bytes& f) {
         SaveStateHeader h = headerOf(f);
         // The two real records use up all 128 bytes, so nothing is left for the header of a
         // third.
         h.chunkCount = 3;
         resealHeader(f, h);
       }},
      {"chunk CRC32 mismatch in save state",
       [](Bytes& f) {
         // The first data byte of the first record. The payload hash is made right again, which
         // leaves only the CRC of that chunk to notice the change.
         f[kHeaderSize + 16] ^= 1;
         resealPayload(f);
       }},
      {"trailing unread bytes in save state payload",
       [](Bytes& f) {
         f.push_back(0);
         resealPayload(f);
       }},
  };
  const Bytes good = plainFileBytes();
  for (const Case& c : cases) {
    Bytes bad = good;
    c.corrupt(bad);
    writeBytes(path, bad);
    SaveStateFile file;
    // Version 7 and the single chunk mark the caller's object; if a failed read touched it, the
    // checks below would see other values.
    file.setChunk(kGsTag, 7, {1, 2, 3});
    std::string error;
    EXPECT_FALSE(readSaveStateFile(path, file, &error)) << c.message;
    EXPECT_EQ(error, c.message);
    ASSERT_EQ(file.chunks.size(), 1u);
    EXPECT_EQ(file.chunks[0].version, 7u);
    EXPECT_EQ(file.header.version, 0u);
  }
}

TEST_F(SaveStateFileTest, RefusesEveryTruncationOfACompressedFile) {
  ASSERT_TRUE(writeSaveStateFile(path, sampleFile(true)));
  const Bytes good = readBytes(path);
  // Tries every length from zero to one byte short, so cuts inside the header and inside the
  // compressed payload are both covered.
  for (size_t size = 0; size < good.size(); ++size) {
    writeBytes(path, Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
    SaveStateFile file;
    std::string error;
    EXPECT_FALSE(readSaveStateFile(path, file, &error)) << size;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(file.chunks.empty());
  }
}

TEST_F(SaveStateFileTest, ValidationTerminatesTextsAndNeedsAWholeHeader) {
  SaveStateFile source;
  // Set directly, because setGameId would stop at 63 characters.
  std::memset(source.header.gameId, 'g', 64);
  ASSERT_TRUE(writeSaveStateFile(path, source));
  Bytes bytes = readBytes(path);
  // Byte 79 is the last one of gameId, and byte 151 further down is the last one of overlayName.
  // The writer has put a zero in place of the 64th character.
  EXPECT_EQ(bytes[79], 0);
  bytes[79] = 'g';
  bytes[151] = 'o';
  resealHeader(bytes, headerOf(bytes));
  SaveStateHeader header;
  ASSERT_TRUE(validateSaveStateHeader(bytes.data(), bytes.size(), header));
  EXPECT_EQ(saveStateHeaderText(header.gameId), std::string(63, 'g'));
  EXPECT_EQ(header.overlayName[63], 0);
  std::string error;
  // One byte less than a header. The buffer is longer than that, so only the size passed in can
  // cause the refusal.
  EXPECT_FALSE(validateSaveStateHeader(bytes.data(), 191, header, &error));
  EXPECT_EQ(error, "save state file is smaller than header size");
}

TEST_F(SaveStateFileTest, ReportsAMissingFile) {
  SaveStateFile file;
  std::string error;
  EXPECT_FALSE(readSaveStateFile(folder / "absent.state", file, &error));
  // Only the start is compared, as the system's own text for the error follows it.
  EXPECT_EQ(error.rfind("failed to stat save state file: ", 0), 0u) << error;
}

TEST_F(SaveStateFileTest, RefusedWritesLeaveTheDiskAsItWas) {
  std::string error;
  EXPECT_FALSE(writeSaveStateFile("", SaveStateFile{}, &error));
  EXPECT_EQ(error, "save state path is empty");

  SaveStateFile crowded;
  // The tags are all different, so the number of chunks is the only thing wrong with this state.
  for (uint32_t i = 0; i < 1025; ++i) crowded.chunks.push_back({i, 1, {}});
  EXPECT_FALSE(writeSaveStateFile(path, crowded, &error));
  EXPECT_EQ(error, "save state chunk count exceeds limit");
  EXPECT_FALSE(fs::exists(path));

  // A regular file stands where a parent folder would be needed, so the folder cannot be created.
  writeBytes(folder / "plain_file", {1});
  EXPECT_FALSE(writeSaveStateFile(folder / "plain_file" / "slot.state", SaveStateFile{}, &error));
  EXPECT_EQ(error.rfind("failed to create save state directory: ", 0), 0u) << error;

  ASSERT_TRUE(writeSaveStateFile(path, sampleFile(true)));
  const Bytes before = readBytes(path);
  bool written = true;
  {
    // The random state needs 192 + 6164 bytes and cannot shrink, so its write breaks off at the
    // limit. The inner block ends the limit before the checks run.
    ScopedFileSizeLimit limit(1000);
    written = writeSaveStateFile(path, sampleFile(false), &error);
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(error, "failed while writing save state file");
  // The earlier, compressed state is still there byte for byte after the failed save.
  EXPECT_EQ(readBytes(path), before);
}

// A folder where the file should be: everything but the last step works.
TEST_F(SaveStateFileTest, OnlyAFailedRenameIsReportedAsOne) {
  fs::create_directory(path);
  // With a file inside, the test can also show that the folder's contents survive the failed save.
  writeBytes(path / "inside", {7});
  std::string error;
  EXPECT_FALSE(writeSaveStateFile(path, sampleFile(false), &error));
  EXPECT_EQ(error, "failed to atomically rename temporary save state file");
  EXPECT_EQ(readBytes(path / "inside"), Bytes{7});
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary file is left";
}

// A load never waits on the node (a FIFO would wait for a writer) and a save
// never replaces it; a folder makes the save's rename fail.
TEST_F(SaveStateFileTest, ANodeThatIsNoFileIsRefusedAndStays) {
  for (const FileNode node : kFileNodes) {
    SCOPED_TRACE(fileNodeKind(node));
    const fs::path slot = folder / fileNodeName(node);
    std::string why;
    ASSERT_TRUE(makeFileNode(slot, node, true, why)) << why;
    const fs::file_type type = fileNodeType(slot);
    const std::string reason = std::string("it is ") + fileNodeKind(node) + ", not a regular file";
    SaveStateFile file = sampleFile(false);
    std::string error;
    EXPECT_FALSE(readSaveStateFile(slot, file, &error));
    EXPECT_EQ(error, "save state file refused: " + reason);
    EXPECT_EQ(file.chunks.size(), sampleFile(false).chunks.size()) << "a failed read changes nothing";
    EXPECT_FALSE(writeSaveStateFile(slot, file, &error));
    // A folder passes the check on the path and fails only at the rename; the other kinds are
    // refused before that.
    EXPECT_EQ(error, node == FileNode::folder ? "failed to atomically rename temporary save state file"
                                              : "save state path refused: " + reason);
    EXPECT_EQ(fileNodeType(slot), type);
  }
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // There is one entry for each kind of node, so a forgotten temporary file would raise the count.
  EXPECT_EQ(names.size(), std::size(kFileNodes)) << "no temporary file is left";
}

// A slot that is there and cannot be read is named with the open's reason,
// before its size is looked at, and no save replaces it.
TEST_F(SaveStateFileTest, ASlotThatCannotBeReadNamesTheReasonAndIsKept) {
  for (const UnreadableFile& unreadable : kUnreadableFiles) {
    const fs::path slot = folder / unreadable.kind;
    // A kind that cannot be set up on this machine is passed over and does not fail the test.
    if (!unreadable.make(slot)) continue;
    SCOPED_TRACE(unreadable.kind);
    const std::string before = unreadableFileState(slot);
    SaveStateFile file = sampleFile(false);
    std::string error;
    EXPECT_FALSE(readSaveStateFile(slot, file, &error));
    EXPECT_EQ(error, std::string("failed to open save state file: ") + unreadable.reason);
    EXPECT_FALSE(writeSaveStateFile(slot, file, &error));
    EXPECT_EQ(error, std::string("save state file kept, as it cannot be read: ") + unreadable.reason);
    EXPECT_EQ(unreadableFileState(slot), before);
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    // The slots made here have no extension, while a temporary file would show up by its .tmp
    // ending.
    EXPECT_EQ(entry.path().extension(), "") << entry.path() << " is left";
  }
  std::string error;
  SaveStateFile file;
  // A file that is not there is reported by the stat step, unlike the unreadable ones above, which
  // are reported by the open.
  EXPECT_FALSE(readSaveStateFile(folder / "missing", file, &error));
  EXPECT_EQ(error, "failed to stat save state file: No such file or directory");
}

TEST_F(SaveStateFileTest, CreatesMissingParentFolders) {
  const fs::path nested = folder / "a" / "b" / "slot.state";
  ASSERT_TRUE(writeSaveStateFile(nested, sampleFile(false)));
  SaveStateFile loaded;
  EXPECT_TRUE(readSaveStateFile(nested, loaded));
}

}  // namespace
