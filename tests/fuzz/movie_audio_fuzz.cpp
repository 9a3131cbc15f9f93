// The movie's PCM track ("SShd" header, "SSbd" body of interleaved blocks)
// handed to the host audio player in two parts, so a tag or a block may be
// split, and played on the silent device.
#include "audio/host_audio_player.h"
#include "tests/fuzz/fuzz_audio_device.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzCheck(openFuzzAudioDevice(), "the silent audio device opens");
  HostAudioPlayer player;
  player.setAudioDeviceReady(true);
  const size_t half = size / 2;
  player.submitMovieAudio(data, half);
  player.submitMovieAudio(data + half, size - half);
  rlAdvanceSilentAudioDevice(4096);
  player.pumpMovieAudio();
  const HostAudioStatus status = player.status();
  fuzzCheck(status.queuedSamples % 2 == 0, "whole stereo frames are queued");
  fuzzCheck(!status.headerAccepted || status.pendingBytes <= status.bodyRemaining, "nothing past the body is kept");
  player.stopAll();
  return 0;
}
