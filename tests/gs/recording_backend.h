/*
 * Stands in for a real rasteriser: the logging overrides append their name to `calls` and copy
 * their arguments into a vector for that kind of call. A test drives the front end and then
 * compares those vectors, reading `calls` for the order across kinds. Nothing is drawn, so the
 * readback methods answer with zeros or empty values, except `snapshotVram`, which hands out bytes
 * the test placed in `vram`. `readTransfer`, `readPixel`, `writePixel` and `transferStatus` leave
 * no entry in `calls`.
 */
#pragma once
// A raster backend that records what the GS front end asks of it.

#include <cstdint>
#include <string>
#include <vector>

#include "gs/gs_raster_backend.h"

struct RecordedTriangleList {
  GSDrawState state;
  // Three consecutive entries per triangle, held as a copy.
  std::vector<GSVertex> vertices;
};

class RecordingBackend : public GSRasterBackend {
 public:
  std::vector<std::string> calls;
  std::vector<GSPrimitive> primitives;
  std::vector<RecordedTriangleList> triangleLists;
  std::vector<GSTransferRegs> transfers;
  std::vector<std::vector<uint8_t>> transferData;
  std::vector<GSTex0> clutTex0;
  std::vector<GSTexClut> clutTexclut;
  std::vector<GSSyncReason> syncReasons;
  std::vector<uint32_t> fillColours;
  std::vector<uint32_t> fillFrameFbps;
  std::vector<uint8_t> vram;  // what snapshotVram hands out
  // Borrowed from the caller of `attachVram`; this class neither reads nor frees it.
  uint8_t* attachedMemory = nullptr;
  uint32_t attachedSize = 0;
  bool splitTriangleLists = false;  // use the interface's default body

  void clear() {
    calls.clear();
    primitives.clear();
    triangleLists.clear();
    transfers.clear();
    transferData.clear();
    syncReasons.clear();
  }

  void attachVram(uint8_t* localMemory, uint32_t sizeBytes) override {
    calls.push_back("attachVram");
    attachedMemory = localMemory;
    attachedSize = sizeBytes;
  }
  void reset() override { calls.push_back("reset"); }
  void drawPrimitive(const GSPrimitive& primitive) override {
    calls.push_back("drawPrimitive");
    primitives.push_back(primitive);
  }
  void drawTriangleList(const GSDrawState& state, const GSVertex* vertices, uint32_t triangleCount) override {
    if (splitTriangleLists) {
      // The qualified name bypasses virtual dispatch; a plain call would come back here and
      // recurse without end. No "drawTriangleList" entry is logged on this path.
      GSRasterBackend::drawTriangleList(state, vertices, triangleCount);
      return;
    }
    calls.push_back("drawTriangleList");
    // Copies the range, so the caller may reuse its array afterwards: 2 triangles copy 6 vertices.
    triangleLists.push_back({state, std::vector<GSVertex>(vertices, vertices + triangleCount * 3)});
  }
  void loadClut(const GSTex0& tex0, const GSTexClut& texclut) override {
    calls.push_back("loadClut");
    clutTex0.push_back(tex0);
    clutTexclut.push_back(texclut);
  }
  void beginTransfer(const GSTransferRegs& regs) override {
    calls.push_back("beginTransfer");
    transfers.push_back(regs);
  }
  void writeTransfer(const uint8_t* data, uint32_t bytes) override {
    calls.push_back("writeTransfer");
    transferData.emplace_back(data, data + bytes);
  }
  void flush() override { calls.push_back("flush"); }
  void textureFlush() override { calls.push_back("textureFlush"); }
  void synchronize(GSSyncReason reason) override {
    calls.push_back("synchronize");
    syncReasons.push_back(reason);
  }
  GSDisplayImage readDisplay(const GSDisplayState&) override {
    calls.push_back("readDisplay");
    return {};
  }
  bool fillFrame(const GSContext& context, uint32_t rgba) override {
    calls.push_back("fillFrame");
    // Of the context only FBP is kept; index i here and in `fillColours` belongs to the same fill.
    fillFrameFbps.push_back(context.frame.fbp);
    fillColours.push_back(rgba);
    return true;
  }
  uint32_t readTransfer(uint8_t*, uint32_t) override { return 0; }
  uint32_t readPixel(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  void writePixel(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void snapshotVram(std::vector<uint8_t>& out) override {
    calls.push_back("snapshotVram");
    out = vram;
  }
  GSTransferStatus transferStatus() override { return {}; }
};
