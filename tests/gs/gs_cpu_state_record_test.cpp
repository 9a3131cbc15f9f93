/*
 * Checks that the CPU backend's state survives a save and reload, and that a damaged record is
 * refused as a whole. saveState appends a fixed-size part followed by the bytes of a readback, and
 * loadState reads from a given offset and advances it on success. The corruption cases patch
 * fields at fixed byte offsets, so a change to the record layout must be repeated in these
 * numbers.
 */
#include "gs/gs_cpu_state_record.h"

#include <cstring>
#include <vector>

#include "tests/gs/gs_cpu_backend_fixture.h"

namespace {

// The length takes four bytes, so the eight-byte read position follows at 1097 + 4 = 1101.
constexpr size_t kReadbackLengthOffset = 1097;
constexpr size_t kReadPositionOffset = 1101;

// Copied bytewise because fields such as the one at 1097 are not aligned for a direct 32-bit
// store.
void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }
void putU64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value) { std::memcpy(&bytes[offset], &value, 8); }

class GSCpuStateRecordTest : public GSCpuBackendFixture {
 protected:
  // A loaded CLUT and a local-to-host transfer of 16 bytes with 6 read.
  void makeBusyBackend() {
    upload(uploadRegs(gs_psm::CT32, 0, 1, 0, 0, 4, 1), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    GSTex0 tex0;
    tex0.psm = gs_psm::T4;
    tex0.cld = 2;
    // The CLUT is read from the same block as the upload, so entry 0 holds the first two bytes, 1
    // and 2, as 0x0201.
    backend.loadClut(tex0, {});
    backend.beginTransfer(readbackRegs(gs_psm::CT32, 0, 1, 0, 0, 4, 1));
    // Six bytes end in the middle of the second pixel, so the read position has to be kept in
    // bytes. Ten bytes remain.
    uint8_t out[6];
    ASSERT_EQ(backend.readTransfer(out, sizeof(out)), 6u);
  }

  std::vector<uint8_t> saved() {
    std::vector<uint8_t> out;
    backend.saveState(out);
    return out;
  }

  std::vector<uint8_t> otherVram = std::vector<uint8_t>(kGSLocalMemoryBytes, 0);
};

TEST_F(GSCpuStateRecordTest, IdleRecordIsTheFixedSizeAndReloadsWithNoTransfer) {
  const std::vector<uint8_t> record = saved();
  ASSERT_EQ(record.size(), kGSCpuStateRecordFixedBytes);
  EXPECT_EQ(std::memcmp(record.data(), "GCPU", 4), 0);

  GSCpuBackend other;
  other.attachVram(otherVram.data(), static_cast<uint32_t>(otherVram.size()));
  // An upload is in progress here, so the checks below prove that loading an idle record cancels
  // it.
  other.beginTransfer(uploadRegs(gs_psm::CT32, 0, 1, 0, 0, 4, 4));
  uint64_t offset = 0;
  ASSERT_TRUE(other.loadState(record.data(), record.size(), offset));
  EXPECT_EQ(offset, record.size());
  EXPECT_EQ(other.transferStatus().direction, 3u);
  EXPECT_EQ(other.transferStatus().pending, 0u);
}

TEST_F(GSCpuStateRecordTest, ReloadRestoresTheClutAndTheUnreadReadbackAndMarksEverythingChanged) {
  makeBusyBackend();
  std::vector<uint8_t> record = {0xEE, 0xEE};  // the record starts where the writer's payload ends
  backend.saveState(record);
  // All 16 readback bytes are stored, including the 6 already read; the saved read position tells
  // them apart.
  ASSERT_EQ(record.size(), 2 + kGSCpuStateRecordFixedBytes + 16);

  GSCpuBackend other;
  other.attachVram(otherVram.data(), static_cast<uint32_t>(otherVram.size()));
  uint64_t offset = 2;
  ASSERT_TRUE(other.loadState(record.data(), record.size(), offset));
  EXPECT_EQ(offset, record.size());
  EXPECT_EQ(std::memcmp(other.clut().entries, backend.clut().entries, sizeof(backend.clut().entries)), 0);
  EXPECT_EQ(other.clut().entries[0], 0x0201u);
  EXPECT_EQ(other.transferStatus().direction, 1u);
  EXPECT_EQ(other.transferStatus().pending, 10u);
  uint8_t rest[16] = {};
  // Asking for 16 gives the 10 that are left, starting at byte 7. This backend's own memory is
  // zero, so the bytes must come from the record.
  ASSERT_EQ(other.readTransfer(rest, sizeof(rest)), 10u);
  EXPECT_EQ(rest[0], 7);
  EXPECT_EQ(rest[9], 16);

  for (uint32_t page = 0; page < kGSPageCount; ++page) {
    ASSERT_TRUE(other.dirtySets().rects.page(page)) << page;
  }
  EXPECT_EQ(other.dirtySets().dirty, 1u);

  std::vector<uint8_t> again;
  // No memory is attached to this one, so loading and saving the record must work without it.
  GSCpuBackend third;
  offset = 2;
  ASSERT_TRUE(third.loadState(record.data(), record.size(), offset));
  third.saveState(again);
  EXPECT_EQ(again, std::vector<uint8_t>(record.begin() + 2, record.end())) << "save, load, save gives the same bytes";
}

TEST_F(GSCpuStateRecordTest, ShortOrCorruptRecordsAreRefusedAndChangeNothing) {
  makeBusyBackend();
  const std::vector<uint8_t> good = saved();
  struct Case {
    const char* name;
    void (*corrupt)(std::vector<uint8_t>&);
  };
  // The intact record has 16 readback bytes with 6 read, so 17 is one too many both as a position
  // and as a length. 0x4000001 is one byte over 64 MiB, and the upload case sets a copied count of
  // 5 against a total of 4.
  const Case cases[] = {
      {"foreign magic", [](std::vector<uint8_t>& r) { r[0] = 'X'; }},
      {"newer version", [](std::vector<uint8_t>& r) { putU32(r, 4, 2); }},
      {"read position past the readback", [](std::vector<uint8_t>& r) { putU64(r, kReadPositionOffset, 17); }},
      {"readback over 64 MiB", [](std::vector<uint8_t>& r) { putU32(r, kReadbackLengthOffset, 0x4000001); }},
      {"readback longer than the data", [](std::vector<uint8_t>& r) { putU32(r, kReadbackLengthOffset, 17); }},
      {"TRXDIR past 3", [](std::vector<uint8_t>& r) { putU32(r, 1065, 4); }},
      {"upload copied past its total",
       [](std::vector<uint8_t>& r) {
         putU32(r, 1085, 0);
         putU32(r, 1077, 4);
         putU32(r, 1081, 5);
       }},
  };

  GSCpuBackend other;
  other.attachVram(otherVram.data(), static_cast<uint32_t>(otherVram.size()));
  const std::vector<uint8_t> before = [&] {
    std::vector<uint8_t> out;
    other.saveState(out);
    return out;
  }();
  // A refusal must leave the offset where it was and the backend's saved form identical, so a load
  // has to check the record before applying it.
  auto expectRefused = [&](const std::vector<uint8_t>& record, uint64_t size, const char* name) {
    uint64_t offset = 0;
    EXPECT_FALSE(other.loadState(record.data(), size, offset)) << name;
    EXPECT_EQ(offset, 0u) << name;
    std::vector<uint8_t> after;
    other.saveState(after);
    EXPECT_EQ(after, before) << name;
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so one corruption cannot hide another.
    std::vector<uint8_t> record = good;
    c.corrupt(record);
    expectRefused(record, record.size(), c.name);
  }
  // Tries each shorter length, which cuts the record inside the fixed part as well as inside the
  // readback bytes.
  for (uint64_t size = 0; size < good.size(); ++size) {
    expectRefused(good, size, "cut short");
  }
  uint64_t offset = 0;
  // A null pointer is refused even when the size claims a full record.
  EXPECT_FALSE(other.loadState(nullptr, good.size(), offset));
}

}  // namespace
