#pragma once
// Words in the game's own movie code that the MPEG replacements keep up to
// date, handed over by the host from the game profile; 0 names none, so a
// program without them gets none written.

#include <cstdint>
#include <vector>

struct GameMovieAddresses {
  // Main-RAM offsets of words.
  uint32_t currentStream = 0;  // sceMpegCreate stores the sceMpeg address
  uint32_t objectTable = 0;    // sceMpegCreate fills it with objects
  std::vector<uint32_t> objects;
  uint32_t resetFlag = 0;              // sceMpegReset clears it
  std::vector<uint32_t> objectSlots;  // mpegResetGuestMovieObjects clears word 40 of each object held
  // Game functions sceMpegCreate puts into the work area at +0x1C and +0x24.
  uint32_t workFunction1C = 0;
  uint32_t workFunction24 = 0;
};

// Replaces the registered addresses.
void registerGameMovieAddresses(const GameMovieAddresses& addresses);
const GameMovieAddresses& gameMovieAddresses();
