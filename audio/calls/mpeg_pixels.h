#pragma once
// The memory of movie pictures. The scaler writes each picture whole before
// anyone reads it, so the memory is not zeroed first; and pictures come and
// go one after another at one size, so the memory of a picture that is gone
// serves the next one instead of going back to the system, which would hand
// out fresh pages that it zeroes on first touch.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

// Takes a block of this size that a picture gave back, or a new one.
void* takeMpegPixelBlock(size_t bytes);
// Keeps the block for the next picture; the oldest kept one goes when there
// are too many.
void giveBackMpegPixelBlock(void* block, size_t bytes) noexcept;

template <typename T>
struct MpegPixelAllocator {
  using value_type = T;

  MpegPixelAllocator() noexcept = default;
  template <typename U>
  MpegPixelAllocator(const MpegPixelAllocator<U>&) noexcept {}

  T* allocate(size_t count) { return static_cast<T*>(takeMpegPixelBlock(count * sizeof(T))); }
  void deallocate(T* block, size_t count) noexcept { giveBackMpegPixelBlock(block, count * sizeof(T)); }

  // Left as they are: the scaler writes them.
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U* at, Arguments&&... arguments) {
    ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
  }

  template <typename U>
  bool operator==(const MpegPixelAllocator<U>&) const noexcept {
    return true;
  }
};

using MpegPixels = std::vector<uint8_t, MpegPixelAllocator<uint8_t>>;
