// The frame presenter's composite pass on the OpenGL device at hand (Mesa's
// software one on a machine without a GPU): a 640x448 frame drawn into a
// 960x720 window and shown, per settings, through the shader built for them
// and through the whole shader that tests every step per pixel. The frames
// a second of each case are the window's bound for that pass alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/display_switches.h"
#include "host/frame_presenter.h"
#include "rl/raylib.h"

namespace {

constexpr int kWindowWidth = 960;
constexpr int kWindowHeight = 720;
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 448;

Texture2D noiseFrame() {
  Image image = GenImageColor(kFrameWidth, kFrameHeight, BLANK);
  auto* pixels = static_cast<unsigned char*>(image.data);
  uint32_t state = 12345;
  for (int i = 0; i < kFrameWidth * kFrameHeight * 4; ++i) {
    state = state * 1664525u + 1013904223u;
    pixels[i] = (i % 4 == 3) ? 255 : static_cast<unsigned char>(state >> 24);
  }
  Texture2D texture = LoadTextureFromImage(image);
  UnloadImage(image);
  return texture;
}

ps2_present::PresentParams defaults() {
  ps2_present::PresentParams params;
  params.sharpness = 28;
  params.dither = 1;
  return params;
}

ps2_present::PresentParams with(int filter, int sharpness, bool dither, float gamma, int postFx) {
  ps2_present::PresentParams params;
  params.filterMode = filter;
  params.sharpness = sharpness;
  params.dither = dither ? 1 : 0;
  params.gamma = gamma;
  params.postFx = postFx;
  return params;
}

// One window frame: cleared, the picture drawn, shown.
void presentFrames(benchmark::State& state, const ps2_present::PresentParams& params, bool whole) {
  ps2_present::FrameInterpPresenter presenter;
  if (!presenter.initialize()) {
    state.SkipWithError("no composite shader");
    return;
  }
  presenter.useWholeCompositeShader(whole);
  const Texture2D frame = noiseFrame();
  applyDisplayFilter(frame, static_cast<HostDisplayFilterMode>(params.filterMode));
  const Rectangle source{0, 0, kFrameWidth, kFrameHeight};
  const Rectangle dest{0, 0, kWindowWidth, kWindowHeight};
  for (auto _ : state) {
    BeginDrawing();
    ClearBackground(BLACK);
    presenter.draw(frame.id, frame.width, frame.height, 0, source, dest, params);
    EndDrawing();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  UnloadTexture(frame);
  presenter.shutdown();
}

void BM_DefaultSettings(benchmark::State& state) { presentFrames(state, defaults(), state.range(0) != 0); }
BENCHMARK(BM_DefaultSettings)->ArgName("whole")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OtherSettings(benchmark::State& state) {
  // filter, sharpness, dither, gamma, post effect
  const std::vector<ps2_present::PresentParams> settings = {
      with(0, 0, false, 1.0f, 0), with(1, 0, false, 1.0f, 0), with(2, 0, false, 1.0f, 0),
      with(0, 100, true, 1.2f, 1), with(1, 28, true, 0.8f, 2),
  };
  presentFrames(state, settings[static_cast<size_t>(state.range(0))], state.range(1) != 0);
}
BENCHMARK(BM_OtherSettings)
    ->ArgNames({"settings", "whole"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SetTraceLogLevel(LOG_ERROR);
  InitWindow(kWindowWidth, kWindowHeight, "Halvorsund composite shader");
  if (!IsWindowReady()) {
    std::fprintf(stderr, "no window: run under xvfb-run\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CloseWindow();
  return 0;
}
