// A "VAGp" file the game reads: decoded, kept as a clip by the host audio
// player and played on the silent device.
#include "audio/host_audio_player.h"
#include "audio/vag_decoder.h"
#include "tests/fuzz/fuzz_audio_device.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzCheck(openFuzzAudioDevice(), "the silent audio device opens");
  const auto imageSize = static_cast<uint32_t>(size);
  std::vector<int16_t> samples;
  int32_t rate = 0;
  if (decodeVag(data, imageSize, samples, rate)) {
    fuzzCheck(samples.size() % 28 == 0 && samples.size() / 28 <= (imageSize - 48) / 16,
              "whole blocks inside the image");
  }
  constexpr uint32_t kAddress = 0x200000;
  HostAudioPlayer player;
  player.setAudioDeviceReady(true);
  player.cacheVagClip(data, imageSize, kAddress);
  player.startClip(kAddress, 1.5f, 1.0f, 0);
  rlAdvanceSilentAudioDevice(4096);
  player.stopAll();
  return 0;
}
