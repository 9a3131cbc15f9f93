/* The one translation unit that compiles the stb image, image-writer and TrueType code. */
#define STB_IMAGE_IMPLEMENTATION
/* Image files are outside input: refuse sizes no picture of ours reaches. */
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
