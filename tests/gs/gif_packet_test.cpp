/*
 * Sends hand-built GIF packets to the GS and checks the registers they change and the draws and
 * transfers its recording backend receives. The tests cover packed, register-list and image data,
 * packets cut short, triangle lists against single vertex kicks, and the fast path for whole image
 * uploads. Many vertices carry their number as x in pixels, so reading x back shows which vertices
 * formed a triangle. Register state lasts from one send to the next, so loops over cases clear the
 * backend's recordings and set PRIM again.
 */
#include <bit>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/gs/gs_test_fixture.h"

namespace {

constexpr uint8_t kPacked = 0;
constexpr uint8_t kRegList = 1;
constexpr uint8_t kImage = 2;

// Widened to 64 bits so that callers can shift the bits into the upper half of a word.
uint64_t floatBits(float value) { return std::bit_cast<uint32_t>(value); }

class GifPackets : public GSFixture {
 protected:
  // A packed XYZ2 quadword for vertex n at x = n pixels.
  static void packedVertex(GifPacketBuilder& packet, int n, uint32_t z = 0, bool adc = false) {
    // X is in sixteenths of a pixel, so vertex 3 is stored as 48. ADC is bit 111 of the quadword,
    // bit 47 of the high word; when set, the vertex joins the queue without drawing.
    packet.quadword(static_cast<uint64_t>(n) * 16, uint64_t{z} | (uint64_t{adc} << 47));
  }
  static std::vector<int> vertexIds(const std::vector<GSVertex>& vertices) {
    std::vector<int> ids;
    for (const GSVertex& vertex : vertices) {
      ids.push_back(static_cast<int>(vertex.x));
    }
    return ids;
  }
  std::vector<int> drawnPrimitiveIds() const {
    std::vector<int> ids;
    for (const GSPrimitive& primitive : backend->primitives) {
      for (int i = 0; i < primitive.vertexCount; ++i) {
        ids.push_back(static_cast<int>(primitive.vertices[i].x));
      }
    }
    return ids;
  }
};

TEST_F(GifPackets, PackedRegistersAndADWritesReachTheRegisters) {
  GifPacketBuilder packet;
  packet.tag({.nloop = 2, .pre = true, .prim = 6, .nreg = 1, .registers = {14}})
      .ad(0x4C, 0x42)
      .ad(0x01, 0xFF);
  // Packed UV keeps V at bit 32, unlike the UV register, which has it at bit 16. Descriptor 15 is
  // a NOP that still uses up a quadword.
  packet.tag({.nloop = 1, .eop = true, .nreg = 2, .registers = {3, 15}}).quadword(0x20 | (uint64_t{0x30} << 32), 0).quadword(0, 0);
  send(packet);
  EXPECT_EQ(regs().active.type, 6) << "PRE writes PRIM";
  EXPECT_EQ(regs().contexts[0].frame.fbp, 0x42u);
  EXPECT_EQ(regs().r, 0xFF);
  EXPECT_EQ(regs().u, 0x20);
  EXPECT_EQ(regs().v, 0x30);
}

TEST_F(GifPackets, EachTagStartsWithQOfOne) {
  GifPacketBuilder packet;
  packet.tag({.nloop = 1, .registers = {2}}).quadword(0, floatBits(0.5f));
  send(packet);
  // Q has to differ from 1 here, or the vertex check below could not show that the next tag reset
  // it.
  EXPECT_EQ(regs().q, 0.5f);
  GifPacketBuilder next;
  next.tag({.nloop = 1, .nreg = 2, .registers = {5, 15}}).quadword(0, 0).quadword(0, 0);
  write(0x00, primWord(0));
  send(next);
  ASSERT_EQ(backend->primitives.size(), 1u);
  EXPECT_EQ(backend->primitives[0].vertices[0].q, 1.0f);
}

TEST_F(GifPackets, VertexFormsCarryTheirColourTextureAndFog) {
  // With points, each vertex draws at once, so each tag below yields one primitive.
  write(0x00, primWord(0));
  GifPacketBuilder packet;
  packet.tag({.nloop = 1, .nreg = 4, .registers = {10, 2, 1, 5}})
      .quadword(0, uint64_t{0x5A} << 36)
      .quadword(floatBits(0.25f) | (floatBits(0.75f) << 32), floatBits(2.0f))
      .quadword(0x10 | (uint64_t{0x20} << 32), 0x30 | (uint64_t{0x40} << 32))
      .quadword(16 | (uint64_t{32} << 32), 123);
  // Packed XYZF2 holds Z from bit 4 and fog from bit 36 of the high word. This tag sends no ST, so
  // its vertex gets Q 1.0 and not the 2.0 of the tag before.
  packet.tag({.nloop = 1, .nreg = 2, .registers = {3, 4}})
      .quadword(0x100 | (uint64_t{0x200} << 32), 0)
      .quadword(48 | (uint64_t{64} << 32), (uint64_t{77} << 4) | (uint64_t{0x66} << 36));
  send(packet);
  ASSERT_EQ(backend->primitives.size(), 2u);
  const GSVertex& fogged = backend->primitives[0].vertices[0];
  EXPECT_EQ(fogged.fog, 0x5A);
  EXPECT_EQ(fogged.s, 0.25f);
  EXPECT_EQ(fogged.t, 0.75f);
  EXPECT_EQ(fogged.q, 2.0f);
  EXPECT_EQ(fogged.r, 0x10);
  EXPECT_EQ(fogged.g, 0x20);
  EXPECT_EQ(fogged.b, 0x30);
  EXPECT_EQ(fogged.a, 0x40);
  EXPECT_EQ(fogged.x, 1.0f);
  EXPECT_EQ(fogged.y, 2.0f);
  EXPECT_EQ(fogged.z, 123.0);
  const GSVertex& mapped = backend->primitives[1].vertices[0];
  EXPECT_EQ(mapped.u, 0x100);
  EXPECT_EQ(mapped.v, 0x200);
  EXPECT_EQ(mapped.x, 3.0f);
  EXPECT_EQ(mapped.z, 77.0);
  EXPECT_EQ(mapped.fog, 0x66);
  EXPECT_EQ(mapped.q, 1.0f);
}

// One descriptor list, the last entry being the vertex, with the Z expected from the path it
// takes.
struct FormZCase {
  const char* name;
  std::vector<uint8_t> registers;
  bool triangleList;
  double expected;
};

TEST_F(GifPackets, VertexFormsRoundZAsTheirPathDoes) {
  constexpr uint32_t kZ = 0x1000001;  // 2^24 + 1 rounds to 2^24 in single precision
  const FormZCase cases[] = {
      {"fog form", {10, 2, 1, 5}, false, 16777217.0},
      {"colour form", {1, 5}, false, 16777217.0},
      {"ST form kicked", {2, 1, 5}, false, 16777216.0},
      {"ST form as a triangle list", {2, 1, 5}, true, 16777217.0},
      {"UV form", {3, 5}, false, 16777216.0},
      {"plain XYZ2", {5}, false, 16777216.0},
  };
  for (const FormZCase& c : cases) {
    SCOPED_TRACE(c.name);
    backend->clear();
    write(0x00, primWord(c.triangleList ? 3 : 0));
    // A triangle list needs at least three loops; a point needs one.
    const uint32_t nloop = c.triangleList ? 3 : 1;
    GifPacketBuilder packet;
    // An initializer_list cannot be filled from a vector at run time, so the tag is written
    // without descriptors and its high word is patched below.
    GifTagFields fields{.nloop = nloop, .nreg = static_cast<uint32_t>(c.registers.size()), .registers = {}};
    uint64_t high = 0;
    for (size_t i = 0; i < c.registers.size(); ++i) {
      // The list {10, 2, 1, 5} packs to 0x512A.
      high |= uint64_t{c.registers[i]} << (4 * i);
    }
    packet.tag(fields);
    std::vector<uint8_t>& bytes = packet.bytes();
    std::memcpy(bytes.data() + 8, &high, 8);
    for (uint32_t loop = 0; loop < nloop; ++loop) {
      // The registers before the vertex get zero data; only their presence chooses the path.
      for (size_t i = 0; i + 1 < c.registers.size(); ++i) {
        packet.quadword(0, 0);
      }
      packedVertex(packet, 1, kZ);
    }
    send(packet);
    // at() throws if the draw took the other path, so a wrong route fails instead of reading past
    // the vector.
    const double z = c.triangleList ? backend->triangleLists.at(0).vertices.at(0).z
                                    : backend->primitives.at(0).vertices[0].z;
    EXPECT_EQ(z, c.expected);
  }
}

TEST_F(GifPackets, NregZeroMeansSixteenDescriptors) {
  GifPacketBuilder packet;
  // Fifteen NOPs come before the A+D descriptor, so the FRAME write lands only if all sixteen are
  // walked.
  packet.tag({.nloop = 1, .nreg = 0, .registers = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 14}});
  for (int i = 0; i < 15; ++i) {
    packet.quadword(0, 0);
  }
  packet.ad(0x4C, 0x33);
  send(packet);
  EXPECT_EQ(regs().contexts[0].frame.fbp, 0x33u);
}

TEST_F(GifPackets, ShortOrMissingPacketsDoNothing) {
  GifPacketBuilder packet;
  packet.tag({.nloop = 1}).ad(0x4C, 0x33);
  // Fifteen bytes are one short of a tag.
  gs.processGifPacket(packet.data(), 15);
  gs.processGifPacket(nullptr, 64);
  EXPECT_EQ(regs().contexts[0].frame.fbp, 0u);
}

TEST_F(GifPackets, CutShortPackedDataEndsThePacket) {
  GifPacketBuilder packet;
  // The tag promises three loops, but only two whole quadwords and 12 bytes follow. The two
  // complete writes must stand and the partial one must be dropped.
  packet.tag({.nloop = 3}).ad(0x4C, 0x11).ad(0x4D, 0x22);
  packet.raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  send(packet);
  EXPECT_EQ(regs().contexts[0].frame.fbp, 0x11u);
  EXPECT_EQ(regs().contexts[1].frame.fbp, 0x22u);
}

TEST_F(GifPackets, RegListWithAnOddCountSkipsThePaddingWord) {
  GifPacketBuilder packet;
  packet.tag({.nloop = 3, .flg = kRegList, .nreg = 1, .registers = {0x0}});
  // Three 8-byte words end in the middle of a quadword. Without skipping the fourth, the walk
  // would read 0xDEAD as the start of the next tag.
  packet.word(primWord(1)).word(primWord(2)).word(primWord(3)).word(0xDEAD);  // last word is padding
  packet.tag({.nloop = 1, .flg = kRegList, .nreg = 2, .registers = {0x4, 0x4}});
  packet.word(xyzf2(16, 0, 0, 0)).word(xyzf2(32, 0, 0, 0));
  send(packet);
  EXPECT_EQ(regs().prim.type, 3);
  ASSERT_EQ(backend->primitives.size(), 0u) << "two vertices of a triangle";
  EXPECT_EQ(regs().queuedVertexCount, 2);
  // X is 32 sixteenths, so the second queued vertex is at 2.0.
  EXPECT_EQ(regs().queue[1].x, 2.0f);
}

TEST_F(GifPackets, RegListCutShortWritesTheWholeWordsOnly) {
  GifPacketBuilder packet;
  packet.tag({.nloop = 3, .flg = kRegList, .nreg = 1, .registers = {0x01}});
  // Only four bytes of the third word are there, so red stays at 0x22 from the second.
  packet.word(0x11).word(0x22).raw({0x33, 0, 0, 0});
  send(packet);
  EXPECT_EQ(regs().r, 0x22);
}

TEST_F(GifPackets, ImageDataGoesToWriteTransferAndEopDoesNotEndThePacket) {
  GifPacketBuilder packet;
  packet.tag({.nloop = 1, .eop = true, .flg = kImage}).word(0x0807060504030201ull).word(0x100F0E0D0C0B0A09ull);
  // FLG 3 is handled as image data too, which is why this quadword shows up as the second
  // transfer.
  packet.tag({.nloop = 1, .flg = 3}).quadword(0xAA, 0xBB);
  // Ten loops would be 160 bytes, but 48 remain.
  packet.tag({.nloop = 10, .flg = kImage}).quadword(1, 1).quadword(2, 2).quadword(3, 3);
  send(packet);
  ASSERT_EQ(backend->transferData.size(), 3u);
  EXPECT_EQ(backend->transferData[0],
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(backend->transferData[1].size(), 16u);
  EXPECT_EQ(backend->transferData[1][8], 0xBB);
  EXPECT_EQ(backend->transferData[2].size(), 48u) << "an image tag takes what remains";
}

TEST_F(GifPackets, TriangleListsHandTheTagsTrianglesOverInOneCall) {
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<int> expected;
  };
  // A strip reuses the last two vertices and a fan the first and the last, so five vertices give
  // three triangles; a plain list needs six for two.
  const Case cases[] = {
      {"triangles", 3, {1, 2, 3, 4, 5, 6}},
      {"strip", 4, {1, 2, 3, 2, 3, 4, 3, 4, 5}},
      {"fan", 5, {1, 2, 3, 1, 3, 4, 1, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend->clear();
    // A marker value that shows the list was handed the current frame register.
    write(0x4C, 0x12);
    GifPacketBuilder packet;
    const uint32_t count = c.type == 3 ? 6 : 5;
    packet.tag({.nloop = count, .pre = true, .prim = c.type, .nreg = 2, .registers = {1, 5}});
    for (uint32_t n = 1; n <= count; ++n) {
      // Red carries the vertex number as well, so the colour can be checked along with the
      // position.
      packet.quadword(n, 0);
      packedVertex(packet, static_cast<int>(n));
    }
    send(packet);
    ASSERT_EQ(backend->triangleLists.size(), 1u);
    EXPECT_TRUE(backend->primitives.empty());
    EXPECT_EQ(vertexIds(backend->triangleLists[0].vertices), c.expected);
    EXPECT_EQ(backend->triangleLists[0].vertices[0].r, 1);
    EXPECT_EQ(backend->triangleLists[0].state.context.frame.fbp, 0x12u);
    EXPECT_EQ(backend->triangleLists[0].state.prim.type, c.type);
  }
}

// Vertex 4 has ADC set, so triangle 2, 3, 4 is left out, yet 4 still enters the queue and 3, 4, 5
// is drawn. Both routes must give the same triangles and leave the same state.
TEST_F(GifPackets, AdcVertexAdvancesTheStripWithoutATriangle) {
  for (bool capture : {false, true}) {
    SCOPED_TRACE(capture ? "kicked one by one" : "triangle list");
    // A running history capture forces single kicks; pausing it allows the triangle list.
    gs.setHistoryPaused(!capture);
    backend->clear();
    GifPacketBuilder packet;
    packet.tag({.nloop = 5, .pre = true, .prim = 4, .nreg = 2, .registers = {1, 5}});
    for (int n = 1; n <= 5; ++n) {
      packet.quadword(0, 0);
      packedVertex(packet, n, 0, n == 4);
    }
    send(packet);
    std::vector<int> drawn =
        capture ? drawnPrimitiveIds() : vertexIds(backend->triangleLists.at(0).vertices);
    EXPECT_EQ(drawn, (std::vector<int>{1, 2, 3, 3, 4, 5}));
    // The last two vertices stay queued so that a later packet could carry on the strip, and the
    // kick count includes the ADC vertex.
    EXPECT_EQ(regs().queuedVertexCount, 2);
    EXPECT_EQ(regs().kicksSincePrim, 5u);
  }
}

TEST_F(GifPackets, TriangleListFallsBackToSingleKicksWhenItCannotBeUsed) {
  struct Case {
    const char* name;
    std::function<void(GS&)> setUp;
    uint32_t nloop;
  };
  const Case cases[] = {
      {"history capture running", [](GS& gs) { gs.setHistoryPaused(false); }, 3},
      {"fewer than three loops", [](GS&) {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend->clear();
    c.setUp(gs);
    GifPacketBuilder packet;
    packet.tag({.nloop = c.nloop, .pre = true, .prim = 3, .nreg = 2, .registers = {1, 5}});
    for (uint32_t n = 1; n <= c.nloop; ++n) {
      packet.quadword(0, 0);
      packedVertex(packet, static_cast<int>(n));
    }
    send(packet);
    EXPECT_TRUE(backend->triangleLists.empty());
    // Three loops make one triangle and two make none.
    EXPECT_EQ(backend->primitives.size(), c.nloop / 3);
    // Paused again so that the next case tests its own reason for falling back and not the
    // capture.
    gs.setHistoryPaused(true);
  }
}

TEST_F(GifPackets, ArmedPreferredSourceKeepsTrianglesOnTheKickPath) {
  write(0x4D, 0);
  write(0x07, 700);
  // The low byte selects source minus destination, times FIX, plus destination: alphaReg(0, 1, 2,
  // 1, 0x80) gives the same word. A FIX of 0x80 is a factor of 1.0.
  write(0x43, 0x64 | (uint64_t{0x80} << 32));
  write(0x00, primWord(6, kTme | kAbe | kFst | kCtxt));
  write(0x05, xyz2(0, 0, 0));
  // The sprite covers 640 by 448 pixels and uses context 2 through kCtxt; drawing it arms the
  // preferred source.
  write(0x05, xyz2(640 * 16, 448 * 16, 0));
  ASSERT_EQ(regs().preferred.valid, 1);
  // Removes the arming sprite, so the count below covers the triangle alone.
  backend->clear();
  GifPacketBuilder packet;
  // Bit 6 of PRIM is ABE. The context bit is clear, so the triangle draws through FRAME_1 and not
  // the FRAME_2 used above.
  packet.tag({.nloop = 3, .pre = true, .prim = 3 | (1u << 6), .nreg = 2, .registers = {1, 5}});
  for (int n = 1; n <= 3; ++n) {
    packet.quadword(0, 0);
    packedVertex(packet, n);
  }
  send(packet);
  EXPECT_TRUE(backend->triangleLists.empty());
  EXPECT_EQ(backend->primitives.size(), 1u);
  EXPECT_EQ(regs().preferred.valid, 0) << "the triangle drew to the frame buffer the source was armed for";
}

TEST_F(GifPackets, DefaultTriangleListBodyDrawsOneTriangleAtATime) {
  // Makes the test backend pass lists on as single primitives and not record them whole.
  backend->splitTriangleLists = true;
  GSDrawState state;
  state.pabe = 1;
  GSVertex vertices[6];
  for (int i = 0; i < 6; ++i) {
    vertices[i].x = static_cast<float>(i);
  }
  // A null vertex pointer and a count of zero must both draw nothing.
  backend->drawTriangleList(state, nullptr, 2);
  backend->drawTriangleList(state, vertices, 0);
  EXPECT_TRUE(backend->primitives.empty());
  // The count is in triangles, so 2 reads six vertices and the second triangle starts at index 3.
  backend->drawTriangleList(state, vertices, 2);
  ASSERT_EQ(backend->primitives.size(), 2u);
  EXPECT_EQ(backend->primitives[1].vertexCount, 3);
  EXPECT_EQ(backend->primitives[1].vertices[0].x, 3.0f);
  EXPECT_EQ(backend->primitives[1].vertices[2].x, 5.0f);
  EXPECT_EQ(backend->primitives[1].drawState.pabe, 1);
}

// Sets up a 4 by 4 transfer of 32-bit pixels to block 0x100, which is 64 bytes, so an nloop of 4
// supplies the whole image. TRXDIR comes last because writing it starts the transfer with the
// other registers as they stand.
GifPacketBuilder imageUpload(uint32_t nloop) {
  GifPacketBuilder packet;
  packet.tag({.nloop = 4})
      .ad(0x50, uint64_t{0x100} << 32)
      .ad(0x51, 0)
      .ad(0x52, (uint64_t{4} << 32) | 4)
      .ad(0x53, 0);
  packet.tag({.nloop = nloop, .eop = true, .flg = kImage});
  for (uint32_t i = 0; i < nloop; ++i) {
    packet.quadword(i, ~uint64_t{i});
  }
  return packet;
}

TEST_F(GifPackets, WholeImageUploadsTakeTheFastPath) {
  // Q serves as a probe: the general walk resets it to 1.0 at a tag, so a surviving 0.5 proves the
  // fast path ran.
  write(0x01, floatBits(0.5f) << 32);
  GifPacketBuilder packet = imageUpload(4);
  send(packet);
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"beginTransfer", "writeTransfer"}));
  EXPECT_EQ(backend->transfers.at(0).dbp, 0x100u);
  EXPECT_EQ(backend->transferData.at(0).size(), 64u);
  EXPECT_EQ(regs().q, 0.5f) << "the fast path does not walk the tags";

  backend->clear();
  GifPacketBuilder longer = imageUpload(4);
  // The packet grows from 160 to 161 bytes. The extra byte is too short to be a tag, so the
  // transfer itself is unchanged.
  longer.raw({0});
  send(longer);
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"beginTransfer", "writeTransfer"}));
  EXPECT_EQ(backend->transferData.at(0).size(), 64u);
  EXPECT_EQ(regs().q, 1.0f) << "one byte more: the general walk";
}

TEST_F(GifPackets, UploadsOtherThanHostToLocalTakeTheGeneralWalk) {
  write(0x01, floatBits(0.5f) << 32);
  GifPacketBuilder packet = imageUpload(2);
  // Offset 64 is the value of the fourth A+D write, after the 16-byte tag and three 16-byte
  // writes.
  packet.bytes()[64] = 1;  // TRXDIR local to host
  send(packet);
  EXPECT_EQ(regs().q, 1.0f);
  EXPECT_EQ(backend->transfers.at(0).trxdir, 1u);
}

}  // namespace
