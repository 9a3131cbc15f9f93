/*
 * Builds disc images from host folders and checks the ISO 9660 bytes that come out, sector by
 * sector. The fixture makes a temporary folder and registers it as the host's cdRoot; a test fills
 * the folder, calls build(), then looks at the node list or reads sectors. Files have to be in
 * place before build(), because its outcome is kept until discard(). The last test writes the
 * whole image to a file and lets xorriso judge the layout independently.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_iop_host.h"
#include "iop/virtual_disc.h"
#include "iso_tools.h"
#include "tests/platform/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

using namespace zuno::iop;
using Sector = std::array<uint8_t, 2048>;

class VirtualDiscTest : public ::testing::Test {
 protected:
  VirtualDiscTest() {
    fs::create_directories(root);
    host.paths[IopHostPathKind::cdRoot] = root.string();
  }

  // Byte i is the low byte of i * 7 + 3, so a file starts 3, 10, 17 and the pattern repeats after
  // 256 bytes.
  void writeFile(const std::string& relative, size_t size) {
    std::ofstream file(root / relative, std::ios::binary);
    for (size_t i = 0; i < size; ++i) file.put(static_cast<char>(i * 7 + 3));
  }
  Sector sector(uint32_t lsn) {
    Sector bytes;
    // The filler makes bytes that readSector leaves unwritten show up as 0xEE where a test expects
    // zeros.
    bytes.fill(0xEE);
    EXPECT_TRUE(disc.readSector(lsn, bytes.data())) << "LSN " << lsn;
    return bytes;
  }
  static uint32_t le32(const uint8_t* bytes) {
    // The top byte is widened to unsigned first; shifted as an int, a value of 0x80 or more would
    // run into the sign bit.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  }
  std::vector<std::string> rootChildren() const {
    std::vector<std::string> names;
    // Children are indices into nodes(), and entry 0 is the root. Their order is kept, so callers
    // can check sorting as well.
    for (const uint64_t child : disc.nodes()[0].children) names.push_back(disc.nodes()[child].isoName);
    return names;
  }
  const VirtualDiscNode& node(const std::string& isoName) const {
    for (const VirtualDiscNode& entry : disc.nodes()) {
      if (entry.isoName == isoName) return entry;
    }
    throw std::runtime_error("no node " + isoName);
  }

  // Declaration order matters: root is derived from folder, and disc is handed host. disc is
  // constructed before the constructor body sets cdRoot, so the path has to be looked up in
  // build().
  TemporaryFolder folder;
  const fs::path root = folder / "disc";
  FakeIopHost host;
  VirtualDisc disc{host};
};

TEST_F(VirtualDiscTest, AnEmptyFolderIsARootWithItsTwoRecords) {
  ASSERT_TRUE(disc.build());
  EXPECT_EQ(disc.sectorCount(), 32u);
  const Sector descriptor = sector(16);
  EXPECT_EQ(descriptor[0], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(descriptor.data()) + 1, 5), "CD001");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(descriptor.data()) + 40, 32),
            "ZUNO VIRTUAL DISC               ");
  // The volume size is stored twice, little-endian and then big-endian: 32 sectors give 20 00 00
  // 00 and 00 00 00 20.
  const std::vector<uint8_t> sizeField(descriptor.begin() + 80, descriptor.begin() + 88);
  EXPECT_EQ(sizeField, (std::vector<uint8_t>{0x20, 0, 0, 0, 0, 0, 0, 0x20}));
  // The root's own directory record is embedded at offset 156, which puts its extent at 156 + 2
  // and its length at 156 + 10.
  EXPECT_EQ(le32(&descriptor[158]), 20u);
  EXPECT_EQ(le32(&descriptor[166]), 2048u);
  EXPECT_EQ(sector(17)[0], 255);

  const Sector directory = sector(20);
  for (const uint32_t at : {0u, 34u}) {
    EXPECT_EQ(directory[at], 34) << at;
    EXPECT_EQ(le32(&directory[at + 2]), 20u) << "both records name the root";
    EXPECT_EQ(directory[at + 25], 2);
  }
  // A one-byte name follows the 33 fixed bytes: 0 stands for the folder itself, 1 for its parent.
  // A zero length at 68 then ends the list.
  EXPECT_EQ(directory[33], 0);
  EXPECT_EQ(directory[34 + 33], 1);
  EXPECT_EQ(directory[68], 0);
  EXPECT_EQ(sector(31), Sector{});
  uint8_t beyond[2048];
  EXPECT_FALSE(disc.readSector(32, beyond));
}

TEST_F(VirtualDiscTest, AFileTakesTheSectorsAfterTheDirectories) {
  writeFile("readme.txt", 5000);
  ASSERT_TRUE(disc.build());
  const VirtualDiscNode& readme = node("README.TXT;1");
  // 5000 bytes need three sectors, 21 to 23. The last one holds 5000 - 4096 = 904 bytes and is
  // zero from there on.
  EXPECT_EQ(readme.lsn, 21u);
  EXPECT_EQ(readme.sectors, 3u);
  EXPECT_EQ(readme.size, 5000u);
  EXPECT_EQ(disc.sectorCount(), 32u);
  const std::vector<uint8_t> bytes = fileBytes(root / "readme.txt");
  const Sector last = sector(23);
  EXPECT_TRUE(std::equal(bytes.begin() + 4096, bytes.end(), last.begin()));
  EXPECT_TRUE(std::all_of(last.begin() + 904, last.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(sector(24), Sector{}) << "past the file, inside the volume";
  uint8_t beyond[2048];
  EXPECT_FALSE(disc.readSector(32, beyond));
}

TEST_F(VirtualDiscTest, RecordsAreEvenAndNeverCrossASector) {
  fs::create_directory(root / "abcdefghij");
  fs::create_directory(root / "abcdefghijk");
  ASSERT_TRUE(disc.build());
  const Sector directory = sector(20);
  // A record is 33 bytes plus the name, rounded up to even: 33 + 10 = 43 becomes 44, and 33 + 11 =
  // 44 needs no pad.
  EXPECT_EQ(directory[68], 44) << "ten name bytes and a pad";
  EXPECT_EQ(directory[68 + 44], 44) << "eleven name bytes";

  TemporaryFolder wide;
  std::vector<std::string> names;
  // With the two skipped characters the names run from '!' to ']'. They stop short of the
  // lower-case letters, so upper-casing cannot make two of them collide, and the last one made
  // also sorts last.
  for (char c = '!'; names.size() < 59; ++c) {
    if (c == '.' || c == '/') continue;
    names.emplace_back(1, c);
    fs::create_directory(wide.path() / names.back());
  }
  host.paths[IopHostPathKind::cdRoot] = wide.path().string();
  // A second disc is needed because the fixture's disc has already been built and would keep its
  // first result.
  VirtualDisc many(host);
  ASSERT_TRUE(many.build());
  EXPECT_EQ(many.nodes()[0].size, 4096u) << "60 records of 34 bytes fill 2040; the 61st starts the next sector";
  Sector first;
  Sector second;
  ASSERT_TRUE(many.readSector(20, first.data()));
  ASSERT_TRUE(many.readSector(21, second.data()));
  EXPECT_EQ(first[60 * 34 - 34], 34);
  EXPECT_TRUE(std::all_of(first.begin() + 60 * 34, first.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(second[0], 34);
  EXPECT_EQ(std::string(1, static_cast<char>(second[33])), names.back());
}

TEST_F(VirtualDiscTest, NamesAreUpperCaseCutAndSortedByteWise) {
  fs::create_directory(root / "data");
  writeFile("data.bin", 1);
  writeFile("caf\xc3\xa9.txt", 1);
  writeFile(std::string(250, 'a'), 1);
  writeFile("own;5", 1);
  ASSERT_TRUE(disc.build());
  // The two UTF-8 bytes of the accented letter become two underscores, the 250-letter name is cut
  // to 200 before its version is added, and "own;5" keeps the version it came with.
  EXPECT_EQ(rootChildren(), (std::vector<std::string>{std::string(200, 'A') + ";1", "CAF__.TXT;1", "DATA",
                                                      "DATA.BIN;1", "OWN;5"}));
  EXPECT_EQ(node("DATA").lsn, 21u) << "folders come before every file";
}

TEST_F(VirtualDiscTest, EmptyFilesShareTheNextExtentAndLinksAreLeftOut) {
  writeFile("a.bin", 0);
  writeFile("b.bin", 0);
  writeFile("c.bin", 10);
  fs::create_symlink(root / "c.bin", root / "link.bin");
  // This link points at the folder that contains the disc root, so following it would lead back
  // into the tree again and again.
  fs::create_directory_symlink(folder.path(), root / "loop");
  ASSERT_TRUE(disc.build());
  EXPECT_EQ(rootChildren(), (std::vector<std::string>{"A.BIN;1", "B.BIN;1", "C.BIN;1"}));
  for (const char* name : {"A.BIN;1", "B.BIN;1"}) {
    EXPECT_EQ(node(name).lsn, node("C.BIN;1").lsn) << name;
    EXPECT_EQ(node(name).size, 0u) << name;
  }
  const Sector directory = sector(20);
  // The first two records take 68 bytes, so this is A.BIN's size field. Its extent is shared with
  // C.BIN, and the zero size is what tells them apart.
  EXPECT_EQ(le32(&directory[68 + 10]), 0u) << "the record of an empty file says size 0";
}

TEST_F(VirtualDiscTest, AFolderPastTheDepthLimitStaysEmpty) {
  fs::path deep = root;
  for (int level = 0; level < 70; ++level) deep /= "d";
  fs::create_directories(deep);
  writeFile((deep / "x.bin").lexically_relative(root).string(), 1);
  ASSERT_TRUE(disc.build());
  // x.bin lies 70 levels down, below the cut, so it adds no node. The cut is reported with one log
  // line.
  EXPECT_EQ(disc.nodes().size(), 65u) << "the root and 64 folders";
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0].level, 2u);
}

TEST_F(VirtualDiscTest, WithoutADiscFolderTheBuildFailsUntilDiscarded) {
  host.paths[IopHostPathKind::cdRoot] = (root / "missing").string();
  EXPECT_FALSE(disc.build());
  fs::create_directories(root / "missing");
  EXPECT_FALSE(disc.build()) << "the outcome is kept";
  disc.discard();
  EXPECT_TRUE(disc.build());
}

TEST_F(VirtualDiscTest, WrittenToAFileItReadsBackUnderXorriso) {
  fs::create_directories(root / "sub" / "deeper");
  writeFile("system.cnf", 40);
  writeFile("sub/data.bin", 5000);
  writeFile("sub/deeper/tail.bin", 2048);
  writeFile("empty.bin", 0);
  ASSERT_TRUE(disc.build());
  const fs::path image = folder / "virtual.iso";
  {
    std::ofstream out(image, std::ios::binary);
    for (uint32_t lsn = 0; lsn < disc.sectorCount(); ++lsn) {
      const Sector bytes = sector(lsn);
      out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
  }
  std::map<std::string, IsoReportedFile> expected;
  std::map<std::string, fs::path> hostFiles;
  for (const VirtualDiscNode& entry : disc.nodes()) {
    if (entry.isDirectory) continue;
    std::string path;
    // Climbs from the file to the root through the parent indices, putting each name in front.
    // Folder names have no ';', so find() gives npos and substr() keeps them whole.
    for (const VirtualDiscNode* at = &entry; at != &disc.nodes()[0]; at = &disc.nodes()[at->parent]) {
      path = "/" + at->isoName.substr(0, at->isoName.find(';')) + path;
    }
    expected[path] = {entry.lsn, entry.sectors, entry.size};
    hostFiles[path] = entry.hostPath;
  }
  EXPECT_EQ(reportIsoFiles(image), expected);

  const fs::path extracted = folder / "extracted";
  ASSERT_TRUE(extractIsoImage(image, extracted));
  for (const auto& [path, hostFile] : hostFiles) {
    // The path starts with a slash, so it is joined as text; the path operator would take it as
    // absolute and drop the extraction folder.
    EXPECT_EQ(fileBytes(extracted.string() + path), fileBytes(hostFile)) << path;
  }
}

}  // namespace
