#pragma once

namespace ps2_present {

// GLSL sources of the presenter's passes.
extern const char* const kCompositeFragmentShader;  // for raylib's default vertex stage
extern const char* const kFullScreenVertexShader;   // one triangle over the target, varying vUv
extern const char* const kCopyFragmentShader;

}  // namespace ps2_present

namespace ps2_present {

extern const char* const kPyrDownFragmentShader;
extern const char* const kFlowCoarseToFineFragmentShader;
extern const char* const kFlowFilterFragmentShader;
extern const char* const kSceneCutFragmentShader;

}  // namespace ps2_present
