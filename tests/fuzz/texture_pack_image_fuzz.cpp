// A texture pack file: its name read as a key, and its bytes as the image,
// the size from the header checked before anything is decoded.
#include <string>

#include "gs/vulkan/texture_pack.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  texturePackKey(std::string(reinterpret_cast<const char*>(data), size));
  static FuzzInputFile input("00112233aabbccdd.png");
  constexpr uint32_t kMaxDimension = 4096;
  ReplacementImage image;
  if (loadReplacementImage(input.write(data, size), kMaxDimension, image)) {
    fuzzCheck(image.width <= kMaxDimension && image.height <= kMaxDimension, "the size is within the limit");
    fuzzCheck(image.pixels.size() == image.bytes(), "the pixels fill the image");
  }
  return 0;
}
