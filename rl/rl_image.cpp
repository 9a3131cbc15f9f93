// CPU images: decoding files (outside input, checked by stb_image and bounded in
// size), reading the screen, format conversion between the 8-bit formats, export.
#include <epoxy/gl.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/platform.h"
#include "rl/rl_internal.h"

namespace {

// Loads, captures, fills, converts and exports images whose pixels lie in one heap block.
// Conversion passes each pixel through this four-channel value, so one reader and one writer cover
// all pairs of the supported formats. Export chooses an encoder from the file name and streams its
// output to an open file. The caller owns a returned image and releases it with UnloadImage, which
// uses free, so pixel memory has to come from malloc. Functions that return an image report
// failure with null data.
struct Rgba {
    unsigned char r, g, b, a;
};

// Formats without alpha read as opaque, and gray is spread over all three colours. The default
// branch reads four bytes, so unsupported formats must be turned away beforehand, as ImageFormat
// does.
Rgba readPixel(const unsigned char* pixel, int format) {
    switch (format) {
        case PIXELFORMAT_UNCOMPRESSED_GRAYSCALE: return {pixel[0], pixel[0], pixel[0], 255};
        case PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA: return {pixel[0], pixel[0], pixel[0], pixel[1]};
        case PIXELFORMAT_UNCOMPRESSED_R8G8B8: return {pixel[0], pixel[1], pixel[2], 255};
        default: return {pixel[0], pixel[1], pixel[2], pixel[3]};
    }
}

// Luminance weights as raylib uses them for grayscale conversion.
unsigned char gray(Rgba pixel) {
    // The cast drops the fraction: pure red gives 255 * 0.299 = 76.2, stored as 76.
    return static_cast<unsigned char>(pixel.r * 0.299f + pixel.g * 0.587f + pixel.b * 0.114f);
}

// Alpha is lost when the target has no channel for it, so going to RGB and back to RGBA yields an
// opaque image.
void writePixel(unsigned char* pixel, int format, Rgba value) {
    switch (format) {
        case PIXELFORMAT_UNCOMPRESSED_GRAYSCALE: pixel[0] = gray(value); break;
        case PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA:
            pixel[0] = gray(value);
            pixel[1] = value.a;
            break;
        case PIXELFORMAT_UNCOMPRESSED_R8G8B8:
            pixel[0] = value.r;
            pixel[1] = value.g;
            pixel[2] = value.b;
            break;
        default:
            pixel[0] = value.r;
            pixel[1] = value.g;
            pixel[2] = value.b;
            pixel[3] = value.a;
            break;
    }
}

int formatForChannels(int channels) {
    switch (channels) {
        case 1: return PIXELFORMAT_UNCOMPRESSED_GRAYSCALE;
        case 2: return PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA;
        case 3: return PIXELFORMAT_UNCOMPRESSED_R8G8B8;
        default: return PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    }
}

bool hasExtension(const char* fileName, const char* extension) {
    const size_t nameLength = std::strlen(fileName);
    const size_t extensionLength = std::strlen(extension);
    // The length test comes first so that the pointer cannot fall before the start of a short
    // name. Case is ignored: for SHOT.PNG the last four characters match .png.
    return nameLength >= extensionLength && strcasecmp(fileName + nameLength - extensionLength, extension) == 0;
}

// bytesPerPixel returns 0 for formats not handled here, so this is also the format check. The size
// of the data block cannot be checked and is up to the caller.
bool validImage(const Image& image) {
    return image.data != nullptr && image.width > 0 && image.height > 0 && rl_detail::bytesPerPixel(image.format) > 0;
}

enum class ImageFileType { png, bmp, tga, jpg, unsupported };

ImageFileType imageFileTypeOf(const char* fileName) {
    if (hasExtension(fileName, ".png")) return ImageFileType::png;
    if (hasExtension(fileName, ".bmp")) return ImageFileType::bmp;
    if (hasExtension(fileName, ".tga")) return ImageFileType::tga;
    if (hasExtension(fileName, ".jpg") || hasExtension(fileName, ".jpeg")) return ImageFileType::jpg;
    return ImageFileType::unsupported;
}

// The encoder's write callback returns nothing, so a failed write is remembered here until the
// encoder has finished.
struct ImageFileSink {
    std::FILE* file;
    bool failed = false;
};

void writeToSink(void* context, void* data, int size) {
    auto* sink = static_cast<ImageFileSink*>(context);
    const auto length = static_cast<size_t>(size);
    // After the first failure the remaining chunks are skipped, as the file is already incomplete.
    if (!sink->failed && std::fwrite(data, 1, length, sink->file) != length) sink->failed = true;
}

bool writeImageFile(std::FILE* file, ImageFileType type, const Image& image) {
    ImageFileSink sink{file, false};
    // Every supported format has one byte per channel, so bytes per pixel is also the channel
    // count the encoders expect.
    const int channels = rl_detail::bytesPerPixel(image.format);
    int written = 0;
    switch (type) {
        case ImageFileType::png:
            // PNG also takes the row length in bytes, 1920 for an RGB image 640 pixels wide.
            written = stbi_write_png_to_func(writeToSink, &sink, image.width, image.height, channels, image.data,
                                             image.width * channels);
            break;
        case ImageFileType::bmp:
            written = stbi_write_bmp_to_func(writeToSink, &sink, image.width, image.height, channels, image.data);
            break;
        case ImageFileType::tga:
            written = stbi_write_tga_to_func(writeToSink, &sink, image.width, image.height, channels, image.data);
            break;
        case ImageFileType::jpg:
            // The last argument is the JPEG quality, on a scale up to 100.
            written = stbi_write_jpg_to_func(writeToSink, &sink, image.width, image.height, channels, image.data, 90);
            break;
        case ImageFileType::unsupported: break;
    }
    // Both results count: the encoder can report success without knowing that the callback failed
    // to write.
    return written != 0 && !sink.failed;
}

}  // namespace

namespace rl_detail {

int bytesPerPixel(int format) {
    switch (format) {
        case PIXELFORMAT_UNCOMPRESSED_GRAYSCALE: return 1;
        case PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA: return 2;
        case PIXELFORMAT_UNCOMPRESSED_R8G8B8: return 3;
        case PIXELFORMAT_UNCOMPRESSED_R8G8B8A8: return 4;
        default: return 0;
    }
}

}  // namespace rl_detail

extern "C" {

Image LoadImage(const char* fileName) {
    Image image{};
    if (fileName == nullptr || fileName[0] == '\0') return image;
    int width = 0;
    int height = 0;
    int channels = 0;
    // A FIFO or device in the image's place is refused instead of waited on.
    std::FILE* file = platform::openRegularFile(fileName, "rb");
    // The final 0 asks for the file's own channel count, from which the pixel format is chosen
    // below; nothing is expanded to RGBA here.
    stbi_uc* pixels = file != nullptr ? stbi_load_from_file(file, &width, &height, &channels, 0) : nullptr;
    if (file != nullptr) std::fclose(file);
    if (pixels == nullptr) {
        TraceLog(LOG_WARNING, "IMAGE: Failed to load image data: %s (%s)", fileName, stbi_failure_reason());
        return image;
    }
    image.data = pixels;
    image.width = width;
    image.height = height;
    image.mipmaps = 1;
    image.format = formatForChannels(channels);
    TraceLog(LOG_INFO, "IMAGE: Data loaded successfully (%ix%i | %i channels)", width, height, channels);
    return image;
}

Image LoadImageFromScreen(void) {
    Image image{};
    const int width = GetRenderWidth();
    const int height = GetRenderHeight();
    if (!IsWindowReady() || width <= 0 || height <= 0) return image;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // OpenGL returns the bottom row first while images start at the top, so a second block
    // receives the rows in reverse order.
    auto* bottomUp = static_cast<unsigned char*>(std::malloc(rowBytes * static_cast<size_t>(height)));
    auto* topDown = static_cast<unsigned char*>(std::malloc(rowBytes * static_cast<size_t>(height)));
    // Either allocation may have failed; free accepts null, so both can be released without
    // further tests.
    if (bottomUp == nullptr || topDown == nullptr) {
        std::free(bottomUp);
        std::free(topDown);
        return image;
    }
    // Reads what has already reached the framebuffer. The batch is not flushed here, so draws
    // still queued are not in the picture.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp);
    for (int row = 0; row < height; ++row) {
        unsigned char* target = topDown + static_cast<size_t>(row) * rowBytes;
        // With a height of 3, row 0 comes from source row 2 and row 2 from source row 0.
        std::memcpy(target, bottomUp + static_cast<size_t>(height - 1 - row) * rowBytes, rowBytes);
        // The screen is taken opaque: window alpha is not picture content.
        for (size_t x = 3; x < rowBytes; x += 4) target[x] = 255;
    }
    std::free(bottomUp);
    image.data = topDown;
    image.width = width;
    image.height = height;
    image.mipmaps = 1;
    image.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    return image;
}

Image GenImageColor(int width, int height, Color color) {
    Image image{};
    if (width <= 0 || height <= 0) return image;
    // Widened before multiplying, because a size such as 50000 by 50000 exceeds the int range.
    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* pixels = static_cast<Color*>(std::malloc(pixelCount * sizeof(Color)));
    if (pixels == nullptr) return image;
    // Color is stored as four bytes in r, g, b, a order, which is the layout of the format set
    // below.
    for (size_t i = 0; i < pixelCount; ++i) pixels[i] = color;
    image.data = pixels;
    image.width = width;
    image.height = height;
    image.mipmaps = 1;
    image.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    return image;
}

void ImageFormat(Image* image, int newFormat) {
    // An image already in the requested format keeps its data block and its mipmap count.
    if (image == nullptr || image->format == newFormat) return;
    if (!validImage(*image) || rl_detail::bytesPerPixel(newFormat) == 0) {
        TraceLog(LOG_WARNING, "IMAGE: Pixel format conversion %i -> %i is not supported", image ? image->format : 0, newFormat);
        return;
    }
    const size_t pixelCount = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
    const auto sourceBytes = static_cast<size_t>(rl_detail::bytesPerPixel(image->format));
    const auto targetBytes = static_cast<size_t>(rl_detail::bytesPerPixel(newFormat));
    auto* converted = static_cast<unsigned char*>(std::malloc(pixelCount * targetBytes));
    // Running out of memory leaves the image unchanged, so callers that depend on the new format
    // should check it afterwards.
    if (converted == nullptr) return;
    const auto* source = static_cast<const unsigned char*>(image->data);
    for (size_t i = 0; i < pixelCount; ++i) {
        // From RGB to RGBA, pixel 10 is read at byte 30 and written at byte 40.
        writePixel(converted + i * targetBytes, newFormat, readPixel(source + i * sourceBytes, image->format));
    }
    // The old block is the source of the loop, so it is freed only once all pixels are converted.
    // Pointers taken from image->data earlier are invalid from here on.
    std::free(image->data);
    image->data = converted;
    image->format = newFormat;
    // Only the base level was converted, so further mipmap levels are gone.
    image->mipmaps = 1;
}

bool ExportImage(Image image, const char* fileName) {
    if (fileName == nullptr || !validImage(image)) return false;
    // The type is settled before the file is opened, because opening for writing would empty an
    // existing file even when the extension is unsupported.
    const ImageFileType type = imageFileTypeOf(fileName);
    if (type == ImageFileType::unsupported) {
        TraceLog(LOG_WARNING, "FILEIO: [%s] File format not supported for export", fileName);
        return false;
    }
    // A FIFO or device in the file's place is refused instead of waited on.
    std::FILE* file = platform::openRegularFile(fileName, "wb");
    bool written = file != nullptr && writeImageFile(file, type, image);
    // Closing writes out buffered data, so an error such as a full disk may first show up here and
    // must count as a failed export.
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) {
        TraceLog(LOG_WARNING, "FILEIO: [%s] Failed to export image", fileName);
        return false;
    }
    TraceLog(LOG_INFO, "FILEIO: [%s] Image exported successfully", fileName);
    return true;
}

// Null data is accepted. Copies of an Image share one block, so only one of them may be unloaded.
void UnloadImage(Image image) { std::free(image.data); }

}  // extern "C"
