// Text with a system TrueType font (found through fontconfig), rasterised per
// pixel size with stb_truetype. Sizes, spacing and line advance follow raylib's
// default-font rules: size at least 10, spacing size / 10, lines size + 2 apart.
#include <fontconfig/fontconfig.h>
#include <stb/stb_truetype.h>

#include <istream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "rl/rl_internal.h"

namespace {

// Turns UTF-8 text into textured quads, or into a width in pixels, using one font held in shared
// state. fontLoad has to succeed before MeasureText or DrawText do anything. Both decode with
// nextCodepoint, clamp the size alike and take their advances from advanceFor, so they step
// through a line in the same way. DrawText also needs an atlas, which atlasFor packs and uploads
// at the first use of a size and keeps until fontUnload. That has to run while the window is still
// ready, since UnloadTexture does nothing afterwards.
constexpr int firstCodepoint = 32;
constexpr int codepointCount = 224;  // 32..255: ASCII and Latin-1
constexpr int defaultFontSize = 10;
constexpr int lineSpacing = 2;
constexpr int largestFontSize = 512;
constexpr std::streamsize largestFontFile = 64 << 20;

// The boxes in glyphs are pixel positions inside texture, so the two belong together; entries are
// indexed by glyphIndexFor.
struct Atlas {
    Texture2D texture{};
    std::vector<stbtt_packedchar> glyphs;
};

// info keeps a pointer into data, so data must not be resized or freed while loaded is true.
// atlases is keyed by the clamped pixel size.
struct FontState {
    bool loaded = false;
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    std::map<int, Atlas> atlases;
};

FontState font;

// Fontconfig answers with its closest match, so the path may name another family when this one is
// not installed. An empty path means failure.
std::string findFontFile() {
    if (!FcInit()) return {};
    std::string path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    if (pattern) {
        // Both substitutions have to be applied to the pattern before FcFontMatch.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            FcChar8* file = nullptr;
            // The string belongs to match, so it is copied before match is destroyed.
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) path = reinterpret_cast<const char*>(file);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    return path;
}

bool readFontFile(const std::string& path, std::vector<unsigned char>& data) {
    platform::RegularFileStream file(path);
    if (!file.isOpen()) return false;
    file.seekg(0, std::ios::end);
    const std::streamsize size = file.tellg();
    // A failed tellg gives -1 and is turned away here, along with empty files and those above 64
    // MiB.
    if (size <= 0 || size > largestFontFile) return false;
    data.resize(static_cast<size_t>(size));
    file.seekg(0);
    // A short read puts the stream in a failed state and so returns false, with data already
    // resized; fontLoad clears it.
    return static_cast<bool>(file.read(reinterpret_cast<char*>(data.data()), size));
}

// Next codepoint of UTF-8 text; malformed bytes read as '?' one byte at a time.
int nextCodepoint(const unsigned char*& text) {
    const unsigned char lead = *text;
    int length = 1;
    int codepoint = lead;
    if (lead >= 0xF0) {
        length = 4;
        codepoint = lead & 0x07;
    } else if (lead >= 0xE0) {
        length = 3;
        codepoint = lead & 0x0F;
    } else if (lead >= 0xC0) {
        length = 2;
        codepoint = lead & 0x1F;
    } else if (lead >= 0x80) {
        ++text;
        return '?';
    }
    // The bytes C3 A9 give 0x03, then (0x03 << 6) | 0x29 = 0xE9. The terminating zero is not a
    // continuation byte, so a sequence cut off by the end of the string stops here without reading
    // past it.
    for (int i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            // Skips the lead byte alone, so C3 41 reads as '?' and then 'A'.
            ++text;
            return '?';
        }
        codepoint = (codepoint << 6) | (text[i] & 0x3F);
    }
    text += length;
    return codepoint;
}

// 'A' (65) gives 33; a codepoint outside 32..255, such as a tab or U+20AC, gives 31, the slot of
// '?'. The result is thus always a valid index into an atlas's glyphs.
int glyphIndexFor(int codepoint) {
    if (codepoint >= firstCodepoint && codepoint < firstCodepoint + codepointCount) return codepoint - firstCodepoint;
    return '?' - firstCodepoint;
}

// Going through glyphIndexFor makes a replaced character advance by the width of the '?' that
// stands for it.
float advanceFor(int codepoint, float scale) {
    int advance = 0;
    int bearing = 0;
    stbtt_GetCodepointHMetrics(&font.info, firstCodepoint + glyphIndexFor(codepoint), &advance, &bearing);
    return static_cast<float>(advance) * scale;
}

// Sizes above 512 are measured and drawn as 512, which also bounds how many atlases can pile up.
int effectiveSize(int fontSize) { return fontSize < defaultFontSize ? defaultFontSize : (fontSize > largestFontSize ? largestFontSize : fontSize); }

// Coverage becomes alpha over white, so the tint colours the text.
Texture2D uploadAtlas(const std::vector<unsigned char>& coverage, int size) {
    std::vector<unsigned char> grayAlpha(coverage.size() * 2);
    for (size_t i = 0; i < coverage.size(); ++i) {
        grayAlpha[i * 2] = 255;
        grayAlpha[i * 2 + 1] = coverage[i];
    }
    // The image only borrows grayAlpha, which has to stay alive until LoadTextureFromImage has
    // handed the pixels to OpenGL.
    Image image{grayAlpha.data(), size, size, 1, PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA};
    Texture2D texture = LoadTextureFromImage(image);
    SetTextureFilter(texture, TEXTURE_FILTER_BILINEAR);
    return texture;
}

const Atlas* atlasFor(int fontSize) {
    auto found = font.atlases.find(fontSize);
    if (found != font.atlases.end()) return &found->second;
    Atlas atlas;
    atlas.glyphs.resize(codepointCount);
    // Tries ever larger squares until the whole range fits, each attempt overwriting the glyph
    // boxes of the last. A failure is not cached, so the next DrawText at this size tries again.
    for (int size = 128; size <= 4096; size *= 2) {
        std::vector<unsigned char> coverage(static_cast<size_t>(size) * static_cast<size_t>(size));
        stbtt_pack_context pack;
        // One pixel of padding keeps bilinear filtering from picking up a neighbouring glyph.
        if (!stbtt_PackBegin(&pack, coverage.data(), size, size, 0, 1, nullptr)) return nullptr;
        // A positive size means the height from ascent to descent, as in
        // stbtt_ScaleForPixelHeight, so glyphs and advances share one scale.
        const int packed = stbtt_PackFontRange(&pack, font.data.data(), 0, static_cast<float>(fontSize), firstCodepoint,
                                               codepointCount, atlas.glyphs.data());
        stbtt_PackEnd(&pack);
        if (!packed) continue;
        atlas.texture = uploadAtlas(coverage, size);
        if (atlas.texture.id == 0) return nullptr;
        // Map nodes do not move, so the returned pointer survives later insertions, until
        // fontUnload.
        return &font.atlases.emplace(fontSize, std::move(atlas)).first->second;
    }
    return nullptr;
}

void drawGlyph(const Atlas& atlas, int codepoint, float penX, float baseline, Color color) {
    const stbtt_packedchar& glyph = atlas.glyphs[static_cast<size_t>(glyphIndexFor(codepoint))];
    const float width = static_cast<float>(atlas.texture.width);
    const float height = static_cast<float>(atlas.texture.height);
    const Rectangle source{static_cast<float>(glyph.x0), static_cast<float>(glyph.y0),
                           static_cast<float>(glyph.x1 - glyph.x0), static_cast<float>(glyph.y1 - glyph.y0)};
    // The offsets lead from the pen and baseline to the box's top left corner. The box is drawn at
    // its own size because the atlas was rasterised for exactly this font size.
    const Rectangle dest{penX + glyph.xoff, baseline + glyph.yoff, source.width, source.height};
    if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0) return;
    DrawTexturePro(atlas.texture, source, dest, Vector2{0, 0}, 0.0f, color);
}

}  // namespace

namespace rl_detail {

void fontLoad() {
    if (font.loaded) return;
    const std::string path = findFontFile();
    // Index 0 picks the first font when the file is a collection, the same index that atlasFor
    // packs.
    if (path.empty() || !readFontFile(path, font.data) ||
        !stbtt_InitFont(&font.info, font.data.data(), stbtt_GetFontOffsetForIndex(font.data.data(), 0))) {
        TraceLog(LOG_WARNING, "FONT: No usable TrueType font found through fontconfig; text will not be drawn");
        font.data.clear();
        return;
    }
    font.loaded = true;
    TraceLog(LOG_INFO, "FONT: Default font loaded from %s", path.c_str());
}

void fontUnload() {
    // The textures go first, because resetting the state drops the only record of their ids.
    for (auto& entry : font.atlases) UnloadTexture(entry.second.texture);
    font = FontState{};
}

}  // namespace rl_detail

extern "C" {

int MeasureText(const char* text, int fontSize) {
    if (!font.loaded || text == nullptr || text[0] == '\0') return 0;
    const int size = effectiveSize(fontSize);
    const int spacing = size / defaultFontSize;
    const float scale = stbtt_ScaleForPixelHeight(&font.info, static_cast<float>(size));
    float widest = 0;
    float lineWidth = 0;
    int longestLine = 0;
    int lineLength = 0;
    for (const auto* cursor = reinterpret_cast<const unsigned char*>(text); *cursor;) {
        const int codepoint = nextCodepoint(cursor);
        if (codepoint == '\n') {
            if (lineWidth > widest) widest = lineWidth;
            lineWidth = 0;
            lineLength = 0;
            continue;
        }
        lineWidth += advanceFor(codepoint, scale);
        if (++lineLength > longestLine) longestLine = lineLength;
    }
    // The last line has no newline to close it, so it is compared here.
    if (lineWidth > widest) widest = lineWidth;
    // Spacing goes between characters, not after the last: at size 20 a line of five adds 4 * 2 =
    // 8 pixels. The widest and the longest line are tracked apart and may be different lines.
    return static_cast<int>(widest + static_cast<float>((longestLine - 1) * spacing));
}

void DrawText(const char* text, int posX, int posY, int fontSize, Color color) {
    if (!font.loaded || text == nullptr) return;
    const int size = effectiveSize(fontSize);
    const Atlas* atlas = atlasFor(size);
    if (atlas == nullptr) return;
    const int spacing = size / defaultFontSize;
    const float scale = stbtt_ScaleForPixelHeight(&font.info, static_cast<float>(size));
    int ascent = 0;
    int descent = 0;
    int gap = 0;
    stbtt_GetFontVMetrics(&font.info, &ascent, &descent, &gap);
    float penX = static_cast<float>(posX);
    float lineTop = static_cast<float>(posY);
    for (const auto* cursor = reinterpret_cast<const unsigned char*>(text); *cursor;) {
        const int codepoint = nextCodepoint(cursor);
        if (codepoint == '\n') {
            lineTop += static_cast<float>(size + lineSpacing);
            penX = static_cast<float>(posX);
            continue;
        }
        // posY is the top of the line, so the scaled ascent moves down to the baseline. A tab
        // draws nothing but still advances by the width of '?'.
        if (codepoint != ' ' && codepoint != '\t') drawGlyph(*atlas, codepoint, penX, lineTop + static_cast<float>(ascent) * scale, color);
        penX += advanceFor(codepoint, scale) + static_cast<float>(spacing);
    }
}

}  // extern "C"
