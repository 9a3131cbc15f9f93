/*
 * Holds the path resolver's single record and its mutex, each built on first use.
 */
#include "iop/calls/path_resolver_state.h"

std::mutex& pathResolverMutex() {
  static std::mutex mutex;
  return mutex;
}

PathResolverState& pathResolverState() {
  static PathResolverState state;
  return state;
}
