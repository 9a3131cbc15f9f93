#pragma once
// The one implementation record of the GPU renderer. Everything in it is
// touched only under `mutex`, which every slot and public method takes first;
// it is not recursive, so nothing in here calls back into the handle.

#include <volk.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "gs/gs_cpu_backend.h"
#include "gs/vulkan/alpha_test_passes.h"
#include "gs/vulkan/cached_draw_setup.h"
#include "gs/vulkan/display_circuits.h"
#include "gs/vulkan/draw_record.h"
#include "gs/vulkan/frame_slot.h"
#include "gs/vulkan/gs_memory_tracking.h"
#include "gs/vulkan/gs_vulkan_backend.h"
#include "gs/vulkan/guide_images.h"
#include "gs/vulkan/interop_exporter.h"
#include "gs/vulkan/interop_slots.h"
#include "gs/vulkan/pipeline_key.h"
#include "gs/vulkan/quality_settings.h"
#include "gs/vulkan/render_target.h"
#include "gs/vulkan/sampler_setup.h"
#include "gs/vulkan/shader_modules.h"
#include "gs/vulkan/texture_cache.h"
#include "gs/vulkan/texture_dump_writer.h"
#include "gs/vulkan/texture_pack.h"

// Index of a render pass by sample count: 0, 1, 2 for 1, 2, 4 samples.
inline constexpr uint32_t kSampleCountIndices = 3;
inline uint32_t sampleCountIndex(uint32_t samples) { return samples >= 4 ? 2 : samples >= 2 ? 1 : 0; }
inline constexpr uint32_t kReadbackBufferBytes = 0x2A00000;
inline constexpr uint32_t kMaxRenderTargets = 64;

// A column of GS memory as it was before a download overwrote it.
struct PreservedColumn {
  uint32_t column;
  uint64_t byteMask;  // all ones for the whole column
  uint8_t bytes[kColumnBytes];
};

struct VulkanDevice {
  VkInstance instance = VK_NULL_HANDLE;
  uint32_t instanceApiVersion = 0;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMemoryProperties memoryProperties{};
  uint32_t queueFamily = 0;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VolkDeviceTable vk{};
  std::vector<const char*> enabledExtensions;
  uint8_t anisotropySupported = 0;
  uint8_t depthBlitSupported = 0;
  uint8_t depthSampleable = 0;
  uint8_t mipmapGenerationSupported = 0;
  // Both halves of the hand-off to OpenGL: exportable memory and semaphores.
  uint8_t interopCapable = 0;
  PFN_vkGetMemoryFdKHR getMemoryFd = nullptr;
  PFN_vkGetSemaphoreFdKHR getSemaphoreFd = nullptr;
};

// A rectangle of image pixels, [x0, x1) by [y0, y1).
struct ImageRect {
  uint32_t x0 = 0;
  uint32_t y0 = 0;
  uint32_t x1 = 0;
  uint32_t y1 = 0;
};

// What the batch flush has bound in the command buffer it records into.
struct BoundDrawState {
  RenderTarget* target = nullptr;  // of the open render pass; none while no pass is open
  uint32_t page = 0;
  uint32_t fbw = 0;
  uint32_t psm = 0;
  uint32_t depthPage = 0;
  uint8_t multisampled = 0;
  uint32_t sampleIndex = 0;
  uint32_t imageWidth = 0;
  uint32_t imageHeight = 0;
  uint8_t pipelineBound = 0;
  PipelineKey pipelineKey = 0;
  VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
  uint8_t vertexBufferBound = 0;
  VkDeviceSize vertexOffset = 0;
  uint8_t viewportSet = 0;
  VkViewport viewport{};
  uint8_t scissorSet = 0;
  VkRect2D scissor{};
  uint8_t pushed = 0;
  DrawPushConstants push;
  uint32_t pendingFirst = 0;
  uint32_t pendingCount = 0;
};

// A decoded texture as translation binds it: an entry, a staged upload, or
// neither when the flush must look again.
struct ResolvedTexture {
  uint32_t width = 0;
  uint32_t height = 0;
  AlphaRange alpha{0, 255};
  uint64_t id1 = 0;
  uint64_t id2 = 0;
  uint64_t hashLo = 0;
  uint64_t hashHi = 0;
  uint64_t packGeneration = 0;
  uint8_t hasHash = 0;
  uint32_t entry = kNoIndex;
  uint32_t upload = kNoIndex;
  bool mipmapsWanted = false;
};

// A quad from (0, 0) to (right, bottom) sampling its texture from (s0, t0)
// to (s1, t1), drawn textured with TCC and DECAL in a pass over width x height.
struct TexturedQuad {
  VkRenderPass renderPass = VK_NULL_HANDLE;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  uint32_t width = 0;
  uint32_t height = 0;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  float right = 0.0f;
  float bottom = 0.0f;
  float s0 = 0.0f;
  float t0 = 0.0f;
  float s1 = 1.0f;
  float t1 = 1.0f;
  DrawPushConstants push;  // the fixed factor and the alpha and blend word
};
inline constexpr uint32_t kQuadCopyFlags = draw_flags::Textured | draw_flags::TextureAlpha | 1u << draw_flags::TfxShift;

// What a submission signals and waits on beside its fence; the wait is at the transfer stage.
struct SubmitSemaphores {
  VkSemaphore signal = VK_NULL_HANDLE;
  VkSemaphore wait = VK_NULL_HANDLE;
  const char* call = "vkQueueSubmit";  // named in the failure line
};

// Copies 32-bit pixels; forceAlpha makes every pixel opaque.
void copyPixels(uint32_t* destination, const uint32_t* source, size_t bytes, bool forceAlpha);

struct alignas(64) GSVulkanBackend::Impl {
  Impl(uint32_t requestedScale, uint32_t requestedMsaa, VulkanDeviceTypes accepted);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // The slots' and public methods' bodies; the caller holds the mutex.
  void attachVramLocked(uint8_t* localMemory, uint32_t sizeBytes);
  void resetLocked();
  void resetCachesLocked();
  bool loadStateLocked(const uint8_t* data, uint64_t size, uint64_t& offset);
  void applyScale(uint32_t requested);
  void applyMsaaSamples(uint32_t requested);
  void applyAnisotropy(uint32_t requested);
  void applyMipmapsEnabled(bool enabled);
  void applyAspectRatio(float aspect);
  // Settings that change the targets' images write them back and drop them first.
  void rebuildTargetsForNewSettings();
  bool isReady() const { return vulkanReady.load(std::memory_order_relaxed) != 0; }
  uint32_t imageLimit() const;

  // Device start-up and teardown; start-up either ends ready or tears down
  // what it made and leaves the CPU backend drawing.
  void startVulkan();
  void shutdownVulkan();

  // Recording and submission.
  bool beginFrameCommands();
  // True when the work reached the queue.
  bool submitFrame(bool wait, const SubmitSemaphores* semaphores = nullptr);
  void waitFrameSlot(uint32_t index, bool release);
  FrameSlot& currentSlot() { return frames[currentFrame]; }
  void resetDescriptorState();

  // Shared GPU object helpers.
  int32_t findMemoryType(uint32_t typeMask, VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred) const;
  // Memory of the first type with required and preferred flags, else with required alone.
  bool allocateMemory(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
                      VkMemoryPropertyFlags preferred, VkDeviceMemory& out);
  bool createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags required, VulkanBuffer& out,
                    bool mapped, VkMemoryPropertyFlags preferred = 0);
  void destroyBuffer(VulkanBuffer& buffer);
  bool createImage(uint32_t width, uint32_t height, VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect,
                   VulkanImage& out, uint32_t samples, uint32_t mipLevels);
  void destroyImage(VulkanImage& image);
  // One layer over the views; none on failure.
  VkFramebuffer createFramebuffer(VkRenderPass renderPass, std::span<const VkImageView> views, uint32_t width,
                                  uint32_t height);
  void transitionImage(VulkanImage& image, VkImageLayout newLayout, VkImageAspectFlags aspect);
  // A barrier even when the image is in the layout already: the next write waits for the ones before.
  void barrierImage(VulkanImage& image, VkImageLayout newLayout, VkImageAspectFlags aspect);
  bool stagingUpload(VulkanImage& image, const uint32_t* pixels, uint32_t width, uint32_t height,
                     VkImageLayout finalLayout);
  void destroyPooledImages();
  // Moves an MSAA target's unresolved drawing into its colour image.
  void resolveTargetColor(RenderTarget& target);
  uint32_t targetSampleCount() const;

  // Shader modules, draw pipelines, samplers and the default descriptor set.
  bool createShaderModule(ShaderModuleId id, VkShaderModule& out) const;
  bool createDrawShaderModules();
  void createMsaaDepthCopyPipelines();
  bool createSamplers();
  VkPipeline getPipeline(PipelineKey key);
  VkDescriptorSet allocateDescriptorSet(VkDescriptorPool pool, VkDescriptorSetLayout layout);
  // A draw set: binding 0 the texture, binding 1 the copy of the target.
  VkDescriptorSet allocateDrawSet(VkDescriptorPool pool, const VkDescriptorImageInfo (&images)[2]);
  void writeDrawSet(VkDescriptorSet set, const VkDescriptorImageInfo (&images)[2]);
  // The sampler of an index, or of its low five bits when it has none.
  VkSampler samplerFor(uint8_t samplerIndex) const;
  void allocateDefaultDescriptorSet();
  void destroyPipelineObjects();

  // The pending batch.
  void resetBatchState();
  void emitDrawRecord(const DrawPassSource& source, const DrawPassMasks& pass, EmittedPasses& emitted);

  // Primitive translation: the held triangle, the fast road through the
  // cached setup, the full road and the batch limits.
  void queuePrimitive(const GSPrimitive& primitive);
  void translatePrimitive(const GSPrimitive& primitive, const GSPrimitive* partner, bool allowHold);
  void releasePendingTriangle();
  bool holdTriangle(const GSPrimitive& primitive);
  bool appendThroughDrawSetup(const GSPrimitive& primitive);
  // Extends the cached passes by the vertices from firstVertex on.
  void extendCachedPasses(uint32_t firstVertex, bool extendPair);
  // The target bookkeeping of primitives appended through the cached setup.
  void trackAppendedDraw(const PixelRect& rect, uint8_t vertexMaxAlpha, uint32_t recordsExtended);
  bool targetWouldGrowOverTexture(const PixelRect& rect) const;
  void enforceBatchLimits();
  // Triangles of one state appended in runs while the cached setup holds.
  void drawTriangleListLocked(const GSDrawState& state, const GSVertex* vertices, uint32_t triangleCount);
  uint32_t appendTriangleRun(const GSDrawState& state, const GSVertex* vertices, uint32_t count, bool& extendPair);
  bool fillFrameLocked(const GSContext& context, uint32_t rgba);
  void textureFlushLocked();

  // The batch flush.
  void flushBatch();
  void uploadBatchVertices();
  void issuePendingDraw();
  void closeRenderPass();
  bool snapshotTarget(RenderTarget& target);
  VkFramebuffer targetFramebuffer(RenderTarget& target, DepthTarget& depth);
  VkDescriptorSet drawDescriptorSet(VkImageView view, uint8_t samplerIndex, VkImageView second);
  // Keeps the open pass when the record draws into it; a sampled target other
  // than the drawn one is left readable.
  bool openRenderPass(uint32_t recordIndex, RenderTarget* sampledTarget);
  void recordDraw(DrawRecord& record, VkDescriptorSet set, bool drawAtOnce);

  // Decoded textures: binding at translation, entries made at the flush.
  bool mipmapsWanted(const GSDrawState& state, uint8_t primitiveType, uint32_t width, uint32_t height) const;
  uint8_t decodedSamplerFor(const GSDrawState& state, bool mipmapped) const;
  // False when the texture cannot be decoded: the draw goes untextured.
  bool resolveDrawTexture(const GSDrawState& state, uint8_t primitiveType, const GSRect& sampled,
                          ResolvedTexture& out);
  bool bindFromMemo(TextureBindingMemo& memo, bool mipmaps, ResolvedTexture& out);
  // The memo's texels are not overtaken by GPU drawing since its decode.
  bool memoColumnsStillInMemory(TextureBindingMemo& memo);
  uint32_t stageTextureUpload(ResolvedTexture& texture, const uint32_t* texels);
  uint32_t findTextureEntry(uint64_t hashLo, uint64_t hashHi, uint64_t packGeneration, uint32_t width,
                            uint32_t height, bool mipmaps) const;
  void markTextureUsed(uint32_t index);
  // The stamps of an entry the current command buffer samples.
  void stampTextureRecorded(uint32_t index);
  void rememberContentHash(const TextureRequest& request, uint32_t index);
  // The image of the request's entry, else the white texture; the index is
  // set only when an entry stands for it.
  const VulkanImage& getOrCreateTexture(const TextureRequest& request, uint32_t* outIndex);
  bool obtainTextureImage(TextureEntry& entry, uint32_t width, uint32_t height, uint32_t levels);
  // For an entry no submission reads any more.
  void releaseTextureImage(TextureEntry& entry);
  VkDescriptorSet textureDescriptorSet(uint32_t index, uint8_t samplerIndex);
  void dropTextureEntries();
  // The flush's texture step for a record with a decoded texture.
  void prepareBatchTextures();
  VkImageView recordTextureView(DrawRecord& record);

  // Texture dumps and the HD texture pack.
  void applyTextureFoldersFromEnvironment();
  void setTextureDumpDirectory(const std::filesystem::path& folder);
  void loadTexturePack(const std::filesystem::path& folder);
  // Every entry made again, so that each texture passes the dump and the pack.
  void rebuildTextureEntries();
  // Queues a dump of a texture new to the dump folder; the pack image that
  // replaces it, or none.
  const ReplacementImage* dumpAndReplaceTexture(uint32_t width, uint32_t height, const uint32_t* texels);

  // MSAA seeding, depth initialisation and depth copies.
  void seedMsaaFromColour(RenderTarget& target, DepthTarget& depth);
  void clearDepthTarget(DepthTarget& depth);
  VkFramebuffer depthTargetFramebuffer(DepthTarget& depth);
  VkDescriptorSet depthSampleDescriptorSet(VkImageView view);
  void copyDepthMsaa(DepthTarget& source, DepthTarget& destination, const ImageRect& from, const ImageRect& to);
  // A textured sprite drawn into a depth-format frame copies one depth buffer into another.
  void translateDepthCopy(const GSPrimitive& primitive, const DrawVertex* corners, uint32_t frameWidth);

  // GS-memory tracking; every walk fails for a format without a column walk.
  void markDrawnRect(RenderTarget& target, uint32_t x, uint32_t y, uint32_t w, uint32_t h, bool takeOver);
  bool markDrawnColumns(const GSRect& rect, RenderTarget& target, std::span<RenderTarget* const> others,
                        PageSet& touched);
  void rebuildGpuTracking();
  bool stampCpuColumns(const GSRect& rect, uint64_t sequence, bool clearGpu);
  bool releaseTargetColumns(const GSRect& rect, RenderTarget& target);
  bool rectHitsTargetGpuData(const RenderTarget& target, const GSRect& rect) const;
  bool targetHasNewerCpuBlocks(const RenderTarget& target, const GSRect& rect, bool& newer) const;

  // Render targets and depth targets.
  RenderTarget* findRenderTarget(uint32_t page, uint32_t fbw, uint32_t psm);
  RenderTarget* getRenderTarget(uint32_t page, uint32_t fbw, uint32_t psm, uint32_t width, uint32_t height,
                                uint32_t rows);
  DepthTarget* getDepthTarget(uint32_t page, uint32_t width, uint32_t height);
  // A target whose colour image can stand in for the texture, else none
  // after writing the GPU data over the texture back into memory.
  RenderTarget* findTextureTarget(const GSTex0& tex0, uint32_t textureWidth, uint32_t textureHeight,
                                  const GSRect& texels);
  // The rules a draw applies around getRenderTarget. A target already drawn
  // in this batch whose pending draws the new one must not join: the caller
  // flushes, and the target then counts as not drawn in this batch.
  bool drawnTargetForcesFlush(const RenderTarget& target, uint32_t drawBottom) const;
  // For a target not drawn in this batch: whether the caller must flush and
  // write it back (linear filtering) before drawing.
  bool prepareUndrawnTarget(RenderTarget& target, uint32_t scissorBottom, uint32_t drawBottom, bool fullOverwrite,
                            uint8_t drawMaxAlpha);
  // A draw replaces the first rows whole: nothing is loaded for them.
  void reinitializeTarget(RenderTarget& target, uint32_t rows, uint8_t maxAlpha);
  void dropRenderTargets();
  // Every framebuffer and depth target; the GPU must be idle.
  void dropDepthTargets();
  // Every dirty target written back, oldest first, and the GPU drained.
  void syncAllTargets();

  // The slots that write GS memory, and the hooks around every such write.
  void loadClutLocked(const GSTex0& tex0, const GSTexClut& texclut);
  void beginTransferLocked(const GSTransferRegs& regs);
  void writeTransferLocked(const uint8_t* data, uint32_t bytes);
  void writePixelLocked(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
  // cover: the write may replace whole columns; whole: it writes its whole span in this call.
  void beforeGsMemoryWrite(const GSPageSpan& span, bool cover, bool whole);
  void afterGsMemoryWrite(const GSPageSpan& span, bool cover, bool whole);
  void releaseWrittenBytes(const ColumnByteMasks& masks, std::span<RenderTarget* const> owners, uint64_t sequence);
  void releaseWrittenColumns(const GSPageSpan& span, std::span<RenderTarget* const> owners, uint64_t sequence);
  void stampWrittenPages(const GSPageSpan& span, uint64_t sequence, bool clearGpu);
  void markWrittenTargetsStale(const GSPageSpan& span, uint64_t sequence);
  // The targets holding GPU data inside the rectangle of the span, written back oldest first.
  void writeBackTouchedTargets(const GSPageSpan& span, const GSRect& rect, bool nearest);
  void flushPendingDraws();

  // Moving pixels between targets and GS memory.
  bool downloadTarget(RenderTarget& target, bool nearest);
  // Oldest content first, so where targets overlap the newest lands last.
  void downloadOldestFirst(std::vector<RenderTarget*>& targets, bool nearest);
  void uploadTarget(RenderTarget& target);
  bool readTargetRect(RenderTarget& target, uint32_t w, uint32_t h, uint32_t x, uint32_t y, bool forceAlpha,
                      std::vector<uint32_t>& pixels, uint32_t& outWidth, uint32_t& outHeight);
  bool ensureScratchImage(uint32_t width, uint32_t height);

  // The displayed picture: from targets, merged on the GPU, or composed from memory.
  GSDisplayImage readDisplayLocked(const GSDisplayState& display);
  DisplayKey readDisplayKey(const GSDisplayState& display) const;
  RenderTarget* findDisplayTarget(uint32_t fbp, uint32_t fbw, uint32_t psm);
  // Valid and, when stale below some rows, still good for the circuit's rows.
  bool targetServes(const RenderTarget* target, uint32_t dby, uint32_t height) const;
  // The targets a merge shows, found whether or not they serve (the answer).
  bool findMergedTargets(const DisplayPlan& plan, RenderTarget*& first, RenderTarget*& second);
  // With a preferred source, a texture drawn over the whole circuit stands for its buffer.
  bool readDisplayFromTarget(const GSDisplayCircuit& circuit, const GSPreferredSource* preferred,
                             GSDisplayImage& image);
  bool readComposedDisplay(RenderTarget& first, RenderTarget* second, const DisplayPlan& plan, GSDisplayImage& image);
  // The merged picture's size: the larger circuit, or circuit 1 over the background.
  bool composedDisplaySize(const RenderTarget& first, const RenderTarget* second, const DisplayPlan& plan,
                           uint32_t& width, uint32_t& height) const;
  bool composeDisplayOnGpu(RenderTarget& first, RenderTarget* second, const DisplayPlan& plan, uint32_t& width,
                           uint32_t& height);
  bool drawCircuitOne(RenderTarget& first, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, const DisplayPlan& plan,
                      uint32_t width, uint32_t height);
  // Into the current command buffer, with the quad's vertices in the frame's ring.
  void drawTexturedQuad(const TexturedQuad& quad);
  bool ensureDisplayImage(uint32_t width, uint32_t height);
  void destroyDisplayImages();
  void writeBackDisplayedTargets(const DisplayPlan& plan, const GSDisplayState& display);
  GSDisplayImage storeDisplayResult(DisplayKey key, GSDisplayImage image);

  // The frame-interpolation guides; every failure leaves a guide as it was.
  bool ensureGuidePipelines();
  void destroyGuidePipelines();
  RenderTarget* findTargetByKey(int64_t key);
  bool ensureGuideImage(RenderTarget& target);
  // The guide image and framebuffer leave through the current frame slot.
  void retireGuide(RenderTarget& target);
  void clearGuideIfNeeded(RenderTarget& target);
  bool renderDepthGuide(RenderTarget& target, DepthTarget& depth);
  void renderGuideForExport(RenderTarget& target);
  // The depth guide of the buffer's owner, before the buffer serves another
  // target or when force asks for it.
  void renderOwnerGuide(DepthTarget& depth, int64_t newOwnerKey, bool force);
  // After a recorded draw: what its guide role does to its target's guide.
  void trackGuideRoles(uint32_t recordIndex, const GuideMaskRecord& mask);
  void startOwnerGuide(const DrawRecord& record);
  void replayGuideMasks();
  void replayGuideRun(std::span<const GuideMaskRecord> run);

  // The shared output slots of the hand-off to OpenGL.
  void applyGlInteropEnabled(bool enabled);
  bool exportDisplayFrameLocked(const GSDisplayState& display, GSInteropFrame& out);
  bool reexportCachedFrame(const GSDisplayState& display, GSInteropFrame& out);
  // Named by the targets shown where they are found, else by GS memory.
  DisplayKey buildDisplayKey(const GSDisplayState& display, const DisplayPlan& plan);
  bool exportCircuitFromTarget(const GSDisplayCircuit& circuit, const GSPreferredSource* preferred,
                               const GSDisplayState& display, GSInteropFrame& out);
  bool exportMergedCircuits(const DisplayPlan& plan, const GSDisplayState& display, GSInteropFrame& out);
  bool publishInteropFrame(const PublishedPicture& picture, const GSDisplayState& display, GSInteropFrame& out);
  void copyPictureIntoSlot(const PublishedPicture& picture, InteropSlot& slot);
  void copyGuideIntoSlot(const PublishedPicture& picture, GuideSize guide, InteropSlot& slot);
  // False with busy set when the slots must be made again while the caller holds imports.
  bool ensureInteropSlots(uint32_t width, uint32_t height, GuideSize guide, bool& busy);
  bool interopSlotsComplete(bool wantGuide) const;
  void destroyInteropSlots();
  // The pictures the slots hold are forgotten; their semaphore waits stay.
  void resetInteropFlags();
  // Fresh descriptors of both slots into the frame; none of them on failure.
  bool handOutDescriptors(GSInteropFrame& frame, bool guides);

  // Pipeline cache between runs.
  void loadPipelineCache();
  void writePipelineCacheFile();

  // One "[vk-err]" line; a lost device also ends GPU drawing for good.
  void reportVulkanFailure(const char* call, VkResult result);
  // Silent unless the device was lost.
  void watchForDeviceLoss(const char* call, VkResult result);

  std::mutex mutex;
  GSCpuBackend cpu;
  uint8_t* vram = nullptr;
  uint32_t vramSize = 0;

  VulkanQualitySettings settings;
  // Read without the lock by the host's getters; set once at the end of
  // start-up, cleared at teardown or when the device is lost.
  std::atomic<uint8_t> vulkanReady{0};
  std::string deviceName;
  VulkanDeviceTypes acceptedDevices = VulkanDeviceTypes::any;
  std::string refusedSoftwareDevice;
  std::string missingInteropExtensions;

  VulkanDevice device;

  FrameSlot frames[kFrameSlotCount];
  uint32_t currentFrame = 0;
  uint64_t submissionSerial = 0;
  uint64_t submissionCount = 0;
  VkCommandPool commandPool = VK_NULL_HANDLE;

  VkPipelineCache pipelineCache = VK_NULL_HANDLE;
  std::filesystem::path pipelineCachePath;
  uint64_t loadedCacheSize = 0;
  uint64_t pipelinesCreated = 0;
  VkRenderPass loadRenderPass[kSampleCountIndices] = {};
  VkRenderPass clearRenderPass[kSampleCountIndices] = {};
  VkRenderPass depthLoadRenderPass[kSampleCountIndices] = {};
  VkRenderPass depthClearRenderPass[kSampleCountIndices] = {};
  VkDescriptorSetLayout drawSetLayout = VK_NULL_HANDLE;
  VkPipelineLayout drawPipelineLayout = VK_NULL_HANDLE;
  VkDescriptorPool persistentDescriptorPool = VK_NULL_HANDLE;  // may be absent
  std::vector<VkDescriptorSet> freePersistentSets;
  uint32_t persistentSetsAllocated = 0;

  VulkanBuffer vertexBuffer;
  VulkanBuffer stagingBuffer;
  VkDeviceSize stagingSliceSize = 0;
  VulkanBuffer readbackBuffer;
  VulkanImage whiteTexture;

  ImagePool imagePool;

  VkShaderModule shaderModules[kShaderModuleCount] = {};
  // One sampled depth image and 32 bytes of fragment constants: the MSAA
  // depth copy and the depth guides.
  VkDescriptorSetLayout depthSampleSetLayout = VK_NULL_HANDLE;
  VkPipelineLayout depthSampleLayout = VK_NULL_HANDLE;
  // The frame-interpolation guides; made on first use while guides are on.
  VkRenderPass guideRenderPass = VK_NULL_HANDLE;
  VkPipeline depthGuidePipeline = VK_NULL_HANDLE;
  VkPipeline depthGuideMsaaPipeline = VK_NULL_HANDLE;
  VkPipeline guideMaskPipeline = VK_NULL_HANDLE;
  VkPipeline msaaDepthCopyPipeline[kSampleCountIndices] = {};
  VkSampler samplers[kSamplerCount] = {};
  std::unordered_map<PipelineKey, VkPipeline> pipelines;
  VkDescriptorSet defaultDescriptorSet = VK_NULL_HANDLE;

  TextureCache textures;
  TextureDumpState dumps;
  TexturePackState pack;
  PendingBatch batch;
  uint64_t batchGeneration = 1;
  PendingTriangle pendingTriangle;
  CachedDrawSetup drawSetup;
  std::vector<DrawVertex> translatedVertices;
  // Where the batch's vertices sit in the vertex ring of the command buffer of this serial.
  VkDeviceSize batchVertexOffset = 0;
  uint64_t batchVertexSerial = 0;
  BoundDrawState bound;

  GSMemoryTracking tracking;
  GSTransferRegs latchedTransfer{.trxdir = 3};
  // Node-based, so records never move once created.
  std::unordered_map<RenderTargetKey, RenderTarget> renderTargets;
  RenderTarget* targetByPage[kGSPageCount] = {};
  std::unordered_map<uint32_t, DepthTarget> depthTargets;
  DepthTarget* depthTargetByPage[kGSPageCount] = {};
  std::vector<TargetFramebuffer> framebuffers;

  // The merged display and the last picture readDisplay returned.
  VulkanImage displayColor;
  VulkanImage displayDepth;
  VkFramebuffer displayFramebuffer = VK_NULL_HANDLE;
  DisplayKey displayCacheKey;
  GSDisplayImage displayCache;
  uint8_t displayCacheValid = 0;

  std::vector<GuideMaskRecord> guideMasks;
  InteropState interop;
  std::unique_ptr<InteropExporter> interopExporter;
  // Guide images for frame interpolation travel with each exported frame.
  uint8_t guidesEnabled = 0;
  // Depth and coverage passes drawn into guide images; read without the lock.
  std::atomic<uint64_t> guidePassesDrawn{0};

  VulkanImage scratchImage;
  std::vector<uint32_t> scratchPixels;
  std::vector<PreservedColumn> preservedColumns;
};
