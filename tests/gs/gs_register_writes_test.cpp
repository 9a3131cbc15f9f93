/*
 * Writes GS registers one by one and checks the decoded state, the privileged block and the calls
 * that reach a recording backend. The write helper takes register addresses, while
 * writePackedRegister takes packed descriptor numbers with their own data layout, and several
 * tests set the two side by side. Tests that need a vertex select primitive type 0, where one
 * vertex write is enough to send a primitive to the backend. State carries over from write to
 * write within a test, so the order of the writes is part of what is tested.
 */
#include <cmath>
#include <functional>
#include <limits>

#include "tests/gs/gs_test_fixture.h"

namespace {

class GSRegisterWrites : public GSFixture {};

// The 32 bits are widened to 64 so that callers can shift Q into the upper half of a register
// value without losing it.
uint64_t floatBits(float value) { return std::bit_cast<uint32_t>(value); }

TEST_F(GSRegisterWrites, StartsWithTheDefaultColourQAndA640By448Window) {
  EXPECT_EQ(regs().r, 0x80);
  EXPECT_EQ(regs().a, 0x80);
  EXPECT_EQ(regs().q, 1.0f);
  EXPECT_EQ(regs().prmodecont, 1);
  EXPECT_EQ(regs().transfer.trxdir, 3u);
  for (const GSContext& context : regs().contexts) {
    EXPECT_EQ(context.frame.fbw, 10u);
    EXPECT_EQ(context.scissor.scax1, 639);
    EXPECT_EQ(context.scissor.scay1, 447);
  }
  write(0x00, primWord(0));
  // Vertex coordinates are in sixteenths of a pixel, so 16 and 32 arrive as 1.0 and 2.0.
  write(0x05, xyz2(16, 32, 7));
  ASSERT_EQ(backend->primitives.size(), 1u);
  const GSVertex& vertex = backend->primitives[0].vertices[0];
  EXPECT_EQ(vertex.r, 0x80);
  EXPECT_EQ(vertex.a, 0x80);
  EXPECT_EQ(vertex.q, 1.0f);
  EXPECT_EQ(vertex.x, 1.0f);
  EXPECT_EQ(vertex.y, 2.0f);
}

// The check runs right after its write, on state that still holds the results of the earlier
// cases, so it should look only at fields its own register sets.
struct DecodeCase {
  const char* name;
  uint8_t id;
  uint64_t value;
  std::function<void(const GSRegisterState&)> check;
};

TEST_F(GSRegisterWrites, DecodesEveryFieldOfTheStructuredRegisters) {
  // Several values set bits beyond a field to show that they are cut off: 0x801 in SCISSOR_1
  // decodes to 1, 0xFFFF in TRXREG to 0xFFF, and 3 in PABE to 1.
  const DecodeCase cases[] = {
      {"FRAME_2", 0x4D, 0xFFFF0000'3F3F01FFull,
       [](const GSRegisterState& s) {
         EXPECT_EQ(s.contexts[1].frame.fbp, 0x1FFu);
         EXPECT_EQ(s.contexts[1].frame.fbw, 0x3Fu);
         EXPECT_EQ(s.contexts[1].frame.psm, 0x3F);
         EXPECT_EQ(s.contexts[1].frame.fbmsk, 0xFFFF0000u);
       }},
      {"ZBUF_1 with PSM bits 0x02", 0x4E, (uint64_t{1} << 32) | (0x02u << 24) | 0x123,
       [](const GSRegisterState& s) {
         EXPECT_EQ(s.contexts[0].zbuf.zbp, 0x123u);
         // The decoder sets 0x30 on top of the format bits in the register, so 0x02 is stored as
         // 0x32.
         EXPECT_EQ(s.contexts[0].zbuf.psm, 0x32);
         EXPECT_EQ(s.contexts[0].zbuf.zmsk, 1);
       }},
      {"SCISSOR_1", 0x40, (uint64_t{0x7FF} << 48) | (uint64_t{3} << 32) | (0x2FFu << 16) | 0x801,
       [](const GSRegisterState& s) {
         EXPECT_EQ(s.contexts[0].scissor.scax0, 1);
         EXPECT_EQ(s.contexts[0].scissor.scax1, 0x2FF);
         EXPECT_EQ(s.contexts[0].scissor.scay0, 3);
         EXPECT_EQ(s.contexts[0].scissor.scay1, 0x7FF);
       }},
      {"XYOFFSET_2", 0x19, (uint64_t{0x8800} << 32) | 0x6C00,
       [](const GSRegisterState& s) {
         EXPECT_EQ(s.contexts[1].xyoffset.ofx, 0x6C00);
         EXPECT_EQ(s.contexts[1].xyoffset.ofy, 0x8800);
       }},
      {"TEX0_1", 0x06,
       0x3FFFull | (0x3Full << 14) | (0x13ull << 20) | (0xAull << 26) | (0x9ull << 30) | (1ull << 34) |
           (3ull << 35) | (0x2ABCull << 37) | (0xAull << 51) | (1ull << 55) | (0x1Full << 56) | (5ull << 61),
       [](const GSRegisterState& s) {
         const GSTex0& t = s.contexts[0].tex0;
         EXPECT_EQ(t.tbp0, 0x3FFFu);
         EXPECT_EQ(t.tbw, 0x3F);
         EXPECT_EQ(t.psm, 0x13);
         EXPECT_EQ(t.tw, 0xA);
         // TH occupies bits 30 to 33, across the two 32-bit halves. The value 9 sets one bit in
         // each half, so a decoder that looked at one half alone would fail.
         EXPECT_EQ(t.th, 0x9);
         EXPECT_EQ(t.tcc, 1);
         EXPECT_EQ(t.tfx, 3);
         EXPECT_EQ(t.cbp, 0x2ABCu);
         EXPECT_EQ(t.cpsm, 0xA);
         EXPECT_EQ(t.csm, 1);
         EXPECT_EQ(t.csa, 0x1F);
         EXPECT_EQ(t.cld, 5);
       }},
      {"TEXCLUT", 0x1C, (0x3FFull << 12) | (0x15u << 6) | 0x2A,
       [](const GSRegisterState& s) {
         EXPECT_EQ(s.texclut.cbw, 0x2A);
         EXPECT_EQ(s.texclut.cou, 0x15);
         EXPECT_EQ(s.texclut.cov, 0x3FF);
       }},
      {"TEXA", 0x3B, (uint64_t{0xC0} << 32) | (1u << 15) | 0x40,
       [](const GSRegisterState& s) {
         EXPECT_EQ(s.texa.ta0, 0x40);
         EXPECT_EQ(s.texa.aem, 1);
         EXPECT_EQ(s.texa.ta1, 0xC0);
       }},
      {"FOGCOL", 0x3D, 0xFF332211,
       [](const GSRegisterState& s) {
         EXPECT_EQ(s.fogcol.fcr, 0x11);
         EXPECT_EQ(s.fogcol.fcg, 0x22);
         EXPECT_EQ(s.fogcol.fcb, 0x33);
       }},
      {"FOG", 0x0A, uint64_t{0xAB} << 56, [](const GSRegisterState& s) { EXPECT_EQ(s.fog, 0xAB); }},
      {"BITBLTBUF", 0x50,
       0x3FFFull | (0x3Full << 16) | (0x13ull << 24) | (0x1234ull << 32) | (0x0Aull << 48) | (0x24ull << 56),
       [](const GSRegisterState& s) {
         EXPECT_EQ(s.transfer.sbp, 0x3FFFu);
         EXPECT_EQ(s.transfer.sbw, 0x3F);
         EXPECT_EQ(s.transfer.spsm, 0x13);
         EXPECT_EQ(s.transfer.dbp, 0x1234u);
         EXPECT_EQ(s.transfer.dbw, 0x0A);
         EXPECT_EQ(s.transfer.dpsm, 0x24);
       }},
      {"TRXPOS", 0x51, (3ull << 59) | (0x7FFull << 48) | (0x10ull << 32) | (0x20u << 16) | 0x30,
       [](const GSRegisterState& s) {
         EXPECT_EQ(s.transfer.ssax, 0x30);
         EXPECT_EQ(s.transfer.ssay, 0x20);
         EXPECT_EQ(s.transfer.dsax, 0x10);
         EXPECT_EQ(s.transfer.dsay, 0x7FF);
         EXPECT_EQ(s.transfer.dir, 3);
       }},
      {"TRXREG", 0x52, (0xFFFFull << 32) | 0xFFFF,
       [](const GSRegisterState& s) {
         EXPECT_EQ(s.transfer.rrw, 0xFFF);
         EXPECT_EQ(s.transfer.rrh, 0xFFF);
       }},
      {"UV", 0x03, 0xFFFFFFFF,
       [](const GSRegisterState& s) {
         EXPECT_EQ(s.u, 0x3FFF);
         EXPECT_EQ(s.v, 0x3FFF);
       }},
      {"PABE", 0x49, 3, [](const GSRegisterState& s) { EXPECT_EQ(s.pabe, 1); }},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.id, c.value);
    c.check(regs());
  }
}

TEST_F(GSRegisterWrites, Tex2ReplacesOnlyTheClutFieldsAndBothLoadTheClut) {
  // TEXCLUT goes first because its value is handed to the backend together with each CLUT load.
  write(0x1C, 0x2A);
  write(0x07, 0x1234 | (0x10ull << 14) | (0x8ull << 26) | (0x7ull << 30) | (1ull << 34) | (2ull << 35));
  // The low bits are set where TEX0 keeps tbp0, and TEX2 must ignore them, so tbp0 stays 0x1234.
  // Only psm, cbp, cpsm and cld are expected to change.
  write(0x17, 0x3FFFull | (0x14ull << 20) | (0x99ull << 37) | (0x2ull << 51) | (1ull << 61));
  const GSTex0& tex0 = regs().contexts[1].tex0;
  EXPECT_EQ(tex0.tbp0, 0x1234u);
  EXPECT_EQ(tex0.tbw, 0x10);
  EXPECT_EQ(tex0.tw, 8);
  EXPECT_EQ(tex0.th, 7);
  EXPECT_EQ(tex0.tcc, 1);
  EXPECT_EQ(tex0.tfx, 2);
  EXPECT_EQ(tex0.psm, 0x14);
  EXPECT_EQ(tex0.cbp, 0x99u);
  EXPECT_EQ(tex0.cpsm, 2);
  EXPECT_EQ(tex0.cld, 1);
  ASSERT_EQ(backend->clutTex0.size(), 2u);
  // The second load must see the merged register: cbp from TEX2 next to tbp0 from the earlier TEX0
  // write.
  EXPECT_EQ(backend->clutTex0[1].cbp, 0x99u);
  EXPECT_EQ(backend->clutTex0[1].tbp0, 0x1234u);
  EXPECT_EQ(backend->clutTexclut[1].cbw, 0x2A);
}

TEST_F(GSRegisterWrites, QOfZeroOrNaNReadsAsOne) {
  const float cases[] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN()};
  for (float q : cases) {
    // Setting 0.5 first, and 0.25 on the packed path, ensures that the 1.0 read afterwards comes
    // from the write under test and is not left from an earlier one.
    write(0x01, floatBits(0.5f) << 32);
    ASSERT_EQ(regs().q, 0.5f);
    write(0x01, floatBits(q) << 32);
    EXPECT_EQ(regs().q, 1.0f) << q;
    gs.writePackedRegister(2, 0, floatBits(0.25f));
    ASSERT_EQ(regs().q, 0.25f);
    gs.writePackedRegister(2, 0, floatBits(q));
    EXPECT_EQ(regs().q, 1.0f) << q;
  }
}

TEST_F(GSRegisterWrites, PackedRgbaqTakesOneByteFromEachWordAndKeepsQ) {
  write(0x01, (floatBits(0.5f) << 32) | 0x01020304);
  // Each 32-bit word carries one channel in its low byte and the bits above are dropped, so
  // 0x1FF11 gives 0x11. The quadword holds no Q, so the 0.5 written before has to survive.
  gs.writePackedRegister(1, (uint64_t{0x1FF22} << 32) | 0x1FF11, (uint64_t{0x1FF44} << 32) | 0x1FF33);
  EXPECT_EQ(regs().r, 0x11);
  EXPECT_EQ(regs().g, 0x22);
  EXPECT_EQ(regs().b, 0x33);
  EXPECT_EQ(regs().a, 0x44);
  EXPECT_EQ(regs().q, 0.5f);
}

TEST_F(GSRegisterWrites, PrimModeControlChoosesWhereTheAttributesComeFrom) {
  const uint64_t primAttributes = primWord(3, kTme | kFst);
  const uint64_t prmodeAttributes = primWord(6, kAbe | kCtxt);
  // With PRMODECONT at 0 the attributes come from PRMODE, so the later PRIM write changes the type
  // to 3 but does not turn texturing on.
  write(0x1A, 0);
  write(0x1B, prmodeAttributes);
  write(0x00, primAttributes);
  EXPECT_EQ(regs().active.type, 3) << "the type always comes from PRIM";
  EXPECT_EQ(regs().active.abe, 1);
  EXPECT_EQ(regs().active.ctxt, 1);
  EXPECT_EQ(regs().active.tme, 0);
  EXPECT_EQ(regs().prmode.type, 6);

  // Changing PRMODECONT must recompute the active attributes at once from the stored PRIM value,
  // as no further PRIM write follows.
  write(0x1A, 1);
  EXPECT_EQ(regs().active.type, 3);
  EXPECT_EQ(regs().active.tme, 1);
  EXPECT_EQ(regs().active.fst, 1);
  EXPECT_EQ(regs().active.abe, 0);
  EXPECT_EQ(regs().active.ctxt, 0);

  write(0x1B, prmodeAttributes);
  EXPECT_EQ(regs().active.tme, 1) << "PRMODE is ignored while AC is 1";
  write(0x1A, 0);
  EXPECT_EQ(regs().active.abe, 1);
  EXPECT_EQ(regs().active.type, 3);
}

// The reg field is a register address when packed is false and a packed descriptor number
// otherwise. The expected depth is a double because a float cannot hold 4294967295.
struct ZCase {
  const char* name;
  bool packed;
  uint8_t reg;
  uint32_t z;
  double expected;
};

TEST_F(GSRegisterWrites, ZIsExactOnTheRegisterPathAndSinglePrecisionWhenPacked) {
  // The packed path rounds to a 24-bit significand: 0xFFFFFFFF becomes 2^32, and 2^24 + 1 falls
  // back to 2^24. The 24-bit depth of XYZF2 fits exactly, so it is the same on both paths.
  const ZCase cases[] = {
      {"XYZF2 through A+D", false, 0x04, 0xFFFFFF, 16777215.0},
      {"XYZ2 through A+D", false, 0x05, 0xFFFFFFFF, 4294967295.0},
      {"XYZ2 packed", true, 5, 0xFFFFFFFF, 4294967296.0},
      {"XYZ2 packed, 2^24 + 1", true, 5, 0x1000001, 16777216.0},
      {"XYZF2 packed", true, 4, 0xFFFFFF, 16777215.0},
  };
  for (const ZCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The backend collects primitives across writes, so it is emptied for each case to keep the
    // count below at one.
    backend->clear();
    write(0x00, primWord(0));
    if (c.packed) {
      // Packed XYZF2 holds Z from bit 4 of the upper half, while packed XYZ2 holds it from bit 0.
      const uint64_t high = c.reg == 4 ? uint64_t{c.z} << 4 : c.z;
      gs.writePackedRegister(c.reg, 0, high);
    } else {
      write(c.reg, c.reg == 0x04 ? xyzf2(0, 0, c.z, 0) : xyz2(0, 0, c.z));
    }
    ASSERT_EQ(backend->primitives.size(), 1u);
    EXPECT_EQ(backend->primitives[0].vertices[0].z, c.expected);
  }
}

TEST_F(GSRegisterWrites, VertexFogComesFromXyzfDataOrTheFogRegister) {
  write(0x00, primWord(0));
  write(0x0A, uint64_t{0x55} << 56);
  write(0x04, xyzf2(0, 0, 0, 0x77));
  // XYZ2 carries no fog, so this vertex takes 0x55 from the FOG register; the 0x77 of the XYZF2
  // write before it must not have replaced that value.
  write(0x05, xyz2(0, 0, 0));
  gs.writePackedRegister(4, 0, uint64_t{0x99} << 36);
  // Descriptor 10 sets the fog without emitting a vertex, and the XYZ2 that follows picks up 0x11.
  gs.writePackedRegister(10, 0, uint64_t{0x11} << 36);
  gs.writePackedRegister(5, 0, 0);
  ASSERT_EQ(backend->primitives.size(), 4u);
  EXPECT_EQ(backend->primitives[0].vertices[0].fog, 0x77);
  EXPECT_EQ(backend->primitives[1].vertices[0].fog, 0x55);
  EXPECT_EQ(backend->primitives[2].vertices[0].fog, 0x99);
  EXPECT_EQ(backend->primitives[3].vertices[0].fog, 0x11);
}

TEST_F(GSRegisterWrites, TransferAndTextureRegistersReachTheBackend) {
  write(0x50, uint64_t{0x40} << 32);
  write(0x52, (uint64_t{8} << 32) | 16);
  write(0x53, 0x4);  // only bits 0-1 are the direction
  // The bytes leave the 64-bit value lowest first, so the backend receives 1 to 8 in order.
  write(0x54, 0x0807060504030201ull);
  write(0x3F, 0);
  // The writes that describe the transfer cause no backend call by themselves; it begins at the
  // direction write, which therefore comes after them.
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"beginTransfer", "writeTransfer", "textureFlush"}));
  ASSERT_EQ(backend->transfers.size(), 1u);
  EXPECT_EQ(backend->transfers[0].dbp, 0x40u);
  EXPECT_EQ(backend->transfers[0].rrw, 16);
  EXPECT_EQ(backend->transfers[0].rrh, 8);
  EXPECT_EQ(backend->transfers[0].trxdir, 0u);
  EXPECT_EQ(backend->transferData[0], (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(GSRegisterWrites, PrivilegedWritesNeedTheBlockAndSignalFinishSetCsr) {
  // No privileged block is attached yet, so these writes have nowhere to land and must do nothing,
  // apart from FINISH, which still flushes and synchronizes.
  write(0x59, 1);
  write(0x60, 0xFFFFFFFF'FFFFFFFFull);
  write(0x61, 0);
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"flush", "synchronize"})) << "FINISH works without the block";

  GSPrivilegedRegs privileged{};
  privileged.siglblid = 0x0000AAAA'0000F0F0ull;
  // The test draws and transfers nothing, so a token amount of memory is enough.
  std::vector<uint8_t> vram(64);
  gs.initialize(vram.data(), static_cast<uint32_t>(vram.size()), &privileged);
  write(0x59, 0x11);
  write(0x5A, 0x22);
  write(0x5B, 0x33);
  write(0x5C, 0x44);
  write(0x5F, 0x55);
  EXPECT_EQ(privileged.dispfb1, 0x11u);
  EXPECT_EQ(privileged.display1, 0x22u);
  EXPECT_EQ(privileged.dispfb2, 0x33u);
  EXPECT_EQ(privileged.display2, 0x44u);
  EXPECT_EQ(privileged.bgcolor, 0x55u);

  write(0x60, 0x00000000'FFFFFFFFull);  // mask 0: SIGID stays
  EXPECT_EQ(privileged.siglblid, 0x0000AAAA'0000F0F0ull);
  EXPECT_EQ(privileged.csr, 1u);
  // The upper word is a mask that picks which bits of the lower word replace the old ID: mask 0xFF
  // with value 0x12 turns 0xF0F0 into 0xF012. Register 0x62 does the same to the upper half of
  // siglblid, where mask 0xFF00 turns 0xAAAA into 0x12AA.
  write(0x60, 0x000000FF'00000012ull);
  EXPECT_EQ(privileged.siglblid, 0x0000AAAA'0000F012ull);
  write(0x62, 0x0000FF00'00001234ull);
  EXPECT_EQ(privileged.siglblid, 0x000012AA'0000F012ull);
  backend->clear();
  write(0x61, 0);
  // Bit 0 is still set from the SIGNAL writes and FINISH adds bit 1, giving 3.
  EXPECT_EQ(privileged.csr, 3u);
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"flush", "synchronize"}));
  EXPECT_EQ(backend->syncReasons, (std::vector<GSSyncReason>{GSSyncReason::Finish}));
}

TEST_F(GSRegisterWrites, UnknownIdsChangeNoRegister) {
  // A known value in FRAME_1 makes a stray write visible, since the unknown IDs below carry all
  // ones. The empty call list also rules out a flush or transfer started by them.
  write(0x4C, 0x77);
  for (uint8_t id : {0x0B, 0x5D, 0x63, 0xFF}) {
    write(id, ~uint64_t{0});
  }
  EXPECT_EQ(regs().contexts[0].frame.fbp, 0x77u);
  EXPECT_EQ(regs().r, 0x80);
  EXPECT_TRUE(backend->calls.empty());
}

}  // namespace
