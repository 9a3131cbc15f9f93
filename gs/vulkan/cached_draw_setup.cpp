/*
 * Decides whether two draw states are equal in the fields that batching depends on, by comparing
 * frame, primitive and, when texturing is on, texture fields in turn. A field that starts to
 * affect drawing has to be added to one of these comparisons, or primitives with different state
 * would count as alike.
 */
#include "gs/vulkan/cached_draw_setup.h"

namespace {

bool sameFrame(const GSContext& a, const GSContext& b) {
  return a.frame.fbp == b.frame.fbp && a.frame.fbw == b.frame.fbw && a.frame.psm == b.frame.psm &&
         a.frame.fbmsk == b.frame.fbmsk && a.scissor.scax0 == b.scissor.scax0 && a.scissor.scax1 == b.scissor.scax1 &&
         a.scissor.scay0 == b.scissor.scay0 && a.scissor.scay1 == b.scissor.scay1 && a.zbuf.zbp == b.zbuf.zbp &&
         a.zbuf.psm == b.zbuf.psm && a.zbuf.zmsk == b.zbuf.zmsk && a.xyoffset.ofx == b.xyoffset.ofx &&
         a.xyoffset.ofy == b.xyoffset.ofy && a.test == b.test && a.alpha == b.alpha && a.fba == b.fba;
}

bool samePrim(const GSPrimAttributes& a, const GSPrimAttributes& b) {
  return a.type == b.type && a.iip == b.iip && a.tme == b.tme && a.fge == b.fge && a.abe == b.abe && a.fst == b.fst;
}

// The texture size and filter are compared along with the registers, since they sit in the draw
// state as separate values.
bool sameTexture(const GSDrawState& a, const GSDrawState& b) {
  const GSTex0& x = a.context.tex0;
  const GSTex0& y = b.context.tex0;
  return x.tbp0 == y.tbp0 && x.tbw == y.tbw && x.psm == y.psm && x.tw == y.tw && x.th == y.th && x.tcc == y.tcc &&
         x.tfx == y.tfx && x.cbp == y.cbp && x.cpsm == y.cpsm && x.csm == y.csm && x.csa == y.csa && x.cld == y.cld &&
         a.context.clamp == b.context.clamp && a.texa.ta0 == b.texa.ta0 && a.texa.aem == b.texa.aem &&
         a.texa.ta1 == b.texa.ta1 && a.texclut.cbw == b.texclut.cbw && a.texclut.cou == b.texclut.cou &&
         a.texclut.cov == b.texclut.cov && a.texWidth == b.texWidth && a.texHeight == b.texHeight &&
         a.bilinear == b.bilinear;
}

}  // namespace

bool drawStateMatches(const GSDrawState& a, const GSDrawState& b) {
  if (!sameFrame(a.context, b.context) || !samePrim(a.prim, b.prim) || a.pabe != b.pabe ||
      a.fogcol.fcr != b.fogcol.fcr || a.fogcol.fcg != b.fogcol.fcg || a.fogcol.fcb != b.fogcol.fcb) {
    return false;
  }
  // Testing one side is enough, because samePrim has already found both tme flags equal.
  // Untextured draws may differ in leftover texture registers and still match.
  return a.prim.tme == 0 || sameTexture(a, b);
}
