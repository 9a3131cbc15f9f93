/*
 * Turns queued GS vertices into primitives for the backend. vertexKick counts the vertex just
 * queued, waits until the active type has enough, hands the primitive and its draw state to the
 * backend, and leaves in the queue the vertices that the next strip or fan primitive shares. The
 * draw state is rebuilt from the registers when the GS object or the state generation differs from
 * the last kick, so a register change that affects drawing has to move the generation on. Large
 * blended sprites also leave a note in regs_.preferred of the buffer they read.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "gs/gs.h"
#include "gs/gs_fields.h"
#include "gs/gs_state_generation.h"

namespace {

constexpr uint8_t kSpriteType = 6;
constexpr uint8_t kReservedType = 7;
// Vertices a primitive of each type needs before it draws.
constexpr int32_t kVerticesNeeded[8] = {1, 2, 2, 3, 3, 3, 2, 0};

// The draw state of the last kick on this thread; valid while its owner and
// the state generation are unchanged.
struct DrawStateCache {
  const GS* owner = nullptr;
  uint64_t generation = 0;
  GSPrimitive primitive;
};

thread_local DrawStateCache drawStateCache;

// The exponent is held at 10: 9 gives 512, while 10 and anything above give 1024.
uint16_t textureSize(uint8_t log2Size) { return static_cast<uint16_t>(1u << std::min<uint32_t>(log2Size, 10)); }

// Bit 5 set is enough by itself; otherwise the field at bit 6 decides, where 1 and 4 to 7 count as
// bilinear and 0, 2 and 3 do not.
bool usesBilinear(uint64_t tex1) {
  const uint64_t minFilter = gsField(tex1, 6, 3);
  return gsField(tex1, 5, 1) != 0 || minFilter == 1 || (minFilter & 4) != 0;
}

struct AxisSpan {
  int64_t lo = 0;
  int64_t last = 0;
};

// The offset is in sixteenths of a pixel. Corners 1792 and 2432 with offset 28672 give 0 and 640;
// the far edge is exclusive, so last is 639.
AxisSpan spriteSpan(float first, float second, uint16_t offset) {
  const int64_t origin = offset / 16;
  const int64_t a = static_cast<int64_t>(std::trunc(first)) - origin;
  const int64_t b = static_cast<int64_t>(std::trunc(second)) - origin;
  const int64_t lo = std::min(a, b);
  const int64_t hi = std::max(a, b);
  return {lo, hi - lo >= 2 ? hi - 1 : lo};
}

// A textured, blended, ST-addressed sprite of context 1 drawn as Cs*FIX + Cd.
bool isDisplayBlendSprite(const GSDrawState& state) {
  const GSPrimAttributes& prim = state.prim;
  // FST must be 1, which selects UV coordinates on the GS; the 0x64 below selects (Cs - Cd) * FIX
  // + Cd.
  if (prim.tme != 1 || prim.abe != 1 || prim.fst != 1 || prim.ctxt != 1) {
    return false;
  }
  const GSContext& context = state.context;
  const uint64_t fix = gsField(context.alpha, 32, 8);
  return context.tex0.tbp0 != context.frame.fbp && gsField(context.alpha, 0, 8) == 0x64 &&
         (fix == 0x60 || fix == 0x80);
}

}  // namespace

void GS::makeDrawState(GSDrawState& state) const {
  state.context = regs_.contexts[regs_.active.ctxt != 0 ? 1 : 0];
  state.prim = regs_.active;
  state.texa = regs_.texa;
  state.texclut = regs_.texclut;
  state.pabe = regs_.pabe;
  state.scanmsk = regs_.scanmsk;
  state.dimx = regs_.dimx;
  state.dthe = regs_.dthe;
  state.colclamp = regs_.colclamp;
  state.fogcol = regs_.fogcol;
  state.texWidth = textureSize(state.context.tex0.tw);
  state.texHeight = textureSize(state.context.tex0.th);
  state.bilinear = usesBilinear(state.context.tex1) ? 1 : 0;
}

void GS::advanceQueue(uint8_t type) {
  GSVertex* queue = regs_.queue;
  switch (type) {
    case 2:
      queue[0] = queue[1];
      regs_.queuedVertexCount = 1;
      break;
    case 4:
      queue[0] = queue[1];
      queue[1] = queue[2];
      regs_.queuedVertexCount = 2;
      break;
    case 5:
      // A fan shares its first vertex, so slot 0 stays and the newest vertex moves to slot 1.
      queue[1] = queue[2];
      regs_.queuedVertexCount = 2;
      break;
    default:
      regs_.queuedVertexCount = 0;
      break;
  }
}

void GS::countQueuedVertex() {
  // With the reserved type nothing consumes the queue; wrap the count by a
  // multiple of 6 before it overflows so the slot sequence carries on.
  if (regs_.queuedVertexCount == std::numeric_limits<int32_t>::max()) {
    // 2147483647 drops to 7, which has the same remainder by 6, and the increment below makes it
    // 8.
    regs_.queuedVertexCount -= 6 * (std::numeric_limits<int32_t>::max() / 6 - 1);
  }
  ++regs_.queuedVertexCount;
  ++regs_.kicksSincePrim;
}

void GS::vertexKick(bool drawing) {
  countQueuedVertex();
  const uint8_t type = regs_.active.type;
  if (type == kReservedType) {
    return;
  }
  const int32_t needed = kVerticesNeeded[type];
  if (regs_.queuedVertexCount < needed) {
    return;
  }
  // A kick without drawing skips this block but still advances the queue, so strips and fans stay
  // in step.
  if (drawing && backend_) {
    DrawStateCache& cache = drawStateCache;
    const uint64_t generation = currentGSStateGeneration();
    // The cache belongs to the thread, so two GS objects kicked on one thread would otherwise draw
    // with each other's state.
    if (cache.owner != this || cache.generation != generation) {
      makeDrawState(cache.primitive.drawState);
      cache.owner = this;
      cache.generation = generation;
    }
    GSPrimitive& primitive = cache.primitive;
    primitive.vertexCount = static_cast<uint8_t>(needed);
    std::copy_n(regs_.queue, needed, primitive.vertices);
    if (regs_.preferred.valid != 0 || type == kSpriteType) {
      trackPreferredSource(primitive);
    }
    backend_->drawPrimitive(primitive);
    recordDrawHistory(needed);
  }
  advanceQueue(type);
}

void GS::trackPreferredSource(const GSPrimitive& primitive) {
  const GSDrawState& state = primitive.drawState;
  const GSContext& context = state.context;
  // Drawing into the sprite's destination makes the note stale; a matching sprite sets it again
  // below.
  if (regs_.preferred.valid != 0 && regs_.preferred.destFbp == context.frame.fbp) {
    regs_.preferred.valid = 0;
  }
  if (state.prim.type != kSpriteType || primitive.vertexCount < 2 || !isDisplayBlendSprite(state)) {
    return;
  }
  const GSVertex& first = primitive.vertices[0];
  const GSVertex& second = primitive.vertices[1];
  const AxisSpan x = spriteSpan(first.x, second.x, context.xyoffset.ofx);
  const AxisSpan y = spriteSpan(first.y, second.y, context.xyoffset.ofy);
  // The sprite must reach from the origin or before it to at least pixel 639 across and 447 down.
  if (x.lo > 0 || y.lo > 0 || x.last < 639 || y.last < 447) {
    return;
  }
  regs_.preferred.frame = GSFrame{context.tex0.tbp0, context.tex0.tbw, context.tex0.psm, 0};
  regs_.preferred.destFbp = context.frame.fbp;
  regs_.preferred.valid = 1;
}
