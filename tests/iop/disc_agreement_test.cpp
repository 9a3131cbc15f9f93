/*
 * Checks that the EE stubs and the IOP cdvdman module both find the LBA and size that xorriso
 * reports for the files of a freshly made image. The EE side takes its paths from the process-wide
 * runtimeIoPathsStorage and the IOP side from FakeIopHost's path table, so both are pointed at the
 * same folder and image before the first lookup, and the process-wide paths are put back at the
 * end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdvd/calls/cd_stubs.h"
#include "common/host_paths.h"
#include "fake_iop_host.h"
#include "iop/iop_cdvdman.h"
#include "iso_tools.h"
#include "kernel/r5900_context.h"
#include "tests/platform/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

using namespace zuno::iop;

constexpr uint32_t kRecord = 0x1000;
constexpr uint32_t kName = 0x1100;
constexpr uint32_t kBuffer = 0x100000;

// An image made by xorriso from a disc folder, given as the disc image with
// that folder as the disc folder: the EE side's search, the IOP side's search
// and xorriso's own report name the same extent for every file, and the EE
// side reads the host file's bytes there.
TEST(DiscAgreement, TheEeSideTheIopSideAndXorrisoAgreeOnEveryExtent) {
  TemporaryFolder folder;
  const fs::path disc = folder / "disc";
  fs::create_directories(disc / "DATA" / "SUB");
  fs::create_directories(disc / "MODULES");
  // The sizes cover a part-filled sector, several sectors with a short tail, an exact multiple of
  // 2048 and an empty file, which has no sectors to read.
  const std::pair<const char*, size_t> files[] = {
      {"SYSTEM.CNF", 40}, {"DATA/FILE.BIN", 5000}, {"DATA/SUB/TAIL.BIN", 4096}, {"MODULES/X.IRX", 777},
      {"EMPTY.BIN", 0},
  };
  for (const auto& [name, size] : files) {
    std::ofstream file(disc / name, std::ios::binary);
    for (size_t i = 0; i < size; ++i) file.put(static_cast<char>(i * 11 + size));
  }
  const fs::path image = folder / "disc.iso";
  ASSERT_TRUE(makeIsoImage(disc, image));
  const std::map<std::string, IsoReportedFile> reported = reportIsoFiles(image);
  ASSERT_EQ(reported.size(), std::size(files));

  const RuntimeIoPaths saved = runtimeIoPathsStorage();
  runtimeIoPathsStorage().cdRoot = disc;
  runtimeIoPathsStorage().cdImage = image;
  std::vector<uint8_t> ram(0x2000000, 0);
  R5900Context ctx;
  // Calls a stub as guest code would, with the arguments in registers 4 to 6 and the result in
  // register 2.
  const auto call = [&](void (*function)(uint8_t*, R5900Context*, PS2Runtime*), uint32_t a0, uint32_t a1,
                        uint32_t a2) {
    ctx.r[4].u64[0] = a0;
    ctx.r[5].u64[0] = a1;
    ctx.r[6].u64[0] = a2;
    function(ram.data(), &ctx, nullptr);
    return ctx.r[2].s64[0];
  };
  FakeIopHost host;
  host.paths[IopHostPathKind::cdImage] = image.string();
  host.paths[IopHostPathKind::cdRoot] = disc.string();
  IopMemory memory;
  IopThreadManager threads(memory);
  IopCdvdman cdvdman(host, memory, threads);

  for (const auto& [name, size] : files) {
    SCOPED_TRACE(name);
    std::string guestName = std::string("cdrom0:\\") + name + ";1";
    std::replace(guestName.begin(), guestName.end(), '/', '\\');
    const IsoReportedFile& expected = reported.at("/" + std::string(name));

    std::memcpy(ram.data() + kName, guestName.c_str(), guestName.size() + 1);
    ASSERT_EQ(call(ps2_stubs::sceCdSearchFile, kRecord, kName, 0), 1);
    uint32_t eeExtent[2];
    std::memcpy(eeExtent, ram.data() + kRecord, sizeof eeExtent);
    EXPECT_EQ(eeExtent[0], expected.lba);
    EXPECT_EQ(eeExtent[1], expected.size);

    IopCdSearchResult iop;
    ASSERT_TRUE(cdvdman.findFile(guestName, iop));
    EXPECT_EQ(iop.lsn, expected.lba);
    EXPECT_EQ(iop.size, expected.size);

    // Rounds up to whole sectors: 5000 bytes take (5000 + 2047) / 2048 = 3, 4096 take exactly 2,
    // and 0 take none.
    const auto sectors = static_cast<uint32_t>((size + 2047) / 2048);
    if (sectors == 0) continue;
    ASSERT_EQ(call(ps2_stubs::sceCdRead, eeExtent[0], sectors, kBuffer), 1);
    const std::vector<uint8_t> bytes = fileBytes(disc / name);
    // Only the file's own length is compared, so whatever follows byte 5000 in a third sector
    // plays no part.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), ram.begin() + kBuffer));
  }
  runtimeIoPathsStorage() = saved;
}

}  // namespace
