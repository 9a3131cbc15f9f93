#pragma once

namespace ps2_present {

// GLSL sources of the presenter's passes. The composite pass, for raylib's
// default vertex stage, lacks its version line and step defines, which
// compositeFragmentShader puts first.
extern const char* const kCompositeShaderBody;
extern const char* const kFullScreenVertexShader;  // one triangle over the target, varying vUv
extern const char* const kCopyFragmentShader;

}  // namespace ps2_present

namespace ps2_present {

extern const char* const kPyrDownFragmentShader;
extern const char* const kFlowCoarseToFineFragmentShader;
extern const char* const kFlowFilterFragmentShader;
extern const char* const kSceneCutFragmentShader;

}  // namespace ps2_present
