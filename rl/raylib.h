// Our own small raylib: the raylib 5.5 calls this program makes, with raylib's
// names, signatures and behaviour, over GLFW, OpenGL 3.3 core, SDL2 audio and stb.
//
// Provided:
//   window   InitWindow CloseWindow WindowShouldClose IsWindowReady IsWindowFocused
//            IsWindowFullscreen IsWindowState SetWindowState ClearWindowState
//            ToggleBorderlessWindowed SetWindowTitle SetWindowPosition SetWindowSize
//            GetScreenWidth GetScreenHeight GetRenderWidth GetRenderHeight GetWindowScaleDPI
//            GetMonitorCount GetCurrentMonitor GetMonitorPosition GetMonitorWidth
//            GetMonitorHeight GetMonitorRefreshRate GetClipboardText SetClipboardText
//            ShowCursor HideCursor EnableCursor DisableCursor SetMouseCursor
//            SetConfigFlags SetTraceLogLevel TraceLog SetExitKey
//   frame    ClearBackground BeginDrawing EndDrawing BeginMode2D EndMode2D
//            BeginShaderMode EndShaderMode BeginBlendMode EndBlendMode
//            SetTargetFPS GetFrameTime GetTime WaitTime
//   shaders  LoadShaderFromMemory GetShaderLocation SetShaderValue SetShaderValueTexture
//            UnloadShader
//   input    IsKeyPressed IsKeyDown IsKeyReleased IsKeyUp GetCharPressed
//            IsMouseButtonPressed IsMouseButtonDown IsMouseButtonReleased GetMouseX GetMouseY
//            GetMousePosition GetMouseDelta GetMouseWheelMove GetMouseWheelMoveV
//            IsGamepadAvailable GetGamepadName IsGamepadButtonPressed IsGamepadButtonDown
//            IsGamepadButtonReleased GetGamepadAxisMovement
//   shapes   DrawLine DrawLineV DrawLineEx DrawRectangle DrawRectangleV DrawRectangleRec
//            DrawRectangleLinesEx
//   images   LoadImage LoadImageFromScreen GenImageColor ImageFormat ExportImage UnloadImage
//   textures LoadTextureFromImage UpdateTexture UnloadTexture IsTextureValid
//            SetTextureFilter SetTextureWrap DrawTexturePro
//   text     MeasureText DrawText
//   audio    InitAudioDevice CloseAudioDevice IsAudioDeviceReady SetMasterVolume
//            GetMasterVolume LoadWaveFromMemory UnloadWave LoadSoundFromWave UnloadSound
//            PlaySound StopSound IsSoundPlaying SetSoundVolume SetSoundPitch
//            SetAudioStreamBufferSizeDefault LoadAudioStream UnloadAudioStream
//            UpdateAudioStream IsAudioStreamProcessed PlayAudioStream StopAudioStream
//            IsAudioStreamPlaying SetAudioStreamVolume
//   rlgl     see rl/rlgl.h
// Text is drawn with a TrueType font found through fontconfig in place of raylib's
// built-in bitmap font; sizes and spacing follow raylib's default-font rules.
#pragma once

#include <stdbool.h>

#define RAYLIB_VERSION "5.5"

#ifndef PI
// The guard lets a PI defined earlier stand; DEG2RAD expands where it is used and so takes
// whichever PI holds there.
#define PI 3.14159265358979323846f
#endif
// Raylib's angles are in degrees, C's trigonometry in radians: 90 * DEG2RAD is about 1.5708. The
// outer parentheses keep a division by DEG2RAD whole.
#define DEG2RAD (PI / 180.0f)

typedef struct Vector2 {
    float x;
    float y;
} Vector2;

typedef struct Rectangle {
    float x;
    float y;
    float width;
    float height;
} Rectangle;

// Four bytes in r, g, b, a order, so an array of Color has the memory layout of
// PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 pixels.
typedef struct Color {
    unsigned char r;
    unsigned char g;
    unsigned char b;
    unsigned char a;
} Color;

#ifdef __cplusplus
// C++ has no standard compound literals, so the cast form of C becomes plain brace initialisation:
// CLITERAL(Color){0, 0, 0, 255} turns into Color{0, 0, 0, 255}.
#define CLITERAL(type) type
#else
#define CLITERAL(type) (type)
#endif

#define BLANK CLITERAL(Color){0, 0, 0, 0}
#define WHITE CLITERAL(Color){255, 255, 255, 255}
#define BLACK CLITERAL(Color){0, 0, 0, 255}
// Not a neutral tint: multiplying by 245/255 darkens a texture to about 96 %, where WHITE leaves
// it unchanged.
#define RAYWHITE CLITERAL(Color){245, 245, 245, 255}

// Pixels in main memory. Copying the struct copies the pointer alone, so copies share data and
// unloading one leaves the others dangling. Without mipmaps, a 64 x 32 image in R8G8B8A8 takes 64
// * 32 * 4 = 8192 bytes.
typedef struct Image {
    void* data;
    int width;
    int height;
    int mipmaps;
    int format;
} Image;

// A handle to pixels held by OpenGL. Copies name the same texture through id, so it is to be
// unloaded once; id 0 is no texture.
typedef struct Texture {
    unsigned int id;
    int width;
    int height;
    int mipmaps;
    int format;
} Texture;
typedef Texture Texture2D;

// locs points to a table of uniform and attribute locations indexed by ShaderLocationIndex. Copies
// of the struct share both the program and the table.
typedef struct Shader {
    unsigned int id;
    int* locs;
} Shader;

// Puts the world point target at the screen point offset, with zoom and rotation (degrees) about
// it. With offset (400, 300), target (100, 50), zoom 2 and no rotation, world (110, 50) lands at
// (420, 300). A zero-filled camera has zoom 0, which shrinks the world to a point, so set zoom to
// 1 for natural size.
typedef struct Camera2D {
    Vector2 offset;
    Vector2 target;
    float rotation;
    float zoom;
} Camera2D;

// A frame holds one sample for every channel, and sampleSize is in bits: 48000 stereo frames of 16
// bits take 48000 * 2 * 2 = 192000 bytes.
typedef struct Wave {
    unsigned int frameCount;
    unsigned int sampleRate;
    unsigned int sampleSize;
    unsigned int channels;
    void* data;
} Wave;

// Left incomplete here, so callers can hold pointers to it but not reach its fields, which the
// mixer reads and writes under the audio mutex.
typedef struct rAudioBuffer rAudioBuffer;
typedef struct rAudioProcessor rAudioProcessor;

// Passed by value, yet copies act on one stream, because position, volume and playing state live
// behind buffer.
typedef struct AudioStream {
    rAudioBuffer* buffer;
    rAudioProcessor* processor;
    unsigned int sampleRate;
    unsigned int sampleSize;
    unsigned int channels;
} AudioStream;

// Uses the same kind of mixer buffer as a stream, but ends differently: a sound that runs out
// stops and rewinds, while a starved stream gives silence and waits for data.
typedef struct Sound {
    AudioStream stream;
    unsigned int frameCount;
} Sound;

// Separate bits, to be joined with |: vsync and resizable give 0x40 | 0x04 = 0x44. The list is not
// in order of value.
typedef enum {
    FLAG_VSYNC_HINT = 0x00000040,
    FLAG_FULLSCREEN_MODE = 0x00000002,
    FLAG_WINDOW_RESIZABLE = 0x00000004,
    FLAG_WINDOW_UNDECORATED = 0x00000008,
    FLAG_WINDOW_HIDDEN = 0x00000080,
    FLAG_WINDOW_MINIMIZED = 0x00000200,
    FLAG_WINDOW_MAXIMIZED = 0x00000400,
    FLAG_WINDOW_UNFOCUSED = 0x00000800,
    FLAG_WINDOW_TOPMOST = 0x00001000,
    FLAG_WINDOW_ALWAYS_RUN = 0x00000100,
    FLAG_WINDOW_TRANSPARENT = 0x00000010,
    FLAG_WINDOW_HIGHDPI = 0x00002000,
    FLAG_WINDOW_MOUSE_PASSTHROUGH = 0x00004000,
    FLAG_BORDERLESS_WINDOWED_MODE = 0x00008000,
    FLAG_MSAA_4X_HINT = 0x00000020,
    FLAG_INTERLACED_HINT = 0x00010000
} ConfigFlags;

// Rises with severity, so a threshold hides the levels below it and LOG_NONE hides ordinary
// messages altogether. The report of a missing sound device goes straight to stderr for that
// reason.
typedef enum {
    LOG_ALL = 0,
    LOG_TRACE,
    LOG_DEBUG,
    LOG_INFO,
    LOG_WARNING,
    LOG_ERROR,
    LOG_FATAL,
    LOG_NONE
} TraceLogLevel;

// The values are GLFW's key codes, so they need no translation table. They name key positions on a
// US layout, not typed characters; text comes from GetCharPressed. The highest is 348, so a table
// indexed by key needs 349 entries.
typedef enum {
    KEY_NULL = 0,
    KEY_APOSTROPHE = 39,
    KEY_COMMA = 44,
    KEY_MINUS = 45,
    KEY_PERIOD = 46,
    KEY_SLASH = 47,
    KEY_ZERO = 48,
    KEY_ONE = 49,
    KEY_TWO = 50,
    KEY_THREE = 51,
    KEY_FOUR = 52,
    KEY_FIVE = 53,
    KEY_SIX = 54,
    KEY_SEVEN = 55,
    KEY_EIGHT = 56,
    KEY_NINE = 57,
    KEY_SEMICOLON = 59,
    KEY_EQUAL = 61,
    // Letters carry the ASCII codes of the capitals, so KEY_A + 3 is KEY_D; a typed 'a' (97) does
    // not match KEY_A.
    KEY_A = 65,
    KEY_B = 66,
    KEY_C = 67,
    KEY_D = 68,
    KEY_E = 69,
    KEY_F = 70,
    KEY_G = 71,
    KEY_H = 72,
    KEY_I = 73,
    KEY_J = 74,
    KEY_K = 75,
    KEY_L = 76,
    KEY_M = 77,
    KEY_N = 78,
    KEY_O = 79,
    KEY_P = 80,
    KEY_Q = 81,
    KEY_R = 82,
    KEY_S = 83,
    KEY_T = 84,
    KEY_U = 85,
    KEY_V = 86,
    KEY_W = 87,
    KEY_X = 88,
    KEY_Y = 89,
    KEY_Z = 90,
    KEY_LEFT_BRACKET = 91,
    KEY_BACKSLASH = 92,
    KEY_RIGHT_BRACKET = 93,
    KEY_GRAVE = 96,
    KEY_SPACE = 32,
    KEY_ESCAPE = 256,
    KEY_ENTER = 257,
    KEY_TAB = 258,
    KEY_BACKSPACE = 259,
    KEY_INSERT = 260,
    KEY_DELETE = 261,
    KEY_RIGHT = 262,
    KEY_LEFT = 263,
    KEY_DOWN = 264,
    KEY_UP = 265,
    KEY_PAGE_UP = 266,
    KEY_PAGE_DOWN = 267,
    KEY_HOME = 268,
    KEY_END = 269,
    KEY_CAPS_LOCK = 280,
    KEY_SCROLL_LOCK = 281,
    KEY_NUM_LOCK = 282,
    KEY_PRINT_SCREEN = 283,
    KEY_PAUSE = 284,
    KEY_F1 = 290,
    KEY_F2 = 291,
    KEY_F3 = 292,
    KEY_F4 = 293,
    KEY_F5 = 294,
    KEY_F6 = 295,
    KEY_F7 = 296,
    KEY_F8 = 297,
    KEY_F9 = 298,
    KEY_F10 = 299,
    KEY_F11 = 300,
    KEY_F12 = 301,
    KEY_LEFT_SHIFT = 340,
    KEY_LEFT_CONTROL = 341,
    KEY_LEFT_ALT = 342,
    KEY_LEFT_SUPER = 343,
    KEY_RIGHT_SHIFT = 344,
    KEY_RIGHT_CONTROL = 345,
    KEY_RIGHT_ALT = 346,
    KEY_RIGHT_SUPER = 347,
    KEY_KB_MENU = 348,
    // The keypad has codes apart from the main keys: its 0 is 320 against 48, its Enter 335
    // against 257. A binding meant for both must test both.
    KEY_KP_0 = 320,
    KEY_KP_1 = 321,
    KEY_KP_2 = 322,
    KEY_KP_3 = 323,
    KEY_KP_4 = 324,
    KEY_KP_5 = 325,
    KEY_KP_6 = 326,
    KEY_KP_7 = 327,
    KEY_KP_8 = 328,
    KEY_KP_9 = 329,
    KEY_KP_DECIMAL = 330,
    KEY_KP_DIVIDE = 331,
    KEY_KP_MULTIPLY = 332,
    KEY_KP_SUBTRACT = 333,
    KEY_KP_ADD = 334,
    KEY_KP_ENTER = 335,
    KEY_KP_EQUAL = 336
} KeyboardKey;

typedef enum {
    MOUSE_BUTTON_LEFT = 0,
    MOUSE_BUTTON_RIGHT = 1,
    MOUSE_BUTTON_MIDDLE = 2,
    MOUSE_BUTTON_SIDE = 3,
    MOUSE_BUTTON_EXTRA = 4,
    MOUSE_BUTTON_FORWARD = 5,
    MOUSE_BUTTON_BACK = 6
} MouseButton;

// Values 1 to 10 follow the order of GLFW's standard cursor shapes, 0x00036001 to 0x0003600A, so
// reordering them would break a mapping by offset.
typedef enum {
    MOUSE_CURSOR_DEFAULT = 0,
    MOUSE_CURSOR_ARROW = 1,
    MOUSE_CURSOR_IBEAM = 2,
    MOUSE_CURSOR_CROSSHAIR = 3,
    MOUSE_CURSOR_POINTING_HAND = 4,
    MOUSE_CURSOR_RESIZE_EW = 5,
    MOUSE_CURSOR_RESIZE_NS = 6,
    MOUSE_CURSOR_RESIZE_NWSE = 7,
    MOUSE_CURSOR_RESIZE_NESW = 8,
    MOUSE_CURSOR_RESIZE_ALL = 9,
    MOUSE_CURSOR_NOT_ALLOWED = 10
} MouseCursor;

// Plain indices, not bits as in the XInput masks, so they can't be joined with |. Buttons are
// named by position: the lower right-hand one is 7 here, while XInput's A is the mask 0x1000.
typedef enum {
    GAMEPAD_BUTTON_UNKNOWN = 0,
    GAMEPAD_BUTTON_LEFT_FACE_UP,
    GAMEPAD_BUTTON_LEFT_FACE_RIGHT,
    GAMEPAD_BUTTON_LEFT_FACE_DOWN,
    GAMEPAD_BUTTON_LEFT_FACE_LEFT,
    GAMEPAD_BUTTON_RIGHT_FACE_UP,
    GAMEPAD_BUTTON_RIGHT_FACE_RIGHT,
    GAMEPAD_BUTTON_RIGHT_FACE_DOWN,
    GAMEPAD_BUTTON_RIGHT_FACE_LEFT,
    GAMEPAD_BUTTON_LEFT_TRIGGER_1,
    GAMEPAD_BUTTON_LEFT_TRIGGER_2,
    GAMEPAD_BUTTON_RIGHT_TRIGGER_1,
    GAMEPAD_BUTTON_RIGHT_TRIGGER_2,
    GAMEPAD_BUTTON_MIDDLE_LEFT,
    GAMEPAD_BUTTON_MIDDLE,
    GAMEPAD_BUTTON_MIDDLE_RIGHT,
    GAMEPAD_BUTTON_LEFT_THUMB,
    GAMEPAD_BUTTON_RIGHT_THUMB
} GamepadButton;

// The order is that of GLFW's gamepad axes. GLFW counts stick Y positive downwards, the opposite
// of the XInput records, so moving a value between the two needs a change of sign.
typedef enum {
    GAMEPAD_AXIS_LEFT_X = 0,
    GAMEPAD_AXIS_LEFT_Y = 1,
    GAMEPAD_AXIS_RIGHT_X = 2,
    GAMEPAD_AXIS_RIGHT_Y = 3,
    // GLFW's triggers rest at -1 and reach 1 when fully pulled; (value + 1) / 2 brings that to 0
    // to 1, a half pull of 0 giving 0.5.
    GAMEPAD_AXIS_LEFT_TRIGGER = 4,
    GAMEPAD_AXIS_RIGHT_TRIGGER = 5
} GamepadAxis;

// Indices into Shader.locs, not OpenGL locations. The location to pass on is the entry, such as
// locs[SHADER_LOC_MATRIX_MVP], not the constant itself.
typedef enum {
    SHADER_LOC_VERTEX_POSITION = 0,
    SHADER_LOC_VERTEX_TEXCOORD01,
    SHADER_LOC_VERTEX_TEXCOORD02,
    SHADER_LOC_VERTEX_NORMAL,
    SHADER_LOC_VERTEX_TANGENT,
    SHADER_LOC_VERTEX_COLOR,
    SHADER_LOC_MATRIX_MVP,
    SHADER_LOC_MATRIX_VIEW,
    SHADER_LOC_MATRIX_PROJECTION,
    SHADER_LOC_MATRIX_MODEL,
    SHADER_LOC_MATRIX_NORMAL,
    SHADER_LOC_VECTOR_VIEW,
    SHADER_LOC_COLOR_DIFFUSE,
    SHADER_LOC_COLOR_SPECULAR,
    SHADER_LOC_COLOR_AMBIENT,
    SHADER_LOC_MAP_ALBEDO,
    SHADER_LOC_MAP_METALNESS,
    SHADER_LOC_MAP_NORMAL,
    SHADER_LOC_MAP_ROUGHNESS,
    SHADER_LOC_MAP_OCCLUSION,
    SHADER_LOC_MAP_EMISSION,
    SHADER_LOC_MAP_HEIGHT,
    SHADER_LOC_MAP_CUBEMAP,
    SHADER_LOC_MAP_IRRADIANCE,
    SHADER_LOC_MAP_PREFILTER,
    SHADER_LOC_MAP_BRDF,
    SHADER_LOC_VERTEX_BONEIDS,
    SHADER_LOC_VERTEX_BONEWEIGHTS,
    SHADER_LOC_BONE_MATRICES
} ShaderLocationIndex;
// Another name for slot 15, so setting the diffuse map's location also sets the albedo map's.
#define SHADER_LOC_MAP_DIFFUSE SHADER_LOC_MAP_ALBEDO

// Tells SetShaderValue how to read its untyped pointer: VEC3 takes three floats, 12 bytes. A wrong
// type reads past the value or takes an integer's bits for a float.
typedef enum {
    SHADER_UNIFORM_FLOAT = 0,
    SHADER_UNIFORM_VEC2,
    SHADER_UNIFORM_VEC3,
    SHADER_UNIFORM_VEC4,
    SHADER_UNIFORM_INT,
    SHADER_UNIFORM_IVEC2,
    SHADER_UNIFORM_IVEC3,
    SHADER_UNIFORM_IVEC4,
    SHADER_UNIFORM_UINT,
    SHADER_UNIFORM_UIVEC2,
    SHADER_UNIFORM_UIVEC3,
    SHADER_UNIFORM_UIVEC4,
    SHADER_UNIFORM_SAMPLER2D
} ShaderUniformDataType;

// Starts at 1, so a zero-filled Image has no valid format. The format fixes the bytes per pixel,
// for instance 1 for GRAYSCALE, 3 for R8G8B8 and 4 for R8G8B8A8.
typedef enum {
    PIXELFORMAT_UNCOMPRESSED_GRAYSCALE = 1,
    PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA,
    PIXELFORMAT_UNCOMPRESSED_R5G6B5,
    PIXELFORMAT_UNCOMPRESSED_R8G8B8,
    PIXELFORMAT_UNCOMPRESSED_R5G5B5A1,
    PIXELFORMAT_UNCOMPRESSED_R4G4B4A4,
    PIXELFORMAT_UNCOMPRESSED_R8G8B8A8,
    PIXELFORMAT_UNCOMPRESSED_R32,
    PIXELFORMAT_UNCOMPRESSED_R32G32B32,
    PIXELFORMAT_UNCOMPRESSED_R32G32B32A32,
    PIXELFORMAT_UNCOMPRESSED_R16,
    PIXELFORMAT_UNCOMPRESSED_R16G16B16,
    PIXELFORMAT_UNCOMPRESSED_R16G16B16A16
} PixelFormat;

typedef enum {
    TEXTURE_FILTER_POINT = 0,
    TEXTURE_FILTER_BILINEAR,
    TEXTURE_FILTER_TRILINEAR
} TextureFilter;

// Decides what coordinates outside 0 to 1 sample: at 1.25, repeat reads 0.25, clamp the edge and
// mirrored repeat 0.75.
typedef enum {
    TEXTURE_WRAP_REPEAT = 0,
    TEXTURE_WRAP_CLAMP,
    TEXTURE_WRAP_MIRROR_REPEAT,
    TEXTURE_WRAP_MIRROR_CLAMP
} TextureWrap;

// BLEND_ALPHA expects straight colour, BLEND_ALPHA_PREMULTIPLY colour already multiplied by its
// alpha: half-transparent white is (255, 255, 255, 128) in the first and (128, 128, 128, 128) in
// the second.
typedef enum {
    BLEND_ALPHA = 0,
    BLEND_ADDITIVE,
    BLEND_MULTIPLIED,
    BLEND_ADD_COLORS,
    BLEND_SUBTRACT_COLORS,
    BLEND_ALPHA_PREMULTIPLY,
    BLEND_CUSTOM,
    BLEND_CUSTOM_SEPARATE
} BlendMode;

#ifdef __cplusplus
extern "C" {
#endif

// Creates the OpenGL context, so shaders and textures can be loaded only after it. It returns
// nothing; IsWindowReady tells whether it worked.
void InitWindow(int width, int height, const char* title);
void CloseWindow(void);
bool WindowShouldClose(void);
bool IsWindowReady(void);
bool IsWindowFocused(void);
bool IsWindowFullscreen(void);
bool IsWindowState(unsigned int flag);
void SetWindowState(unsigned int flags);
void ClearWindowState(unsigned int flags);
void ToggleBorderlessWindowed(void);
void SetWindowTitle(const char* title);
void SetWindowPosition(int x, int y);
void SetWindowSize(int width, int height);
int GetScreenWidth(void);
int GetScreenHeight(void);
// Render size counts framebuffer pixels and may differ from the screen size on a scaled display:
// 800 units at scale 1.5 are 1200 pixels.
int GetRenderWidth(void);
int GetRenderHeight(void);
Vector2 GetWindowScaleDPI(void);
int GetMonitorCount(void);
int GetCurrentMonitor(void);
Vector2 GetMonitorPosition(int monitor);
int GetMonitorWidth(int monitor);
int GetMonitorHeight(int monitor);
int GetMonitorRefreshRate(int monitor);
const char* GetClipboardText(void);
void SetClipboardText(const char* text);
void ShowCursor(void);
void HideCursor(void);
void EnableCursor(void);
void DisableCursor(void);
void SetMouseCursor(int cursor);

void SetConfigFlags(unsigned int flags);
void SetTraceLogLevel(int logLevel);
// The attribute has GCC and Clang check the arguments from the third on against the format in the
// second. Text that may hold a percent sign belongs behind "%s".
void TraceLog(int logLevel, const char* text, ...) __attribute__((format(printf, 2, 3)));
void SetExitKey(int key);

void ClearBackground(Color color);
void BeginDrawing(void);
// Shows the frame, polls input and waits out the target frame time. The pressed and released
// queries compare against the previous poll, so a loop that skips this call sees no new input.
void EndDrawing(void);
void BeginMode2D(Camera2D camera);
void EndMode2D(void);
void BeginShaderMode(Shader shader);
void EndShaderMode(void);
void BeginBlendMode(int mode);
void EndBlendMode(void);
void SetTargetFPS(int fps);
float GetFrameTime(void);
double GetTime(void);
void WaitTime(double seconds);

Shader LoadShaderFromMemory(const char* vsCode, const char* fsCode);
// Gives -1 for a name that is not an active uniform, which includes one the GLSL compiler dropped
// because nothing uses it.
int GetShaderLocation(Shader shader, const char* uniformName);
void SetShaderValue(Shader shader, int locIndex, const void* value, int uniformType);
void SetShaderValueTexture(Shader shader, int locIndex, Texture2D texture);
void UnloadShader(Shader shader);

bool IsKeyPressed(int key);
bool IsKeyDown(int key);
bool IsKeyReleased(int key);
bool IsKeyUp(int key);
// Takes one Unicode code point from a queue and gives 0 when it is empty; several may arrive in a
// frame, so call it until it gives 0.
int GetCharPressed(void);
bool IsMouseButtonPressed(int button);
bool IsMouseButtonDown(int button);
bool IsMouseButtonReleased(int button);
int GetMouseX(void);
int GetMouseY(void);
Vector2 GetMousePosition(void);
Vector2 GetMouseDelta(void);
float GetMouseWheelMove(void);
Vector2 GetMouseWheelMoveV(void);
bool IsGamepadAvailable(int gamepad);
const char* GetGamepadName(int gamepad);
bool IsGamepadButtonPressed(int gamepad, int button);
bool IsGamepadButtonDown(int gamepad, int button);
bool IsGamepadButtonReleased(int gamepad, int button);
float GetGamepadAxisMovement(int gamepad, int axis);

void DrawLine(int startPosX, int startPosY, int endPosX, int endPosY, Color color);
void DrawLineV(Vector2 startPos, Vector2 endPos, Color color);
void DrawLineEx(Vector2 startPos, Vector2 endPos, float thick, Color color);
void DrawRectangle(int posX, int posY, int width, int height, Color color);
void DrawRectangleV(Vector2 position, Vector2 size, Color color);
void DrawRectangleRec(Rectangle rec, Color color);
void DrawRectangleLinesEx(Rectangle rec, float lineThick, Color color);

Image LoadImage(const char* fileName);
Image LoadImageFromScreen(void);
Image GenImageColor(int width, int height, Color color);
// Takes a pointer because conversion replaces both the pixel data and the format in the caller's
// struct.
void ImageFormat(Image* image, int newFormat);
bool ExportImage(Image image, const char* fileName);
void UnloadImage(Image image);

Texture2D LoadTextureFromImage(Image image);
// No size is passed: pixels must hold the full width * height in the texture's own format, or the
// read runs past its end.
void UpdateTexture(Texture2D texture, const void* pixels);
void UnloadTexture(Texture2D texture);
bool IsTextureValid(Texture2D texture);
void SetTextureFilter(Texture2D texture, int filter);
void SetTextureWrap(Texture2D texture, int wrap);
// origin is measured from dest's top left corner, and that point lands on dest.x, dest.y and is
// the pivot. With dest (100, 100, 64, 64) and origin (32, 32) the unrotated image covers 68 to 132
// both ways, turning about its centre.
void DrawTexturePro(Texture2D texture, Rectangle source, Rectangle dest, Vector2 origin,
                    float rotation, Color tint);

// The width depends on the font fontconfig finds, so measure text rather than store widths.
int MeasureText(const char* text, int fontSize);
void DrawText(const char* text, int posX, int posY, int fontSize, Color color);

// Falls back to the silent device, so audio is ready even without a sound card. The open may block
// for about three seconds, and a second call while ready just logs a warning.
void InitAudioDevice(void);
// Does nothing unless the device is ready. The silent clock thread is joined before ready is
// cleared. If SDL's close times out after about a second, later opens in this process use the
// silent device.
void CloseAudioDevice(void);
bool IsAudioDeviceReady(void);
// Scales the sum of the playing buffers before it is clipped to -1 to 1: two samples of 0.8 give
// 1.6, clipped to 1.0 at volume 1 but passed as 0.8 at volume 0.5.
void SetMasterVolume(float volume);
float GetMasterVolume(void);
Wave LoadWaveFromMemory(const char* fileType, const unsigned char* fileData, int dataSize);
void UnloadWave(Wave wave);
Sound LoadSoundFromWave(Wave wave);
void UnloadSound(Sound sound);
void PlaySound(Sound sound);
void StopSound(Sound sound);
bool IsSoundPlaying(Sound sound);
void SetSoundVolume(Sound sound, float volume);
// Pitch changes the reading speed, and so the length too. A 44100 Hz sound on a 48000 Hz device
// advances 0.91875 source frames per output frame at pitch 1 and 1.8375 at pitch 2. At 0 or below
// the mixer skips the sound, which keeps its place.
void SetSoundPitch(Sound sound, float pitch);
// Just stores the number for streams loaded later; the buffers already registered are left alone.
void SetAudioStreamBufferSizeDefault(int size);
AudioStream LoadAudioStream(unsigned int sampleRate, unsigned int sampleSize, unsigned int channels);
void UnloadAudioStream(AudioStream stream);
// The mixer reads a stream's buffer as two halves and marks one processed when it has played
// through. With 2048 frames in all, reading frame 1023 frees the first half for new data while the
// second plays.
void UpdateAudioStream(AudioStream stream, const void* data, int frameCount);
// Producers pace themselves on this. The silent device also consumes frames, by its own clock or,
// with the manual clock, when advanced, so they keep going without a sound card.
bool IsAudioStreamProcessed(AudioStream stream);
void PlayAudioStream(AudioStream stream);
void StopAudioStream(AudioStream stream);
bool IsAudioStreamPlaying(AudioStream stream);
// A gain for this stream alone, applied before the streams are summed and the master volume
// follows.
void SetAudioStreamVolume(AudioStream stream, float volume);

#ifdef __cplusplus
}
#endif
