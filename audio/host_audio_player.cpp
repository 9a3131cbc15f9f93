/*
 * Covers the player's construction, shutdown and state snapshots. Destruction runs through
 * stopAll, which resets the movie stream first and then releases the clip sounds; the reset leaves
 * those sounds in place, so they are still there to be released. Snapshots copy their values under
 * the same mutex, so a result stays usable after the lock is gone.
 */
#include "audio/host_audio_player.h"

#include "audio/movie_audio_stream.h"
#include "common/env_flags.h"

bool hostAudioTracesOn() {
  static const bool enabled = envFlag("VORLANE_VERBOSE_LOGS");
  return enabled;
}

// The sound must not be used after this, so the caller drops the entry, as stopAll does by
// clearing the list.
void releaseClipSound(ClipSound& clip) {
  StopSound(clip.sound);
  UnloadSound(clip.sound);
}

HostAudioPlayer::HostAudioPlayer() : movieStream_(std::make_unique<MovieAudioStream>()) {}

HostAudioPlayer::~HostAudioPlayer() { stopAll(); }

void HostAudioPlayer::stopAll() {
  std::lock_guard lock(mutex_);
  resetMovieAudioLocked();
  for (ClipSound& clip : movieStream_->sounds) releaseClipSound(clip);
  movieStream_->sounds.clear();
}

HostAudioStatus HostAudioPlayer::status() {
  std::lock_guard lock(mutex_);
  const MovieAudioStream& m = *movieStream_;
  HostAudioStatus s;
  s.sampleRate = m.sampleRate;
  s.channels = m.channels;
  s.interleave = m.interleave;
  s.bodyRemaining = m.bodyRemaining;
  s.bodySeen = m.bodySeen;
  s.headerAccepted = m.headerAccepted;
  s.unsupported = m.unsupported;
  s.streamCreated = m.streamCreated;
  s.streamStarted = m.streamStarted;
  s.pendingBytes = m.pendingBytes.size();
  s.queuedSamples = m.queuedSamples.size();
  s.bytesSubmitted = m.bytesSubmitted;
  s.framesSubmitted = m.framesSubmitted;
  s.lastClipAddress = lastClipAddress_;
  s.recentClipAddresses.assign(recentClipAddresses_.begin(), recentClipAddresses_.end());
  for (const ClipSound& clip : m.sounds) {
    if (IsSoundPlaying(clip.sound)) s.playingClipAddresses.push_back(clip.guestAddress);
  }
  return s;
}

std::vector<int16_t> HostAudioPlayer::queuedMovieSamples() {
  std::lock_guard lock(mutex_);
  return movieStream_->queuedSamples;
}
