/*
 * Builds a profiled dump's text by draining the process-wide counters into formatted strings and
 * writing them in one go. writeProfileLines joins the wall time, guest, raster and unit parts into
 * the first line, then adds the GS line and, when there is something to tell, the Vulkan and SPU2
 * lines. Reading a counter also clears it, so each one may be printed in only one place; a second
 * reading in the same report would show about 0.
 */
#include "host/profile_report.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "audio/spu2.h"
#include "gs/gs.h"
#include "gs/gs_profile.h"
#include "gs/gs_texture_cache.h"
#include "gs/raster/raster_profile.h"
#include "gs/vulkan/vulkan_profile.h"
#include "iop/iop_system.h"
#include "kernel/ee_scheduler.h"
#include "runtime/dma_state.h"
#include "runtime/ps2_runtime.h"
#include "vu/vif_profile.h"
#include "vu/vu_profile.h"

namespace {

constexpr uint64_t kSpu2DiscardedFrames = 800;

// Filled by addScreenshotProfileMicros and emptied by wallPart, which subtracts it from the
// elapsed time.
std::atomic<uint64_t> screenshotMicros{0};

// Reads and clears in one atomic step, so an addition from another thread lands in this report or
// the next; a load followed by a store could lose it. Relaxed order does not tie counters
// together, so the time of an operation may appear one report later than its count.
uint64_t take(std::atomic<uint64_t>& counter) { return counter.exchange(0, std::memory_order_relaxed); }

double millis(uint64_t micros) { return static_cast<double>(micros) / 1000.0; }

double mega(uint64_t count) { return static_cast<double>(count) / 1e6; }

// printf into a string, for the fixed forms of the lines.
template <typename... Values>
std::string text(const char* format, Values... values) {
  // The first snprintf only measures. The values arrive already evaluated, so a take() in the
  // caller's argument list runs once although the text is formatted twice. A negative length,
  // which means a format error, gives an empty string.
  const int length = std::snprintf(nullptr, 0, format, values...);
  std::string result(static_cast<size_t>(length > 0 ? length : 0), '\0');
  // The size plus one lets snprintf put its terminator on the string's own closing null; without
  // it the last character would be cut.
  std::snprintf(result.data(), result.size() + 1, format, values...);
  return result;
}

// "name=T.Tms(count)" of one timed pair.
std::string timed(const char* name, uint64_t micros, uint64_t count) {
  // The leading space separates the parts of a line: timed("gif", 1500, 12) gives "
  // gif=1.5ms(12)".
  return text(" %s=%.1fms(%" PRIu64 ")", name, millis(micros), count);
}

// With 1,000,000 us elapsed, 100,000 us of it spent on pictures and 54 vertical blanks, the net
// time is 900.0 ms, which gives 16.67 ms per blank and 60.0 fps.
std::string wallPart(const ProfileMark& previous, const ProfileMark& now) {
  // The differences are taken only when the newer value is larger, as an unsigned subtraction
  // would otherwise wrap to a huge number.
  const uint64_t elapsedMicros =
      now.nanoseconds > previous.nanoseconds ? static_cast<uint64_t>(now.nanoseconds - previous.nanoseconds) / 1000 : 0;
  const uint64_t shot = take(screenshotMicros);
  // Picture time longer than the elapsed time leaves 0 rather than a wrapped value, and the rate
  // below then reads 0.0 instead of dividing by zero.
  const uint64_t net = elapsedMicros > shot ? elapsedMicros - shot : 0;
  const uint64_t blanks = now.vsync > previous.vsync ? now.vsync - previous.vsync : 0;
  const double perBlank = blanks != 0 ? millis(net) / static_cast<double>(blanks) : 0.0;
  const double perSecond = net != 0 ? static_cast<double>(blanks) * 1e6 / static_cast<double>(net) : 0.0;
  return text("[prof] netWall=%.1fms(dVs=%" PRIu64 ",ms/vs=%.2f,fps=%.1f,shot=%.1fms)", millis(net), blanks, perBlank,
              perSecond, millis(shot));
}

std::string guestPart() {
  GSGifProfile& gif = gsGifProfile();
  std::string line = text(" ee=%.1fms dma=%.1fms", millis(take(eeGuestExecutionMicros)),
                          millis(takeDmaProfileMicroseconds()));
  line += timed("vif1", take(vif1ProfileMicros), take(vif1ProfileCalls));
  line += timed("gif", take(gif.microseconds), take(gif.packets));
  return line;
}

// The order in which the arguments are evaluated is unspecified, which does no harm only because
// every take here empties a different counter. The fast and slow figures have counters of their
// own and are not derived from the total.
std::string rasterPart() {
  GSRasterProfileCounters& raster = gsRasterProfileCounters();
  GSCpuProfileCounters& cpu = gsCpuProfileCounters();
  GSTextureProfileCounters& textures = gsTextureProfileCounters();
  std::string line = text(" tri=%.1fms(%" PRIu64 ",fast=%.1fms/%" PRIu64 ",slow=%.1fms/%" PRIu64 ",omp=%" PRIu64
                          ",Mpx=%.2f)",
                          millis(take(raster.triangleMicros)), take(raster.triangles),
                          millis(take(raster.triangleFastMicros)), take(raster.triangleFastCount),
                          millis(take(raster.triangleSlowMicros)), take(raster.triangleSlowCount),
                          take(raster.triangleParallelRuns), mega(take(raster.trianglePixels)));
  line += text(" spr=%.1fms(%" PRIu64 ",omp=%" PRIu64 ",Mpx=%.2f)", millis(take(raster.spriteMicros)),
               take(raster.sprites), take(raster.spriteParallelRuns), mega(take(raster.spritePixels)));
  line += timed("clr", take(cpu.fillMicros), take(cpu.fillCalls));
  // The division rounds down, so 1536 bytes print as 1KB, and the remainder is gone because the
  // counter was cleared.
  line += text(" up=%.1fms(%" PRIu64 ",%" PRIu64 "KB)", millis(take(cpu.uploadMicros)), take(cpu.uploadCalls),
               take(cpu.uploadBytes) / 1024);
  line += timed("copy", take(cpu.copyMicros), take(cpu.copyCalls));
  line += text(" texDec=%.1fms(hit=%" PRIu64 ",miss=%" PRIu64 ")", millis(take(textures.decodeMicros)),
               take(textures.hits), take(textures.misses));
  return line;
}

// VU0 has no time here, only its calls and the two counts by the state of VI1.
std::string unitsPart() {
  std::string line = text(" vu1=%.1fms(cyc=%" PRIu64 ",cap=%" PRIu64 ")", millis(take(vu1ProfileMicros)),
                          take(vuProfileCycles), take(vuProfileCapped));
  line += text(" vu0=(%" PRIu64 ",z=%" PRIu64 ",nz=%" PRIu64 ")", take(vu0ProfileCalls), take(vu0ProfileVi1Clear),
               take(vu0ProfileVi1Set));
  line += text(" iop=%.1fms", millis(take(iopStepMicroseconds)));
  return line;
}

// The reasons the fast triangle path was refused, in the line's order.
std::string triangleFailures() {
  GSRasterProfileCounters& raster = gsRasterProfileCounters();
  // Each name stands at the index of its reason in triangleFailures, so a name added or moved here
  // must match that numbering.
  constexpr const char* kNames[] = {"ate", "z<2", "date", "fge", "pabe", "fba", "fbmsk",
                                    "!fb32", "!z32", "zmsk", "noTex", "texEqFb", "abe", "iip"};
  std::string line = " triFail(";
  for (uint32_t reason = 0; reason < std::size(kNames); ++reason) {
    line += text("%s%s=%" PRIu64, reason == 0 ? "" : ",", kNames[reason], take(raster.triangleFailures[reason]));
  }
  // The size reasons are read by their named indexes, outside the loop. They must not lie among
  // the indexes the loop covers, or they would already have been emptied.
  line += text(",sz=%" PRIu64 "/%" PRIu64 "/%" PRIu64 ")",
               take(raster.triangleFailures[GSRasterProfileCounters::FailSizeSmall]),
               take(raster.triangleFailures[GSRasterProfileCounters::FailSizeMedium]),
               take(raster.triangleFailures[GSRasterProfileCounters::FailSizeLarge]));
  return line;
}

// Draws on the same three counter structures as rasterPart but on other fields, so the two can run
// in either order.
std::string gsLine() {
  GSCpuProfileCounters& cpu = gsCpuProfileCounters();
  GSTextureProfileCounters& textures = gsTextureProfileCounters();
  GSRasterProfileCounters& raster = gsRasterProfileCounters();
  std::string line = "[prof-gs]" + triangleFailures();
  auto& uploads = cpu.uploadsByClass;
  line += text(" up(32=%" PRIu64 ",16=%" PRIu64 ",t8=%" PRIu64 ",t4=%" PRIu64 ",oth=%" PRIu64 ")",
               take(uploads[GSCpuProfileCounters::Upload32]), take(uploads[GSCpuProfileCounters::Upload16]),
               take(uploads[GSCpuProfileCounters::Upload8]), take(uploads[GSCpuProfileCounters::Upload4]),
               take(uploads[GSCpuProfileCounters::UploadOther]));
  line += text(" clr(32=%" PRIu64 ",16=%" PRIu64 ",msk=%" PRIu64 ",Mpx=%.2f)", take(cpu.fill32Calls),
               take(cpu.fill16Calls), take(cpu.fillMaskedCalls), mega(take(cpu.fillPixels)));
  auto& misses = textures.missesByClass;
  line += text(" texMiss(t8=%" PRIu64 ",t4=%" PRIu64 ",32=%" PRIu64 ",16=%" PRIu64 ",oth=%" PRIu64 ",Mpx=%.2f)",
               take(misses[GSTextureProfileCounters::MissT8]), take(misses[GSTextureProfileCounters::MissT4]),
               take(misses[GSTextureProfileCounters::Miss32]), take(misses[GSTextureProfileCounters::Miss16]),
               take(misses[GSTextureProfileCounters::MissOther]), mega(take(textures.decodedTexels)));
  line += text(" spr(c=%" PRIu64 ",d32=%" PRIu64 ",d16=%" PRIu64 ",fb=%" PRIu64 ",nt=%" PRIu64 ")",
               take(raster.spriteCopies), take(raster.spriteDirect32), take(raster.spriteDirect16),
               take(raster.spriteFeedback), take(raster.spriteUntextured));
  return line;
}

// Empty when the renderer neither submitted nor uploaded anything.
std::string vulkanLine() {
  // Indexed by operation number: a new operation needs its name at the same position, since the
  // loop runs to OperationCount.
  constexpr const char* kNames[] = {"submit", "beginTx", "upImg", "flushSync", "rec",
                                    "rb",     "texUp",   "texCreate", "wait", "snap"};
  VulkanProfileCounters& counters = vulkanProfileCounters();
  std::string line = "[prof-vk]";
  bool worked = false;
  for (uint32_t operation = 0; operation < VulkanProfileCounters::OperationCount; ++operation) {
    VulkanProfileCounters::Pair& pair = counters.pairs[operation];
    // Kept in a local because both the test and the text need it, and a second take would return
    // 0.
    const uint64_t calls = take(pair.calls);
    const bool submitOrUpload = operation == VulkanProfileCounters::Submit ||
                                operation == VulkanProfileCounters::UploadImage ||
                                operation == VulkanProfileCounters::TextureUpload;
    worked = worked || (submitOrUpload && calls != 0);
    line += timed(kNames[operation], take(pair.micros), calls);
  }
  // By now every pair has been emptied even if the line is dropped, so small amounts from an idle
  // stretch do not pile up in a later report.
  return worked ? line : std::string();
}

std::string spu2Line(zuno::iop::IopSystem& iop) {
  // The buffer only receives the pulled frames and is thrown away. The pull comes before
  // audioStats so that the figures are read after it.
  std::vector<Spu2StereoFrame> discarded(kSpu2DiscardedFrames);
  iop.pullAudioFrames(discarded.data(), discarded.size());
  const zuno::iop::IopAudioStats stats = iop.audioStats();
  // The mask is widened to unsigned because %x expects exactly that type in a variable argument
  // list.
  return text("[spu2] active=%u kon=%" PRIu64 " dma=%" PRIu64 "B adma=%" PRIu64 "B peak=(%u,%u) revMask=0x%x "
              "revPeak=(%u,%u)",
              stats.activeVoices, stats.keyOnCount, stats.dmaBytes, stats.autoDmaBytes, stats.peakLeft,
              stats.peakRight, unsigned{stats.reverbMask}, stats.reverbPeakLeft, stats.reverbPeakRight);
}

}  // namespace

// The atomic add lets any thread report its time; it is subtracted in the next report.
void addScreenshotProfileMicros(uint64_t micros) { screenshotMicros.fetch_add(micros, std::memory_order_relaxed); }

void writeProfileLines(ProfileMark& previous, const ProfileMark& now, zuno::iop::IopSystem* iop, std::ostream& out) {
  // The four parts may be evaluated in any order since they share no counter, while the text keeps
  // the order written.
  std::string lines = wallPart(previous, now) + guestPart() + rasterPart() + unitsPart() + "\n";
  lines += gsLine() + "\n";
  if (const std::string vulkan = vulkanLine(); !vulkan.empty()) lines += vulkan + "\n";
  if (iop != nullptr) lines += spu2Line(*iop) + "\n";
  // Moves only after wallPart has used the old mark, so the next wall time starts where the
  // counters were cleared.
  previous = now;
  out << lines;
}
