/*
 * Keeps one process-wide set of addresses, which registration replaces whole and readers see by
 * reference.
 */
#include "runtime/game_movie_addresses.h"

namespace {

GameMovieAddresses& registered() {
  static GameMovieAddresses addresses;
  return addresses;
}

}  // namespace

void registerGameMovieAddresses(const GameMovieAddresses& addresses) { registered() = addresses; }

const GameMovieAddresses& gameMovieAddresses() { return registered(); }
