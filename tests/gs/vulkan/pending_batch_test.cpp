/*
 * Checks how draws are collected before submission: emitDrawRecord appends a draw's vertices to
 * the batch and either extends the last record or starts a new one. The fixture holds one record
 * template and one draw state, which the tests change between emissions to see what prevents a
 * merge and what pipeline state and push constants result. Batch contents add up across calls, so
 * a test that expects its record at index 0 resets the batch first. The last test stands apart and
 * checks the role flags worked out from a pass's inputs.
 */
#include <gtest/gtest.h>

#include "gs/gs_local_memory.h"
#include "tests/gs/vulkan/vulkan_backend_fixture.h"

namespace {

class PendingBatchTest : public VulkanBackendTest {
 protected:
  PendingBatchTest() {
    hideVulkanDrivers();
    backend = makeBackend();
    recordTemplate.page = 5;
    recordTemplate.fbw = 10;
    recordTemplate.rows = 100;
    state.context.frame.fbw = 10;
    state.context.alpha = 0x44;  // Cs C + Cd (1 - C)
    state.prim.abe = 1;
  }

  // Passes pointers to the fixture's own template and state, so a change made between two calls
  // affects the next emission. Each call adds the same six vertices.
  EmittedPasses emit(const DrawPassMasks& pass = {}, bool readsOwnTarget = false) {
    DrawPassSource source;
    source.recordTemplate = &recordTemplate;
    source.state = &state;
    source.vertices = vertices;
    source.readsOwnTarget = readsOwnTarget;
    EmittedPasses emitted;
    backend->impl()->emitDrawRecord(source, pass, emitted);
    return emitted;
  }

  PendingBatch& batch() { return backend->impl()->batch; }

  std::unique_ptr<GSVulkanBackend> backend;
  DrawRecord recordTemplate;
  GSDrawState state;
  std::vector<DrawVertex> vertices = std::vector<DrawVertex>(6);
};

TEST_F(PendingBatchTest, EqualPassesMergeAndADestinationCopyNeverDoes) {
  EXPECT_EQ(emit().recordIndex[0], 0u);
  EXPECT_EQ(emit().recordIndex[0], 0u);
  ASSERT_EQ(batch().records.size(), 1u);
  EXPECT_EQ(batch().records[0].vertexCount, 12u);
  EXPECT_EQ(batch().vertices.size(), 12u);
  EXPECT_TRUE(testPageRange(batch().drawPages, 5, 6));
  EXPECT_EQ(batch().pageGeneration[5], backend->impl()->batchGeneration);

  emit({}, true);
  EXPECT_EQ(batch().records.size(), 2u) << "a pass reading its own target starts a record";
  recordTemplate.push.fixedFactor = 0.5f;
  emit();
  EXPECT_EQ(batch().records.size(), 3u) << "other push constants";

  // A colour write mask works on whole channels, so masking four bits of one needs the shader to
  // read a copy of the destination. Two such draws can't share a record, as the second would blend
  // with a copy that lacks the first.
  state.context.frame.fbmsk = 0x0000000Fu;  // part of a byte: blended in the shader
  const EmittedPasses copied = emit();
  EXPECT_TRUE(copied.needsTargetCopy);
  emit();
  ASSERT_EQ(batch().records.size(), 5u);
  EXPECT_EQ(batch().records[3].needsTargetCopy, 1);
  // Five draws of six vertices came before this one, so it starts at 5 x 6 = 30.
  EXPECT_EQ(batch().records[4].firstVertex, 30u);

  backend->impl()->resetBatchState();
  EXPECT_TRUE(batch().records.empty());
  EXPECT_TRUE(batch().vertices.empty());
  EXPECT_FALSE(batch().drawPages.any());
}

TEST_F(PendingBatchTest, PassesCarryTheirDepthStateAndAlphaTest) {
  struct Row {
    const char* name;
    uint8_t depthTestMode;
    uint8_t zmsk;
    bool depthWritesOff;
    uint8_t test, write, compare;
  };
  // Vulkan writes depth only while the depth test is enabled, so ALWAYS without ZMSK keeps the
  // test on just to write. With ZMSK it neither rejects nor writes anything, and the test is
  // turned off. GREATER still has to test when its pass writes no depth.
  const Row rows[] = {{"ALWAYS without ZMSK", 1, 0, false, 1, 1, VK_COMPARE_OP_ALWAYS},
                      {"ALWAYS with ZMSK", 1, 1, false, 0, 0, VK_COMPARE_OP_ALWAYS},
                      {"GEQUAL", 2, 0, false, 1, 1, VK_COMPARE_OP_GREATER_OR_EQUAL},
                      {"GREATER, the pass writes no depth", 3, 0, true, 1, 0, VK_COMPARE_OP_GREATER},
                      {"NEVER", 0, 0, false, 1, 1, VK_COMPARE_OP_NEVER}};
  for (const Row& row : rows) {
    backend->impl()->resetBatchState();
    state.context.zbuf.zmsk = row.zmsk;
    DrawPassSource source;
    source.recordTemplate = &recordTemplate;
    source.state = &state;
    source.vertices = vertices;
    source.depthTestMode = row.depthTestMode;
    DrawPassMasks pass;
    pass.depthWritesOff = row.depthWritesOff;
    EmittedPasses emitted;
    backend->impl()->emitDrawRecord(source, pass, emitted);
    ASSERT_EQ(batch().records.size(), 1u) << row.name;
    const PipelineState& pipeline = batch().records[0].pipeline;
    EXPECT_EQ(pipeline.depthTest, row.test) << row.name;
    EXPECT_EQ(pipeline.depthWrite, row.write) << row.name;
    EXPECT_EQ(pipeline.depthCompare, row.compare) << row.name;
  }

  backend->impl()->resetBatchState();
  state.context.test = uint64_t{0x40} << 4;  // AREF
  DrawPassMasks alphaTest;
  alphaTest.alphaTestEnabled = true;
  alphaTest.alphaTestOp = 5;
  emit(alphaTest);
  const DrawRecord& record = batch().records.at(0);
  EXPECT_NE(record.push.flags & draw_flags::AlphaTest, 0u);
  // The comparison, 5, is in the low byte and AREF, 0x40, in the next, with the blend selection
  // above them; the whole word is 0x544005.
  EXPECT_EQ(record.push.alphaBlendWord, (0u | 1u << 2 | 1u << 4) << 16 | 1u << 22 | 0x40u << 8 | 5u);

  backend->impl()->resetBatchState();
  state.context.zbuf.zmsk = 1;
  DrawPassMasks nothing;
  nothing.colorWritesOff = true;
  EXPECT_EQ(emit(nothing).count, 0u);
  EXPECT_TRUE(batch().records.empty()) << "no colour and no depth written";
}

TEST(DepthGuideRoleTest, RolesFromWhatAPassDraws) {
  // An untextured quad that writes all channels over most of the target replaces the picture,
  // which gives Reset. The roles are flags: writing depth with ALWAYS adds Start, and a texture
  // takes Reset away but leaves Start.
  GuideRoleInputs overwrite;
  overwrite.colorWriteMask = 0xF;
  overwrite.coversThreeQuarters = true;
  overwrite.quad = true;
  overwrite.vertexCount = 6;
  EXPECT_EQ(depthGuideRoleOf(overwrite), guide_role::Reset);
  GuideRoleInputs resetting = overwrite;
  resetting.depthTest = true;
  resetting.depthWrite = true;
  resetting.depthCompare = VK_COMPARE_OP_ALWAYS;
  EXPECT_EQ(depthGuideRoleOf(resetting), guide_role::Reset | guide_role::Start);
  resetting.textured = true;
  EXPECT_EQ(depthGuideRoleOf(resetting), guide_role::Start);
  GuideRoleInputs tested = resetting;
  // Comparing with existing depth instead of replacing it turns the same pass from Start into
  // Owner.
  tested.depthCompare = VK_COMPARE_OP_GREATER_OR_EQUAL;
  EXPECT_EQ(depthGuideRoleOf(tested), guide_role::Owner);
  GuideRoleInputs small;
  small.colorWriteMask = 0xF;
  small.textured = true;
  EXPECT_EQ(depthGuideRoleOf(small), guide_role::MaskEntry);
  // 0x8 is the alpha channel alone, so the pass changes no visible colour and gets no role.
  small.colorWriteMask = 0x8;
  EXPECT_EQ(depthGuideRoleOf(small), 0);
}

}  // namespace
