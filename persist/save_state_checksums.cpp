/*
 * Computes 64-bit FNV-1a one byte at a time; an empty input returns the starting value, even for a
 * null pointer.
 */
#include "persist/save_state.h"

uint64_t fnv1a64(const uint8_t* bytes, size_t size) { return fnv1a64Update(bytes, size, 0xCBF29CE484222325ull); }

uint64_t fnv1a64Update(const uint8_t* bytes, size_t size, uint64_t hash) {
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001B3ull;
  }
  return hash;
}
