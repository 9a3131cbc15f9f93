/*
 * Checks the vector and matrix replacements against results worked out by hand. Tests write
 * operands to fixed guest addresses, pass those addresses in a0 and up and floats in f12 and up,
 * then read the output back, mostly from kOut. Registers and memory persist within a test, so a
 * later call often reuses earlier operands and sets only what differs. Vectors are rows multiplied
 * from the left, which makes row three of a matrix its translation.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "stubs/ps2_stubs.h"
#include "stub_fixture.h"

namespace {

using Vector = std::array<float, 4>;
using Matrix = std::array<Vector, 4>;
using IntVector = std::array<int32_t, 4>;

// The 0x100 spacing leaves room for a 64-byte matrix at each address without overlap.
constexpr uint32_t kOut = 0x2000;
constexpr uint32_t kFirst = 0x2100;
constexpr uint32_t kSecond = 0x2200;
constexpr uint32_t kThird = 0x2300;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const Matrix kIdentity{Vector{1, 0, 0, 0}, Vector{0, 1, 0, 0}, Vector{0, 0, 1, 0}, Vector{0, 0, 0, 1}};

class Vu0Test : public StubTest {
 protected:
  // Copies raw bytes, so a host array of four floats or integers has exactly the guest's 16-byte
  // layout.
  template <typename T>
  void put(uint32_t address, const T& value) {
    putBytes(address, &value, sizeof(value));
  }
  template <typename T>
  T get(uint32_t address) const {
    T value{};
    std::memcpy(&value, rdram + address, sizeof(value));
    return value;
  }
  Vector outVector() const { return get<Vector>(kOut); }
  Matrix outMatrix() const { return get<Matrix>(kOut); }
};

void expectVectorNear(const Vector& actual, const Vector& expected, float tolerance = 1e-6f) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << "component " << c;
}

void expectMatrixNear(const Matrix& actual, const Matrix& expected, float tolerance = 1e-6f) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << "row " << r << " col " << c;
  }
}

struct VectorCase {
  const char* name;
  void (*stub)(uint8_t*, R5900Context*, PS2Runtime*);
  Vector u;
  Vector v;
  float scalar;
  Vector expected;
};

// out at a0, u at a1, v at a2, a scalar in f12.
TEST_F(Vu0Test, VectorArithmeticFollowsTheFloatRules) {
  // Rows worth tracing: clamp takes 5 as lower and 1 as upper bound and applies the upper one
  // last, so all components end at 1. Interpolation is u * t + v * (1 - t), so 2 * 0.25 + 0 = 0.5.
  // Normalize uses the xyz length, sqrt(9 + 16) = 5, and clears w. Division by zero gives 0, not
  // infinity, and the xyz forms copy w from u.
  const VectorCase cases[] = {
      {"add", ps2_stubs::sceVu0AddVector, {1, 2, 3, 4}, {0.5f, -2, 10, 1}, 0, {1.5f, 0, 13, 5}},
      {"sub", ps2_stubs::sceVu0SubVector, {1, 2, 3, 4}, {0.5f, -2, 10, 1}, 0, {0.5f, 4, -7, 3}},
      {"mul", ps2_stubs::sceVu0MulVector, {1, 2, 3, 4}, {0.5f, -2, 10, 1}, 0, {0.5f, -4, 30, 4}},
      {"scale", ps2_stubs::sceVu0ScaleVector, {1, 2, 3, 4}, {}, 2, {2, 4, 6, 8}},
      {"scale xyz", ps2_stubs::sceVu0ScaleVectorXYZ, {1, 2, 3, 4}, {}, 2, {2, 4, 6, 4}},
      {"div", ps2_stubs::sceVu0DivVector, {1, 2, 3, 4}, {}, 4, {0.25f, 0.5f, 0.75f, 1}},
      {"div by zero", ps2_stubs::sceVu0DivVector, {1, 2, 3, 4}, {}, 0, {0, 0, 0, 0}},
      {"div xyz by zero", ps2_stubs::sceVu0DivVectorXYZ, {1, 2, 3, 4}, {}, 0, {0, 0, 0, 4}},
      {"clamp with lo above hi", ps2_stubs::sceVu0ClampVector, {-3, 0, 3, 9}, {}, 5, {1, 1, 1, 1}},
      {"inter", ps2_stubs::sceVu0InterVector, {2, 4, 6, 8}, {0, 0, 0, 0}, 0.25f, {0.5f, 1, 1.5f, 2}},
      {"inter xyz", ps2_stubs::sceVu0InterVectorXYZ, {2, 4, 6, 8}, {4, 4, 4, 4}, 0.5f, {3, 4, 5, 8}},
      {"normalize", ps2_stubs::sceVu0Normalize, {3, 0, 4, 9}, {}, 0, {0.6f, 0, 0.8f, 0}},
      {"normalize below threshold", ps2_stubs::sceVu0Normalize, {0, 0, 1e-7f, 5}, {}, 0, {0, 0, 0, 0}},
      {"outer", ps2_stubs::sceVu0OuterProduct, {1, 0, 0, 7}, {0, 1, 0, 7}, 0, {0, 0, 1, 0}},
  };
  for (const VectorCase& row : cases) {
    SCOPED_TRACE(row.name);
    put(kFirst, row.u);
    put(kSecond, row.v);
    setArg(0, kOut);
    setArg(1, kFirst);
    setArg(2, kSecond);
    setFloat(0, row.scalar);
    // The upper bound of the clamp row.
    setFloat(1, 1.0f);
    call(row.stub);
    expectVectorNear(outVector(), row.expected);
    EXPECT_EQ(v0(), 0);
  }
}

TEST_F(Vu0Test, ClampKeepsNaNAndOverflowReachesInfinity) {
  // NaN fails both bound comparisons and so passes through unclamped.
  put(kFirst, Vector{kNaN, -10, 10, 0.5f});
  setArg(0, kOut);
  setArg(1, kFirst);
  setFloat(0, -1);
  setFloat(1, 1);
  call(ps2_stubs::sceVu0ClampVector);
  const Vector clamped = outVector();
  EXPECT_TRUE(std::isnan(clamped[0]));
  EXPECT_EQ(clamped[1], -1);
  EXPECT_EQ(clamped[2], 1);
  EXPECT_EQ(clamped[3], 0.5f);

  // 3e38 * 10 exceeds the largest float, about 3.4e38; the result becomes infinity instead of
  // stopping at that maximum.
  put(kFirst, Vector{3e38f, 1, 1, 1});
  setFloat(0, 10);
  call(ps2_stubs::sceVu0ScaleVector);
  EXPECT_TRUE(std::isinf(outVector()[0]));
}

TEST_F(Vu0Test, InnerProductGoesToF0AndItsBitsToV0) {
  // The w of 100 must be ignored: 4 + 10 + 18 = 32, where including it would give 10032.
  put(kFirst, Vector{1, 2, 3, 100});
  put(kSecond, Vector{4, 5, 6, 100});
  setArg(0, kFirst);
  setArg(1, kSecond);
  call(ps2_stubs::sceVu0InnerProduct);
  EXPECT_EQ(f0(), 32.0f);
  EXPECT_EQ(v0(), 0x42000000);

  // A negative result, -1, sets the top bit, which is what shows the sign extension in v0.
  put(kFirst, Vector{-1, 0, 0, 0});
  put(kSecond, Vector{1, 0, 0, 0});
  call(ps2_stubs::sceVu0InnerProduct);
  EXPECT_EQ(v0(), static_cast<int32_t>(0xBF800000u)) << "the float's bits are sign-extended";
  EXPECT_EQ(v0High(), 0u);

  // The vector needs 16 bytes. The product is then 0 in both registers, replacing the -1 of the
  // call before.
  setArg(0, 0x1FFFFF8);  // only 8 bytes before the end of main RAM
  call(ps2_stubs::sceVu0InnerProduct);
  EXPECT_EQ(f0(), 0.0f);
  EXPECT_EQ(v0(), 0);
}

TEST_F(Vu0Test, FloatIntegerConversionsTruncateAndSaturateToTheMinimum) {
  // FTOI4 scales by 16 first, so 1.5 becomes 24; FTOI0 doesn't, and cuts -1.5 to -1, toward zero.
  // Values out of range give the minimum whatever their sign: 1e10 does so just like NaN.
  put(kFirst, Vector{1.5f, -1.5f, 1e10f, kNaN});
  setArg(0, kOut);
  setArg(1, kFirst);
  call(ps2_stubs::sceVu0FTOI4Vector);
  EXPECT_EQ(get<IntVector>(kOut), (IntVector{24, -24, INT32_MIN, INT32_MIN}));
  call(ps2_stubs::sceVu0FTOI0Vector);
  EXPECT_EQ(get<IntVector>(kOut), (IntVector{1, -1, INT32_MIN, INT32_MIN}));

  // ITOF4 divides by 16, so 24 becomes 1.5 and 1 becomes 0.0625, both exact in a float.
  put(kFirst, IntVector{24, -8, 0, 1});
  call(ps2_stubs::sceVu0ITOF4Vector);
  EXPECT_EQ(outVector(), (Vector{1.5f, -0.5f, 0, 0.0625f}));
  call(ps2_stubs::sceVu0ITOF0Vector);
  EXPECT_EQ(outVector(), (Vector{24, -8, 0, 1}));
}

TEST_F(Vu0Test, ScreenClipFlagsTreatNaNAsBelowTheRange) {
  struct Case {
    Vector v;
    int64_t flags;
  };
  // Flag 1 is x above 4096, 2 is x below -4096, 4 and 8 are the same for y. So (4097, -4097) gives
  // 1 + 8 = 9, the bound 4096 itself is inside, and two NaNs give 2 + 8 = 10.
  const Case cases[] = {
      {{4097, -4097, 0, 0}, 9}, {{-4097, 4097, 0, 0}, 6}, {{0, 4096, 0, 0}, 0},
      {{0, -4096.5f, 0, 0}, 8}, {{kNaN, kNaN, 0, 0}, 10},
  };
  for (const Case& row : cases) {
    put(kFirst, row.v);
    setArg(0, kFirst);
    call(ps2_stubs::sceVu0ClipScreen);
    EXPECT_EQ(v0(), row.flags) << row.v[0] << ", " << row.v[1];
  }

  // The flags of the vectors are combined: 1 from the first and 8 from the third make 9.
  put(kFirst, Vector{4097, 0, 0, 0});
  put(kSecond, Vector{0, -5000, 0, 0});
  setArg(0, kFirst);
  setArg(1, 0x70004000 - 8);  // a vector that would leave the scratchpad adds nothing
  setArg(2, kSecond);
  call(ps2_stubs::sceVu0ClipScreen3);
  EXPECT_EQ(v0(), 9);
}

TEST_F(Vu0Test, ClipAllNeedsEveryVertexOutside) {
  // The two opposite corners of the clip box, followed by the transform for the vertices.
  put(kFirst, Vector{-1, -1, 0, 0});
  put(kSecond, Vector{1, 1, 0, 0});
  put(kThird, kIdentity);
  const uint32_t vertices = 0x3000;
  put(vertices, Vector{2, 0, 0, 1});        // right of the box
  put(vertices + 16, Vector{0, -3, 0, 1});  // below it
  put(vertices + 32, Vector{0.5f, 0.5f, 0, 1});
  setArg(0, kFirst);
  setArg(1, kSecond);
  setArg(2, kThird);
  setArg(3, vertices);

  // Two vertices outside different sides still count as all outside. No vertices, or a negative
  // count, also gives 1, and the third vertex, inside the box, turns the answer to 0.
  const std::pair<int32_t, int64_t> cases[] = {{0, 1}, {-1, 1}, {2, 1}, {3, 0}};
  for (const auto& [count, expected] : cases) {
    setArg(4, static_cast<uint32_t>(count));
    call(ps2_stubs::sceVu0ClipAll);
    EXPECT_EQ(v0(), expected) << "count " << count;
  }

  put(vertices, Vector{kNaN, 0, 0, 1});
  setArg(4, 1);
  call(ps2_stubs::sceVu0ClipAll);
  EXPECT_EQ(v0(), 1) << "a NaN comparison counts as outside";
}

TEST_F(Vu0Test, ApplyAndMultiplyUseRowThreeAsTheTranslation) {
  const Matrix translate{Vector{1, 0, 0, 0}, Vector{0, 1, 0, 0}, Vector{0, 0, 1, 0}, Vector{10, 20, 30, 1}};
  const Matrix scale{Vector{2, 0, 0, 0}, Vector{0, 3, 0, 0}, Vector{0, 0, 4, 0}, Vector{0, 0, 0, 1}};
  put(kFirst, translate);
  // The w of 1 brings in the translation: x = 1 * 1 + 1 * 10 = 11.
  put(kSecond, Vector{1, 1, 1, 1});
  setArg(0, kOut);
  setArg(1, kFirst);
  setArg(2, kSecond);
  call(ps2_stubs::sceVu0ApplyMatrix);
  EXPECT_EQ(outVector(), (Vector{11, 21, 31, 1}));

  // out = B·A with A at a1, B at a2: scale first, then translate.
  put(kFirst, translate);
  put(kSecond, scale);
  call(ps2_stubs::sceVu0MulMatrix);
  // The translation stays unscaled, which tells the order apart: multiplied the other way round,
  // row three would be (20, 60, 120, 1).
  expectMatrixNear(outMatrix(), Matrix{Vector{2, 0, 0, 0}, Vector{0, 3, 0, 0}, Vector{0, 0, 4, 0},
                                       Vector{10, 20, 30, 1}});

  // The output may be one of the inputs.
  setArg(0, kFirst);
  call(ps2_stubs::sceVu0MulMatrix);
  EXPECT_EQ(get<Matrix>(kFirst)[0][0], 2.0f);
}

TEST_F(Vu0Test, MatrixCopiesTransposeAndTranslation) {
  const Matrix m{Vector{1, 2, 3, 4}, Vector{5, 6, 7, 8}, Vector{9, 10, 11, 12}, Vector{13, 14, 15, 2}};
  put(kFirst, m);
  setArg(0, kOut);
  setArg(1, kFirst);
  call(ps2_stubs::sceVu0TransposeMatrix);
  EXPECT_EQ(outMatrix()[0], (Vector{1, 5, 9, 13}));
  EXPECT_EQ(outMatrix()[3], (Vector{4, 8, 12, 2}));

  call(ps2_stubs::sceVu0CopyMatrix);
  EXPECT_EQ(outMatrix(), m);

  // The w of 99 must not be added: row three goes from (13, 14, 15, 2) to (14, 15, 16, 2).
  put(kSecond, Vector{1, 1, 1, 99});
  setArg(2, kSecond);
  call(ps2_stubs::sceVu0TransMatrix);
  EXPECT_EQ(outMatrix()[3], (Vector{14, 15, 16, 2}));
  EXPECT_EQ(outMatrix()[0], m[0]);

  // The 77 already in the output's w must survive the xyz copy; the full copy then replaces it
  // with 4.
  put(kOut, Vector{0, 0, 0, 77});
  put(kFirst, Vector{1, 2, 3, 4});
  call(ps2_stubs::sceVu0CopyVectorXYZ);
  EXPECT_EQ(outVector(), (Vector{1, 2, 3, 77}));
  call(ps2_stubs::sceVu0CopyVector);
  EXPECT_EQ(outVector(), (Vector{1, 2, 3, 4}));
}

TEST_F(Vu0Test, InverseOfARigidTransformKeepsRowThreeW) {
  // A quarter turn about Z with translation (1, 2, 3) and row 3 w of 2.
  const Matrix m{Vector{0, 1, 0, 0}, Vector{-1, 0, 0, 0}, Vector{0, 0, 1, 0}, Vector{1, 2, 3, 2}};
  put(kFirst, m);
  setArg(0, kOut);
  setArg(1, kFirst);
  // The upper 3x3 part is transposed and the translation becomes -(1, 2, 3) times that transpose,
  // or -(2, -1, 3) = (-2, 1, -3). The w of 2 is copied, not inverted to 0.5.
  call(ps2_stubs::sceVu0InversMatrix);
  expectMatrixNear(outMatrix(),
                   Matrix{Vector{0, -1, 0, 0}, Vector{1, 0, 0, 0}, Vector{0, 0, 1, 0}, Vector{-2, 1, -3, 2}});
}

TEST_F(Vu0Test, AxisRotationsTurnEveryRow) {
  // The w column of ones shows that a rotation leaves w alone.
  const Matrix m{Vector{1, 0, 0, 1}, Vector{0, 1, 0, 1}, Vector{0, 0, 1, 1}, Vector{1, 2, 3, 1}};
  const float quarter = static_cast<float>(M_PI / 2);
  struct Case {
    void (*stub)(uint8_t*, R5900Context*, PS2Runtime*);
    Vector row0;
    Vector row3;
  };
  // Row three starts as (1, 2, 3). About Z it becomes (-y, x, z) = (-2, 1, 3), about Y (z, y, -x)
  // = (3, 2, -1), and about X (x, -z, y) = (1, -3, 2).
  const Case cases[] = {
      {ps2_stubs::sceVu0RotMatrixZ, {0, 1, 0, 1}, {-2, 1, 3, 1}},
      {ps2_stubs::sceVu0RotMatrixY, {0, 0, -1, 1}, {3, 2, -1, 1}},
      {ps2_stubs::sceVu0RotMatrixX, {1, 0, 0, 1}, {1, -3, 2, 1}},
  };
  put(kFirst, m);
  setArg(0, kOut);
  setArg(1, kFirst);
  for (const Case& row : cases) {
    setFloat(0, quarter);
    call(row.stub);
    expectVectorNear(outMatrix()[0], row.row0);
    expectVectorNear(outMatrix()[3], row.row3, 1e-5f);
    // A zero angle must return the matrix exactly, while the quarter turn needs a tolerance
    // because the float angle isn't exactly a right angle.
    setFloat(0, 0);
    call(row.stub);
    EXPECT_EQ(outMatrix(), m);
  }

  // Z first, then Y, then X: row (1, 0, 0) turns to (0, 1, 0) about Z and
  // then to (0, 0, 1) about X.
  put(kSecond, Vector{quarter, 0, quarter, 0});
  put(kFirst, kIdentity);
  setArg(2, kSecond);
  call(ps2_stubs::sceVu0RotMatrix);
  expectVectorNear(outMatrix()[0], Vector{0, 0, 1, 0});
}

TEST_F(Vu0Test, RotTransPersDividesByWAndKeepsW) {
  put(kFirst, kIdentity);
  setArg(0, kOut);
  setArg(1, kFirst);
  setArg(2, kSecond);
  struct Case {
    Vector v;
    uint32_t mode;
    IntVector expected;
  };
  // Dividing by w = 2 gives x = 16, y = 32, z = 4. x and y are stored times 16, as 256 and 512.
  // Mode 1 also scales z and w, to 64 and 32; mode 0 stores them as the plain integers 4 and 2. A
  // w of 0 yields zeros instead of a division.
  const Case cases[] = {
      {{32, 64, 8, 2}, 1, {256, 512, 64, 32}},
      {{32, 64, 8, 2}, 0, {256, 512, 4, 2}},
      {{32, 64, 8, 0}, 0, {0, 0, 0, 0}},
  };
  for (const Case& row : cases) {
    put(kSecond, row.v);
    setArg(3, row.mode);
    call(ps2_stubs::sceVu0RotTransPers);
    EXPECT_EQ(get<IntVector>(kOut), row.expected);
  }

  // Per vertex: an output that does not translate skips only its vertex.
  put(kSecond, Vector{16, 16, 16, 1});
  put(kSecond + 16, Vector{1, 2, 3, 1});
  // Output 0 would pass the end of main RAM; output 1 wraps to offset 8.
  setArg(0, 0x01FFFFF8);
  // Here a3 is the number of vertices and the next register the mode. With mode 1 the second
  // vertex (1, 2, 3, 1) comes out as (16, 32, 48, 16).
  setArg(3, 2);
  setArg(4, 1);
  call(ps2_stubs::sceVu0RotTransPersN);
  EXPECT_EQ(get<IntVector>(8), (IntVector{16, 32, 48, 16}));
  EXPECT_EQ(get<uint64_t>(0x01FFFFF8), 0u);
}

TEST_F(Vu0Test, CameraAndLightMatricesNormaliseTheirDirections) {
  put(kFirst, Vector{0, 0, -10, 1});  // position
  put(kSecond, Vector{0, 0, 2, 0});   // looking along +z
  put(kThird, Vector{0, 3, 0, 0});    // up along +y
  setArg(0, kOut);
  setArg(1, kFirst);
  setArg(2, kSecond);
  setArg(3, kThird);
  call(ps2_stubs::sceVu0CameraMatrix);
  // X = yd × zd = (6, 0, 0) normalised; Z = (0, 0, 1); Y = Z × X = (0, 1, 0).
  expectMatrixNear(outMatrix(),
                   Matrix{Vector{1, 0, 0, 0}, Vector{0, 1, 0, 0}, Vector{0, 0, 1, 0}, Vector{0, 0, 10, 1}});

  // These are light directions; each is scaled to length 1 and negated, so (2, 0, 0) gives (-1, 0,
  // 0) and (0, 0, -5) gives (0, 0, 1).
  put(kFirst, Vector{2, 0, 0, 0});
  put(kSecond, Vector{0, 0, 0, 0});  // too short: the zero direction
  put(kThird, Vector{0, 0, -5, 0});
  call(ps2_stubs::sceVu0NormalLightMatrix);
  expectMatrixNear(outMatrix(),
                   Matrix{Vector{-1, 0, 0, 0}, Vector{0, 0, 0, 0}, Vector{0, 0, 1, 0}, Vector{0, 0, 0, 1}});

  const uint32_t ambient = 0x2400;
  put(ambient, Vector{0.1f, 0.2f, 0.3f, 0});
  setArg(4, ambient);
  // Colours are copied as they stand: the 2 in row zero isn't normalised, and the ambient colour
  // becomes row three.
  call(ps2_stubs::sceVu0LightColorMatrix);
  EXPECT_EQ(outMatrix()[0], (Vector{2, 0, 0, 0}));
  EXPECT_EQ(outMatrix()[3], (Vector{0.1f, 0.2f, 0.3f, 0}));
}

TEST_F(Vu0Test, DropShadowMatrixProjectsOntoThePlane) {
  put(kFirst, Vector{0, -1, 0, 0});  // light straight down
  setArg(0, kOut);
  setArg(1, kFirst);
  setFloat(0, 0);
  setFloat(1, 1);
  setFloat(2, 0);  // the plane y = 0
  // Mode 0 takes the vector as a direction. The matrix sends (x, y, z, 1) to (x, 1, z, 1): the
  // zero row drops y and row three supplies the 1.
  setArg(2, 0);
  call(ps2_stubs::sceVu0DropShadowMatrix);
  // r = -1, so q = 1.
  expectMatrixNear(outMatrix(),
                   Matrix{Vector{1, 0, 0, 0}, Vector{0, 0, 0, 0}, Vector{0, 0, 1, 0}, Vector{0, 1, 0, 1}});

  // Mode 1 takes the vector as the light's position, (0, -1, 0). The point (1, 0, 0, 1) maps to
  // (2, 1, 0, 1), where the ray from the light through it reaches y = 1.
  setArg(2, 1);
  call(ps2_stubs::sceVu0DropShadowMatrix);
  expectMatrixNear(outMatrix(),
                   Matrix{Vector{2, 0, 0, 0}, Vector{0, 1, 0, 1}, Vector{0, 0, 2, 0}, Vector{0, 1, 0, 1}});

  // No projection exists here; the result is a matrix of zeros except for a w of 1, with no
  // division by r.
  put(kFirst, Vector{1, 0, 0, 0});  // light parallel to the plane: r = 0
  setArg(2, 0);
  call(ps2_stubs::sceVu0DropShadowMatrix);
  expectMatrixNear(outMatrix(), Matrix{Vector{0, 0, 0, 0}, Vector{0, 0, 0, 0}, Vector{0, 0, 0, 0},
                                       Vector{0, 0, 0, 1}});
}

TEST_F(Vu0Test, ViewScreenMatrixTakesTheFarPlaneFromTheStack) {
  // Eight floats fill f12-f19, so the ninth argument, the far plane, is the first word at the
  // stack pointer.
  const float args[8] = {2, 3, 4, 320, 224, 1, 100, 10};
  for (uint32_t i = 0; i < 8; ++i) setFloat(i, args[i]);
  float farPlane = 1000;
  putBytes(kStackPointer, &farPlane, sizeof(farPlane));
  setArg(0, kOut);
  call(ps2_stubs::sceVu0ViewScreenMatrix);
  const float d = 1000 - 10;
  // With these numbers a = 1000 and b = 0, so the depth b + a / z is 100 at the near plane z = 10
  // and 1 at the far plane z = 1000.
  const float a = 1000 * 10 * (100 - 1) * (1 / d);
  const float b = (1 * 1000 - 10 * 100) * (1 / d);
  expectMatrixNear(outMatrix(),
                   Matrix{Vector{6, 0, 0, 0}, Vector{0, 8, 0, 0}, Vector{320, 224, b, 1}, Vector{0, 0, a, 0}}, 1e-3f);

  // The plane distance d would be 0; both depth terms become 0 instead of dividing by it.
  farPlane = 10;  // equal to f19
  putBytes(kStackPointer, &farPlane, sizeof(farPlane));
  call(ps2_stubs::sceVu0ViewScreenMatrix);
  EXPECT_EQ(outMatrix()[2][2], 0.0f);
  EXPECT_EQ(outMatrix()[3][2], 0.0f);
}

TEST_F(Vu0Test, UnitMatrixAndCosSin) {
  setArg(0, kOut);
  call(ps2_stubs::sceVu0UnitMatrix);
  EXPECT_EQ(outMatrix(), kIdentity);

  // The cosine goes to x and the sine to y, with z and w set to 0.
  setFloat(0, static_cast<float>(M_PI / 3));
  call(ps2_stubs::vu0CosSin);
  expectVectorNear(outVector(), Vector{0.5f, std::sqrt(3.0f) / 2, 0, 0});
}

TEST_F(Vu0Test, AnOperandLeavingItsRegionWritesNothing) {
  // If the marker is still there after a call, the function wrote nothing.
  const Vector marker{7, 7, 7, 7};
  put(kOut, marker);
  put(kFirst, Vector{1, 2, 3, 4});
  setArg(0, kOut);
  setArg(1, 0x70003FF8);  // the vector would run past the scratchpad
  setArg(2, kFirst);
  call(ps2_stubs::sceVu0AddVector);
  EXPECT_EQ(outVector(), marker);

  setArg(1, 0x70003FC8);  // 56 bytes left: too short for a matrix
  call(ps2_stubs::sceVu0ApplyMatrix);
  EXPECT_EQ(outVector(), marker);

  // The first three rows would still fit in the 56 bytes, but no part of the matrix may be
  // written.
  setArg(0, 0x01FFFFC8);  // the output matrix would pass the end of main RAM
  setArg(1, kFirst);
  put(kFirst, kIdentity);
  call(ps2_stubs::sceVu0CopyMatrix);
  EXPECT_EQ(get<Vector>(0x01FFFFC8), (Vector{}));
}

TEST_F(Vu0Test, ScratchpadOperandsAreReachable) {
  const Vector v{1, 2, 3, 4};
  std::memcpy(scratchpad + 0x10, &v, sizeof(v));
  setArg(0, 0x70000020);
  setArg(1, 0x70000010);
  // The same address with bit 31 set must reach the same scratchpad bytes, so the vector is added
  // to itself.
  setArg(2, 0x80000000u | 0x70000010u);
  call(ps2_stubs::sceVu0AddVector);
  Vector sum{};
  std::memcpy(&sum, scratchpad + 0x20, sizeof(sum));
  EXPECT_EQ(sum, (Vector{2, 4, 6, 8}));
}

}  // namespace
