/*
 * Feeds register writes and GIF packets to the GS front end and checks which primitives reach the
 * recording backend, and with what state. Most tests write PRIM, kick numbered vertices, then
 * compare the recorded groups or the register state from `regs()`. A PRIM write restarts vertex
 * assembly, and the tests lean on that to begin a case without leftovers from the one before. The
 * later tests build on the same fixture to check when a blend sprite sets `preferred.valid` and
 * when it stays or becomes 0.
 */
#include <functional>
#include <vector>

#include "tests/gs/gs_test_fixture.h"

namespace {

class VertexKick : public GSFixture {
 protected:
  // Vertex n sits at x = n pixels so a primitive names its vertices.
  void vertex(int n, uint8_t id = 0x05) { write(id, xyz2(static_cast<uint32_t>(n) * 16, 0, 0)); }

  // Turns the recorded primitives back into vertex numbers by reading x: vertex 3 is written as 48
  // sixteenths and comes back as 3. It looks only at `primitives`, so anything recorded as a
  // triangle list does not show up here.
  std::vector<std::vector<int>> drawnVertices() const {
    std::vector<std::vector<int>> drawn;
    for (const GSPrimitive& primitive : backend->primitives) {
      std::vector<int> ids;
      for (int i = 0; i < primitive.vertexCount; ++i) {
        ids.push_back(static_cast<int>(primitive.vertices[i].x));
      }
      drawn.push_back(ids);
    }
    return drawn;
  }
};

// `vertices` is how many are sent, numbered from 1; `expected` lists the groups drawn from them.
// Sending more than a whole number of primitives shows that the rest stays undrawn: 7 vertices as
// triangles give two groups, and vertex 7 waits.
struct AssemblyCase {
  const char* name;
  uint32_t type;
  int vertices;
  std::vector<std::vector<int>> expected;
};

TEST_F(VertexKick, EachPrimitiveTypeTakesAndKeepsItsVertices) {
  const AssemblyCase cases[] = {
      {"points", 0, 3, {{1}, {2}, {3}}},
      {"lines", 1, 5, {{1, 2}, {3, 4}}},
      {"line strip", 2, 4, {{1, 2}, {2, 3}, {3, 4}}},
      {"triangles", 3, 7, {{1, 2, 3}, {4, 5, 6}}},
      {"triangle strip", 4, 5, {{1, 2, 3}, {2, 3, 4}, {3, 4, 5}}},
      {"triangle fan", 5, 5, {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}}},
      {"sprites", 6, 4, {{1, 2}, {3, 4}}},
      {"reserved", 7, 4, {}},
  };
  for (const AssemblyCase& c : cases) {
    SCOPED_TRACE(c.name);
    backend->clear();
    GifPacketBuilder packet;
    // FRAME_1 gets FBW 10 from bits 16 and up, and the primitive type as FBP, so the state differs
    // from case to case and a stale one would be noticed. The other writes set ZBUF_1, TEST_1 and
    // ALPHA_1.
    packet.tag({.nloop = 4}).ad(0x4C, 0x0A0000 | c.type).ad(0x4E, 0x05).ad(0x47, 0x3001).ad(0x42, 0x44);
    // PRE makes the tag's PRIM field act as a PRIM write before the data arrives, which also drops
    // vertices left over from the previous case. The single register 5 is XYZ2, so each loop
    // carries one vertex.
    packet.tag({.nloop = static_cast<uint32_t>(c.vertices), .eop = true, .pre = true, .prim = c.type | kTme << 3,
                .nreg = 1, .registers = {5}});
    for (int n = 1; n <= c.vertices; ++n) {
      // The low half holds X in sixteenths of a pixel and the high half holds Z, so vertex n ends
      // up with x = z = n.
      packet.quadword(static_cast<uint64_t>(n) * 16, static_cast<uint64_t>(n));
    }
    send(packet);
    EXPECT_EQ(drawnVertices(), c.expected);
    for (const GSPrimitive& primitive : backend->primitives) {
      const GSDrawState& state = primitive.drawState;
      EXPECT_EQ(state.prim.type, c.type);
      EXPECT_EQ(state.prim.tme, 1);
      EXPECT_EQ(state.context.frame.fbp, c.type);
      EXPECT_EQ(state.context.frame.fbw, 10u);
      EXPECT_EQ(state.context.zbuf.zbp, 5u);
      // The ZBUF_1 write left its PSM field at 0; the register carries only the low four bits of
      // the format, and the state holds the full depth format code.
      EXPECT_EQ(state.context.zbuf.psm, 0x30);
      EXPECT_EQ(state.context.test, 0x3001u);
      EXPECT_EQ(state.context.alpha, 0x44u);
      EXPECT_EQ(state.context.scissor.scax1, 639);
      EXPECT_EQ(primitive.vertices[0].z, primitive.vertices[0].x);
    }
  }
}

// Sends vertex 3 of a triangle strip in a form that must not draw, then vertex 4 in one that does.
// The result {2, 3, 4} proves both halves: 3 entered the queue, and it pushed 1 out although no
// triangle appeared.
TEST_F(VertexKick, ThirdFormRegistersAdvanceTheQueueWithoutDrawing) {
  struct Case {
    const char* name;
    std::function<void(GS&)> third;
  };
  // In the last case the ADC bit, bit 111 of the quadword and so bit 47 of its high half, turns a
  // packed XYZ2 into a kick without drawing.
  const Case cases[] = {
      {"XYZ3", [](GS& gs) { gs.writeRegisterLocked(0x0D, xyz2(3 * 16, 0, 0)); }},
      {"XYZF3", [](GS& gs) { gs.writeRegisterLocked(0x0C, xyzf2(3 * 16, 0, 0, 0)); }},
      {"packed XYZ3", [](GS& gs) { gs.writePackedRegister(13, 3 * 16, 0); }},
      {"packed XYZF3", [](GS& gs) { gs.writePackedRegister(12, 3 * 16, 0); }},
      {"packed XYZ2 with ADC", [](GS& gs) { gs.writePackedRegister(5, 3 * 16, uint64_t{1} << 47); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend->clear();
    write(0x00, primWord(4));
    vertex(1);
    vertex(2);
    c.third(gs);
    EXPECT_TRUE(backend->primitives.empty());
    write(0x04, xyzf2(4 * 16, 0, 0, 0));
    EXPECT_EQ(drawnVertices(), (std::vector<std::vector<int>>{{2, 3, 4}})) << "XYZF2 draws";
  }
}

// The second PRIM write carries the same type, yet it must still discard vertices 1 and 2. If it
// did not, {1, 2, 3} would be drawn and 4 and 5 would be left waiting.
TEST_F(VertexKick, PrimWriteBetweenVerticesStartsANewPrimitive) {
  write(0x00, primWord(3));
  vertex(1);
  vertex(2);
  write(0x00, primWord(3));
  vertex(3);
  vertex(4);
  vertex(5);
  EXPECT_EQ(drawnVertices(), (std::vector<std::vector<int>>{{3, 4, 5}}));
  // Counted from the second PRIM write, so vertices 1 and 2 are not included.
  EXPECT_EQ(regs().kicksSincePrim, 3u);
}

// Type 7 completes no primitive, so the count keeps growing while storage wraps: vertex n goes to
// slot (n - 1) % 6. Vertex 7 therefore overwrites vertex 1 in slot 0, and slot 1 still holds
// vertex 2.
TEST_F(VertexKick, ReservedTypeKeepsCountingWhileReusingSlotsModuloSix) {
  write(0x00, primWord(7));
  for (int n = 1; n <= 7; ++n) {
    vertex(n);
  }
  EXPECT_EQ(regs().queuedVertexCount, 7);
  EXPECT_EQ(regs().queue[0].x, 7.0f);
  EXPECT_EQ(regs().queue[1].x, 2.0f);
  // Must bring the count back to 0, or the point that follows would not be taken as the first
  // vertex.
  write(0x00, primWord(0));
  EXPECT_EQ(regs().queuedVertexCount, 0);
  vertex(9);
  EXPECT_EQ(drawnVertices(), (std::vector<std::vector<int>>{{9}}));
}

TEST_F(VertexKick, DrawStateIsTheContextTheActiveCtxtSelects) {
  write(0x4C, 0x11);  // FRAME_1
  write(0x4D, 0x22);  // FRAME_2
  write(0x42, 0x44);  // ALPHA_1
  write(0x43, 0x64);  // ALPHA_2
  // FOGCOL holds red, green and blue from the low byte up, so green is 2.
  write(0x3D, 0x030201);
  write(0x49, 1);
  write(0x00, primWord(0));
  vertex(1);
  // CTXT switches to the second register set; no context register is rewritten in between.
  write(0x00, primWord(0, kCtxt | kTme));
  vertex(2);
  ASSERT_EQ(backend->primitives.size(), 2u);
  const GSDrawState& first = backend->primitives[0].drawState;
  const GSDrawState& second = backend->primitives[1].drawState;
  EXPECT_EQ(first.context.frame.fbp, 0x11u);
  EXPECT_EQ(first.context.alpha, 0x44u);
  EXPECT_EQ(second.context.frame.fbp, 0x22u);
  EXPECT_EQ(second.context.alpha, 0x64u);
  EXPECT_EQ(second.prim.ctxt, 1);
  EXPECT_EQ(second.prim.tme, 1);
  EXPECT_EQ(second.fogcol.fcg, 2);
  EXPECT_EQ(second.pabe, 1);
}

// A vertex colour travels with the vertices, while FRAME_1 is part of the draw state. The test
// makes one change of each kind between triangles, so it would catch state that is reused after a
// register write. The second triangle must also keep FBP 0, because FRAME_1 changes only after it
// was drawn.
TEST_F(VertexKick, ChangedStateBetweenPrimitivesReachesTheNextDraw) {
  write(0x00, primWord(3));
  for (int n = 1; n <= 3; ++n) {
    vertex(n);
  }
  write(0x01, 0x10);  // colour only
  for (int n = 4; n <= 6; ++n) {
    vertex(n);
  }
  write(0x4C, 0x99);
  for (int n = 7; n <= 9; ++n) {
    vertex(n);
  }
  ASSERT_EQ(backend->primitives.size(), 3u);
  EXPECT_EQ(backend->primitives[1].drawState.context.frame.fbp, 0u);
  EXPECT_EQ(backend->primitives[1].vertices[0].r, 0x10);
  EXPECT_EQ(backend->primitives[2].drawState.context.frame.fbp, 0x99u);
}

struct TextureStateCase {
  uint64_t tex0;
  uint64_t tex1;
  uint16_t width;
  uint16_t height;
  uint8_t bilinear;
};

// TW and TH are exponents at bits 26 and 30 of TEX0, and sizes stop at 1024: TW 11 would mean 2048
// and TH 15 would mean 32768, and both give 1024, while 8 and 6 give 256 by 64. Either MMAG or a
// linear MMIN is enough to set `bilinear`.
TEST_F(VertexKick, TextureSizeIsClampedAndBilinearFollowsTheFilters) {
  const TextureStateCase cases[] = {
      {(uint64_t{0} << 26) | (uint64_t{0} << 30), 0, 1, 1, 0},
      {(uint64_t{11} << 26) | (uint64_t{15} << 30), 0, 1024, 1024, 0},
      {(uint64_t{8} << 26) | (uint64_t{6} << 30), 1u << 5, 256, 64, 1},  // MMAG
      {0, 1u << 6, 1, 1, 1},                                            // MMIN 1
      {0, 2u << 6, 1, 1, 0},                                            // MMIN 2
      {0, 4u << 6, 1, 1, 1},                                            // MMIN 4
      {0, 7u << 6, 1, 1, 1},                                            // MMIN 7
  };
  // One PRIM write serves the whole table, since a point is complete after a single vertex.
  write(0x00, primWord(0));
  for (const TextureStateCase& c : cases) {
    backend->clear();
    write(0x06, c.tex0);
    write(0x14, c.tex1);
    vertex(1);
    ASSERT_EQ(backend->primitives.size(), 1u);
    const GSDrawState& state = backend->primitives[0].drawState;
    EXPECT_EQ(state.texWidth, c.width) << c.tex0;
    EXPECT_EQ(state.texHeight, c.height) << c.tex0;
    EXPECT_EQ(state.bilinear, c.bilinear) << c.tex1;
  }
}

// Helpers for sprites drawn through the second context, which is why they write the _2 registers
// and why `kSpriteAttributes` includes `kCtxt`.
class PreferredSource : public VertexKick {
 protected:
  static constexpr uint32_t kSpriteAttributes = kTme | kAbe | kFst | kCtxt;

  void setUpBlendSprite(uint64_t alpha) {
    write(0x4D, 0);                            // FRAME_2 FBP 0
    write(0x07, 700 | (uint64_t{10} << 14));  // TEX0_2 TBP0 700, TBW 10
    write(0x43, alpha);
  }
  // Takes corners in whole pixels. The second XYZ2 write completes the sprite, so the context
  // registers have to be written before this call.
  void sprite(uint32_t attributes, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    write(0x00, primWord(6, attributes));
    write(0x05, xyz2(x0 * 16, y0 * 16, 0));
    write(0x05, xyz2(x1 * 16, y1 * 16, 0));
  }
};

TEST_F(PreferredSource, FullScreenBlendSpriteArmsItAndTheNextDrawThereDropsIt) {
  // 0x64 selects (Cs - Cd) * FIX + Cd, with FIX in bits 32 to 39; 0x80 there is a factor of 1.
  setUpBlendSprite(0x64 | (uint64_t{0x80} << 32));
  sprite(kSpriteAttributes, 0, 0, 640, 448);
  ASSERT_EQ(regs().preferred.valid, 1);
  EXPECT_EQ(regs().preferred.frame.fbp, 700u);
  EXPECT_EQ(regs().preferred.frame.fbw, 10u);
  EXPECT_EQ(regs().preferred.destFbp, 0u);
  // The point goes through context 2 to FBP 0, the `destFbp` recorded by the sprite, and that is
  // what clears `valid`.
  write(0x00, primWord(0, kCtxt));
  vertex(1);
  EXPECT_EQ(regs().preferred.valid, 0);
}

// Cases vary the blend equation, FIX, the attributes or the size, and the last sprite samples the
// buffer it draws to. At 639 by 448 or 640 by 447 a single missing column or row is enough.
TEST_F(PreferredSource, OtherSpritesDoNotArmIt) {
  struct Case {
    const char* name;
    uint64_t alpha;
    uint32_t attributes;
    uint32_t x1;
    uint32_t y1;
  };
  const uint64_t blend = 0x64 | (uint64_t{0x60} << 32);
  const Case cases[] = {
      {"other blend equation", 0x44 | (uint64_t{0x80} << 32), kSpriteAttributes, 640, 448},
      {"other FIX", 0x64 | (uint64_t{0x70} << 32), kSpriteAttributes, 640, 448},
      {"context 0", blend, kTme | kAbe | kFst, 640, 448},
      {"untextured", blend, kAbe | kFst | kCtxt, 640, 448},
      {"narrower than the screen", blend, kSpriteAttributes, 639, 448},
      {"shorter than the screen", blend, kSpriteAttributes, 640, 447},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setUpBlendSprite(c.alpha);
    sprite(c.attributes, 0, 0, c.x1, c.y1);
    EXPECT_EQ(regs().preferred.valid, 0);
  }
  setUpBlendSprite(blend);
  write(0x4D, 300);  // the texture is the frame buffer itself
  write(0x07, 300);
  sprite(kSpriteAttributes, 0, 0, 640, 448);
  EXPECT_EQ(regs().preferred.valid, 0);
}

TEST_F(PreferredSource, XyOffsetMovesTheSpriteIntoTheWindow) {
  setUpBlendSprite(0x64 | (uint64_t{0x80} << 32));
  // XYOFFSET_2 is in sixteenths of a pixel, X in the low half and Y in the high half. Subtracting
  // 2048 puts the sprite at 0 to 640 by 0 to 448, so coverage has to be judged after the offset.
  write(0x19, (uint64_t{2048 * 16} << 32) | (2048 * 16));
  sprite(kSpriteAttributes, 2048, 2048, 2048 + 640, 2048 + 448);
  EXPECT_EQ(regs().preferred.valid, 1);
}

}  // namespace
