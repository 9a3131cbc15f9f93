#pragma once
// The GS general registers as decoded fields, and the draw records the front
// end hands to a raster backend. Backends read these field by field.

#include <cstdint>

struct GSPrimAttributes {
  uint8_t type = 0;  // 0 point .. 6 sprite, 7 reserved
  uint8_t iip = 0;
  uint8_t tme = 0;
  uint8_t fge = 0;
  uint8_t abe = 0;
  uint8_t aa1 = 0;
  uint8_t fst = 0;
  uint8_t ctxt = 0;
  uint8_t fix = 0;
};

// TEX0 or TEX2 of one context, raw field values (TBP0/CBP in 64-word units,
// TW/TH as log2 sizes).
struct GSTex0 {
  uint32_t tbp0 = 0;
  uint8_t tbw = 0;
  uint8_t psm = 0;
  uint8_t tw = 0;
  uint8_t th = 0;
  uint8_t tcc = 0;
  uint8_t tfx = 0;
  uint32_t cbp = 0;
  uint8_t cpsm = 0;
  uint8_t csm = 0;
  uint8_t csa = 0;
  uint8_t cld = 0;
};

// The FRAME register: FBP in 2048-word units, FBW in 64-pixel units.
struct GSFrame {
  uint32_t fbp = 0;
  uint32_t fbw = 0;
  uint8_t psm = 0;
  uint32_t fbmsk = 0;
};

// Inclusive bounds in window coordinates.
struct GSScissor {
  uint16_t scax0 = 0;
  uint16_t scax1 = 0;
  uint16_t scay0 = 0;
  uint16_t scay1 = 0;
};

// 12.4 fixed point.
struct GSXyOffset {
  uint16_t ofx = 0;
  uint16_t ofy = 0;
};

struct GSZbuf {
  uint32_t zbp = 0;
  uint8_t psm = 0;  // always a Z format code 0x30-0x3F once written
  uint8_t zmsk = 0;
};

// One drawing context: index 0 for the _1 registers, 1 for the _2 registers.
// The raw registers are decoded by the backends that need them.
struct GSContext {
  GSFrame frame;
  GSScissor scissor;
  GSTex0 tex0;
  GSXyOffset xyoffset;
  GSZbuf zbuf;
  uint64_t tex1 = 0;
  uint64_t miptbp1 = 0;
  uint64_t miptbp2 = 0;
  uint64_t clamp = 0;
  uint64_t alpha = 0;
  uint64_t test = 0;
  uint64_t fba = 0;
};

struct GSTexa {
  uint8_t ta0 = 0;
  uint8_t aem = 0;
  uint8_t ta1 = 0;
};

struct GSTexClut {
  uint8_t cbw = 0;
  uint8_t cou = 0;
  uint16_t cov = 0;
};

struct GSFogColor {
  uint8_t fcr = 0;
  uint8_t fcg = 0;
  uint8_t fcb = 0;
};

// BITBLTBUF, TRXPOS, TRXREG and TRXDIR as handed to beginTransfer.
struct GSTransferRegs {
  uint32_t sbp = 0;
  uint8_t sbw = 0;
  uint8_t spsm = 0;
  uint32_t dbp = 0;
  uint8_t dbw = 0;
  uint8_t dpsm = 0;
  uint16_t ssax = 0;
  uint16_t ssay = 0;
  uint16_t dsax = 0;
  uint16_t dsay = 0;
  uint8_t dir = 0;
  uint16_t rrw = 0;
  uint16_t rrh = 0;
  uint32_t trxdir = 0;  // 0 host to local, 1 local to host, 2 local to local, 3 none
};

// x and y are pixels in primitive coordinates (XYOFFSET not yet subtracted);
// U and V are 10.4 fixed point texel coordinates.
struct GSVertex {
  float x = 0.0f;
  float y = 0.0f;
  double z = 0.0;
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;
  float q = 1.0f;
  float s = 0.0f;
  float t = 0.0f;
  uint16_t u = 0;
  uint16_t v = 0;
  uint8_t fog = 0;
};

// Everything a backend needs to draw besides the vertices.
struct GSDrawState {
  GSContext context;  // the context the active CTXT selects
  GSPrimAttributes prim;
  GSTexa texa;
  GSTexClut texclut;
  uint8_t pabe = 0;
  uint64_t scanmsk = 0;
  uint64_t dimx = 0;
  uint64_t dthe = 0;
  uint64_t colclamp = 0;
  GSFogColor fogcol;
  uint16_t texWidth = 1;  // 1 << min(TW, 10)
  uint16_t texHeight = 1;
  uint8_t bilinear = 0;
};

struct GSPrimitive {
  GSVertex vertices[3];
  uint8_t vertexCount = 0;  // 1 point, 2 line or sprite, 3 triangle, 0 state only
  GSDrawState drawState;
};

// A texture the last full-screen blend sprite showed on a frame buffer; the
// display prefers it over that frame buffer until something else draws there.
struct GSPreferredSource {
  GSFrame frame;
  uint32_t destFbp = 0;
  uint8_t valid = 0;
};
