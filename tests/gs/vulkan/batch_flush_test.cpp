// How translated primitives become commands: merged draws, a render pass per
// change of target, snapshots for self-sampling, the batch limits, the held
// triangle; and the drawing slots around them.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gs/gs_cpu_backend.h"
#include "tests/gs/vulkan/draw_path_fixture.h"
#include "tests/gs/vulkan/vulkan_call_counter.h"

namespace {

// Red is in the low byte and alpha in the high byte, where 0x80 stands for 1.0.
constexpr uint32_t kRed = 0x800000FFu;
constexpr uint32_t kGreen = 0x8000FF00u;
constexpr uint32_t kBlue = 0x80FF0000u;

TEST_F(DrawPathTest, EqualStateSpritesShareOneDrawCall) {
  GSVulkanBackend::Impl& impl = start();
  VulkanCallCounter counter(impl.device.vk);
  const GSDrawState state = drawState();
  // Lays 1 by 1 sprites on a grid with a step of 2, 32 to a row, so none overlap and the gaps show
  // whether a sprite grew. Sprite 103 is row 3, column 7, and lands at (14, 6) with 103 in its low
  // byte.
  for (uint32_t i = 0; i < 1000; ++i) {
    const float x = static_cast<float>(i % 32) * 2.0f;
    const float y = static_cast<float>(i / 32) * 2.0f;
    backend->drawPrimitive(sprite(state, x, y, x + 1, y + 1, 0x80000000u | (i & 0xFF)));
  }
  EXPECT_EQ(impl.batch.records.size(), 1u);
  backend->flush();
  EXPECT_EQ(counter.draws, 1u);
  // A sprite becomes two triangles, so 1000 sprites make 6000 vertices.
  EXPECT_EQ(counter.drawnVertices, 6000u);
  EXPECT_EQ(counter.renderPasses, 1u);
  EXPECT_EQ(pixel(0, 0), 0x80000000u);
  EXPECT_EQ(pixel(2 * 7, 2 * 3), 0x80000000u | (3 * 32 + 7));
  EXPECT_EQ(pixel(1, 1), 0u);
}

// Draws go back and forth between FBP 0 and 10. Submission order is kept rather than grouped by
// target, which gives four passes, and each one has to load the earlier contents or the first
// sprite in a target would be lost at the second visit.
TEST_F(DrawPathTest, AlternatingTargetsOpenAPassPerSwitchAndKeepWhatEachDrew) {
  GSVulkanBackend::Impl& impl = start();
  VulkanCallCounter counter(impl.device.vk);
  const GSDrawState first = drawState(0);
  const GSDrawState second = drawState(10);
  backend->drawPrimitive(sprite(first, 0, 0, 8, 8, kRed));
  backend->drawPrimitive(sprite(second, 0, 0, 8, 8, kGreen));
  backend->drawPrimitive(sprite(first, 8, 8, 16, 16, kBlue));
  backend->drawPrimitive(sprite(second, 8, 8, 16, 16, kBlue));
  backend->flush();
  EXPECT_EQ(counter.renderPasses, 4u);
  EXPECT_EQ(counter.draws, 4u);
  for (const VkRenderPass pass : counter.passesBegun) EXPECT_EQ(pass, impl.loadRenderPass[0]);
  EXPECT_EQ(pixel(3, 3, 0), kRed) << "the second visit loads what the first drew";
  EXPECT_EQ(pixel(12, 12, 0), kBlue);
  EXPECT_EQ(pixel(3, 3, 10), kGreen);
  EXPECT_EQ(pixel(12, 12, 10), kBlue);
}

TEST_F(DrawPathTest, ARecordSamplingItsOwnTargetSplitsTheRunAndReadsASnapshot) {
  GSVulkanBackend::Impl& impl = start();
  VulkanCallCounter counter(impl.device.vk);
  const GSDrawState plain = drawState();
  GSDrawState textured = plain;
  textured.prim.tme = 1;
  textured.prim.fst = 1;
  // The texture has the base, width and format of the frame, and TW and TH of 6 make it 64 by 64.
  textured.context.tex0 = {0, 1, gs_psm::CT32, 6, 6, 1, 1};  // the frame itself, DECAL
  // CLAMP in both directions.
  textured.context.clamp = 1 | (1 << 2);
  textured.texWidth = 64;
  textured.texHeight = 64;
  backend->drawPrimitive(sprite(plain, 0, 0, 8, 8, kRed));
  GSPrimitive copy = sprite(textured, 16, 16, 24, 24, 0x80808080u);
  // With FST set, UV counts sixteenths of a texel, so 8 * 16 spans 8 texels over a sprite 8 pixels
  // wide: a one to one copy of the red square.
  copy.vertices[1].u = 8 * 16;
  copy.vertices[1].v = 8 * 16;
  backend->drawPrimitive(copy);
  backend->drawPrimitive(sprite(plain, 40, 40, 48, 48, kGreen));
  ASSERT_EQ(impl.batch.records.size(), 3u);
  // Marks the record that cannot read the attachment while drawing to it; it needs a copy made
  // after the first sprite has been drawn.
  EXPECT_EQ(impl.batch.records[1].textureIsTarget, 1);
  backend->flush();
  EXPECT_EQ(counter.draws, 3u);
  EXPECT_EQ(counter.imageCopies, 1u) << "one snapshot";
  EXPECT_EQ(pixel(16, 16), kRed);
  EXPECT_EQ(pixel(23, 23), kRed);
  EXPECT_EQ(pixel(44, 44), kGreen);
}

TEST_F(DrawPathTest, TheBatchFlushesAt8192RecordsAnd262144Vertices) {
  GSVulkanBackend::Impl& impl = start();
  VulkanCallCounter counter(impl.device.vk);
  GSDrawState unmasked = drawState();
  GSDrawState alphaMasked = unmasked;
  alphaMasked.context.frame.fbmsk = 0xFF000000u;  // another pipeline: no merge
  // Switching state on every sprite prevents merging, so records and sprites count alike. The last
  // one here has i = 8190 and is unmasked, so the masked sprite after the loop also gets its own
  // record and reaches 8192, which flushes inside `drawPrimitive`.
  for (uint32_t i = 0; i < 8191; ++i) {
    backend->drawPrimitive(sprite(i % 2 == 0 ? unmasked : alphaMasked, 0, 0, 1, 1, kRed));
  }
  EXPECT_EQ(impl.batch.records.size(), 8191u);
  backend->drawPrimitive(sprite(alphaMasked, 0, 0, 1, 1, kRed));
  EXPECT_TRUE(impl.batch.records.empty());
  EXPECT_EQ(counter.draws, 8192u);

  // 43690 sprites of 6 vertices make 262140. The next sprite brings the total to 262146, past the
  // limit, and flushes. As the state never changes, the whole batch adds a single draw call.
  for (uint32_t i = 0; i < 43690; ++i) backend->drawPrimitive(sprite(unmasked, 5, 5, 6, 6, kGreen));
  EXPECT_EQ(impl.batch.vertices.size(), 262140u);
  backend->drawPrimitive(sprite(unmasked, 5, 5, 6, 6, kGreen));
  EXPECT_TRUE(impl.batch.vertices.empty());
  EXPECT_EQ(counter.draws, 8193u);
  backend->drawPrimitive(sprite(unmasked, 7, 7, 8, 8, kBlue));
  EXPECT_EQ(impl.drawSetup.valid, 1) << "a new batch starts on the full road";
  EXPECT_EQ(pixel(7, 7), kBlue);
}

TEST_F(DrawPathTest, AnEmptyFlushRecordsNothingAndAHeldTriangleIsDrawnAlone) {
  GSVulkanBackend::Impl& impl = start();
  VulkanCallCounter counter(impl.device.vk);
  // Nothing has been drawn yet, so this must return without opening a command buffer or a render
  // pass.
  backend->flush();
  EXPECT_EQ(counter.renderPasses, 0u);
  EXPECT_EQ(impl.currentSlot().recording, 0) << "no command buffer begun";

  const GSDrawState state = drawState(0, 3);
  // Covers the upper left half of the 64 by 64 frame, cut along the diagonal from (64, 0) to (0,
  // 64). Held triangles are kept outside the batch, so a flush has to deal with them as well as
  // with the records.
  backend->drawPrimitive(triangle(state, vertex(0, 0, kRed), vertex(64, 0, kRed), vertex(0, 64, kRed)));
  EXPECT_EQ(impl.pendingTriangle.held, 1) << "half of a fresh frame waits for its partner";
  EXPECT_TRUE(impl.batch.records.empty());
  backend->flush();
  EXPECT_EQ(impl.pendingTriangle.held, 0);
  EXPECT_EQ(counter.draws, 1u);
  EXPECT_EQ(pixel(5, 5), kRed);
  // Lies beyond the diagonal, so the missing half was not filled in.
  EXPECT_EQ(pixel(60, 60), 0u);
}

TEST_F(DrawPathTest, PrimitivesThatCannotDrawLeaveTheBatchEmpty) {
  GSVulkanBackend::Impl& impl = start();
  const auto with = [](auto change) {
    GSDrawState state = drawState();
    change(state);
    return state;
  };
  struct Case {
    const char* name;
    GSPrimitive primitive;
  };
  // The TEST value 1 << 16 sets ZTE and leaves ZTST at 0, NEVER; the value 1 sets ATE and leaves
  // ATST at NEVER and AFAIL at KEEP.
  const Case cases[] = {
      {"FBW 0", sprite(with([](GSDrawState& s) { s.context.frame.fbw = 0; }), 0, 0, 8, 8, kRed)},
      {"SCAX1 below SCAX0", sprite(with([](GSDrawState& s) { s.context.scissor = {10, 5, 0, 63}; }), 0, 0, 8, 8, kRed)},
      {"ZTST NEVER", sprite(with([](GSDrawState& s) { s.context.test = uint64_t{1} << 16; }), 0, 0, 8, 8, kRed)},
      {"ATST NEVER with KEEP", sprite(with([](GSDrawState& s) { s.context.test = 1; }), 0, 0, 8, 8, kRed)},
      {"outside the scissor", sprite(drawState(), 70, 0, 80, 8, kRed)},
      {"a triangle of two vertices", sprite(drawState(0, 3), 0, 0, 8, 8, kRed)},
  };
  for (const Case& c : cases) {
    backend->drawPrimitive(c.primitive);
    EXPECT_TRUE(impl.batch.records.empty()) << c.name;
    // The primitive has to be rejected before a render target is looked up or created, not merely
    // before it is recorded.
    EXPECT_TRUE(impl.renderTargets.empty()) << c.name;
  }
}

TEST_F(DrawPathTest, TwoHalvesOfTheFrameBecomeOneQuadThatReplacesIt) {
  GSVulkanBackend::Impl& impl = start();
  const GSDrawState state = drawState(0, 3);
  GSDrawState other = state;
  other.context.frame.fbmsk = 0xFF000000u;
  backend->drawPrimitive(triangle(state, vertex(0, 0, kRed), vertex(64, 0, kRed), vertex(0, 64, kRed)));
  // Shares the diagonal of the held triangle and covers the other half with the same state, so the
  // two join into one record of 6 vertices. The colours differ, which does not stop them joining.
  backend->drawPrimitive(triangle(state, vertex(64, 0, kGreen), vertex(64, 64, kGreen), vertex(0, 64, kGreen)));
  ASSERT_EQ(impl.batch.records.size(), 1u);
  EXPECT_EQ(impl.batch.records[0].vertexCount, 6u);
  const RenderTarget* target = impl.findRenderTarget(0, 1, gs_psm::CT32);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->fullInitRows, 64u) << "a full overwrite";
  backend->flush();

  backend->drawPrimitive(triangle(state, vertex(0, 0, kBlue), vertex(64, 0, kBlue), vertex(0, 64, kBlue)));
  // Fits the held half in shape, but its FBMSK differs. Joining the two would draw one of them
  // with the wrong mask, so they stay separate records in their original order.
  backend->drawPrimitive(triangle(other, vertex(64, 0, kGreen), vertex(64, 64, kGreen), vertex(0, 64, kGreen)));
  EXPECT_EQ(impl.batch.records.size(), 2u) << "another state: the held triangle is drawn alone first";
  EXPECT_EQ(pixel(5, 5), kBlue);
  EXPECT_EQ(pixel(60, 60), kGreen);
}

TEST_F(DrawPathTest, FramesFillLikeTheCpuBackend) {
  struct Case {
    const char* name;
    uint8_t psm;
    uint32_t fbmsk;
    uint64_t fba;
    uint32_t rgba;
  };
  const Case cases[] = {
      {"PSMCT32", gs_psm::CT32, 0, 0, 0x80402010u},
      {"PSMCT32 masked, FBA", gs_psm::CT32, 0x00FF00F0u, 1, 0x13579BDFu},
      {"PSMCT24", gs_psm::CT24, 0, 0, 0x11223344u},
      {"PSMCT16 with a mask", gs_psm::CT16, 0x801Fu, 0, 0x7FF8F8F8u},
      {"PSMCT16 alpha cut", gs_psm::CT16, 0, 0, 0x3F8899AAu},
  };
  for (const Case& c : cases) {
    start();
    std::vector<uint8_t> cpuMemory(kGSLocalMemoryBytes, 0x5A);
    // Both memories begin with the same non-zero bytes, so bits kept by a mask and pixels outside
    // the scissor can be compared too.
    std::fill(vram.begin(), vram.end(), 0x5A);
    // The bytes were changed without the backend being told, so the pages are flagged by hand.
    backend->impl()->tracking.pageCpuWritten.fill(1);  // as if written by a transfer
    GSCpuBackend cpu;
    cpu.attachVram(cpuMemory.data(), kGSLocalMemoryBytes);
    GSContext context;
    context.frame = {0, 1, c.psm, c.fbmsk};
    // Smaller than the 64 by 64 area read back, with inclusive bounds: x from 4 to 59 and y from 2
    // to 40. The comparison below therefore also shows that nothing outside it was touched.
    context.scissor = {4, 59, 2, 40};
    context.fba = c.fba;
    EXPECT_TRUE(cpu.fillFrame(context, c.rgba)) << c.name;
    EXPECT_TRUE(backend->fillFrame(context, c.rgba)) << c.name;
    for (uint32_t y = 0; y < 64; ++y) {
      for (uint32_t x = 0; x < 64; ++x) {
        // Stops at the first differing pixel instead of reporting up to 4096 of them.
        ASSERT_EQ(backend->readPixel(c.psm, 0, 1, x, y), cpu.readPixel(c.psm, 0, 1, x, y))
            << c.name << " at " << x << "," << y;
      }
    }
  }
  GSVulkanBackend::Impl& impl = start();
  GSContext context;
  // With every bit masked no pixel can change, so the fill counts as done and returns true. A
  // frame width of 0 below returns false instead, although neither adds a record.
  context.frame = {0, 1, gs_psm::CT32, 0xFFFFFFFFu};
  context.scissor = {0, 63, 0, 63};
  EXPECT_TRUE(backend->fillFrame(context, 0x80FFFFFFu)) << "fully masked: done without drawing";
  EXPECT_TRUE(impl.batch.records.empty());
  context.frame = {0, 0, gs_psm::CT32, 0};
  EXPECT_FALSE(backend->fillFrame(context, 0x80FFFFFFu)) << "FBW 0";
  EXPECT_TRUE(impl.batch.records.empty());
}

TEST_F(DrawPathTest, TextureFlushAfterATransferAdvancesTheMemoryGenerationOnce) {
  GSVulkanBackend::Impl& impl = start();
  const GSDrawState state = drawState(0, 3);
  backend->drawPrimitive(triangle(state, vertex(0, 0, kRed), vertex(64, 0, kRed), vertex(0, 64, kRed)));
  ASSERT_EQ(impl.pendingTriangle.held, 1);
  const uint64_t generation = impl.tracking.memoryGeneration;
  // Sets by hand the flag that stands for a transfer since the last texture flush.
  impl.tracking.transferSinceTexflush = 1;
  backend->textureFlush();
  EXPECT_EQ(impl.tracking.memoryGeneration, generation + 1);
  EXPECT_EQ(impl.tracking.transferSinceTexflush, 0);
  EXPECT_EQ(impl.pendingTriangle.held, 0) << "the held triangle is drawn first";
  backend->textureFlush();
  // The first flush cleared the flag, so a second one with no transfer in between leaves the
  // generation alone.
  EXPECT_EQ(impl.tracking.memoryGeneration, generation + 1);
}

TEST_F(DrawPathTest, TriangleListsAppendInRunsAndFlushAtTheVertexLimit) {
  GSVulkanBackend::Impl& impl = start();
  VulkanCallCounter counter(impl.device.vk);
  const GSDrawState state = drawState(0, 3);
  // A null pointer with a count, and a count of 0, must both return without adding a record or
  // holding a triangle.
  backend->drawTriangleList(state, nullptr, 5);
  std::vector<GSVertex> vertices;
  backend->drawTriangleList(state, vertices.data(), 0);
  EXPECT_TRUE(impl.batch.records.empty());
  EXPECT_EQ(impl.pendingTriangle.held, 0);

  // The fixed seed gives the same triangles on each run. Corners start at 0 to 59 and reach at
  // most 62, which stays inside the 64 by 64 frame.
  std::mt19937 random(7);
  for (uint32_t i = 0; i < 100000; ++i) {
    const float x = static_cast<float>(random() % 60);
    const float y = static_cast<float>(random() % 60);
    for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {3.0f, 0.0f}, {0.0f, 3.0f}}) {
      vertices.push_back(vertex(x + dx, y + dy, 0x80000000u | (i & 0xFFFFFF)));
    }
  }
  backend->drawTriangleList(state, vertices.data(), 100000);
  EXPECT_EQ(impl.batch.records.size(), 1u);
  // The limit of 262144 is not a multiple of 3, so the first batch ends with the triangle that
  // passes it: 87382 triangles, or 262146 vertices. The other 37854 wait in the batch until the
  // flush below.
  EXPECT_EQ(impl.batch.vertices.size(), 300000u - 262146u) << "one batch flushed at the limit";
  backend->flush();
  EXPECT_EQ(counter.draws, 2u);
  // The two draws together account for 100000 triangles, so the split neither lost nor repeated
  // one.
  EXPECT_EQ(counter.drawnVertices, 300000u);
  EXPECT_NE(pixel(vertices.back().x, vertices.back().y), 0u);
}

}  // namespace
