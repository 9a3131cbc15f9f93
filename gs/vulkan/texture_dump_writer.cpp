#include "gs/vulkan/texture_dump_writer.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include "common/png_files.h"
#include "platform/platform.h"

namespace {

bool savePngJob(const TextureDumpJob& job) {
  return savePngRgba(job.path.c_str(), job.width, job.height, job.pixels.data());
}

bool nameTaken(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

// Creating the file exclusively finds out that the folder cannot be written
// before anything is encoded; one a killed run left behind goes first.
bool claimPartFile(const std::filesystem::path& part) {
  std::error_code error;
  std::filesystem::remove(part, error);
  std::FILE* file = std::fopen(part.c_str(), "wbx");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// A hard link never replaces what stands under the name, planted or not.
bool linkUnderName(const std::filesystem::path& part, const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_hard_link(part, path, error);
  return !error;
}

}  // namespace

TextureDumpWriter::TextureDumpWriter() : save_(savePngJob) {}

TextureDumpWriter::TextureDumpWriter(SaveFunction save) : save_(std::move(save)) {}

TextureDumpWriter::~TextureDumpWriter() { stop(); }

bool TextureDumpWriter::enqueue(TextureDumpJob&& job) {
  if (!thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopRequested_ = false;
    }
    thread_ = std::thread(&TextureDumpWriter::writerMain, this);
  }
  {
    std::lock_guard lock(mutex_);
    if (stopRequested_ || queue_.size() >= kMaxQueuedJobs) return false;
    queue_.push_back(std::move(job));
  }
  work_.notify_one();
  return true;
}

void TextureDumpWriter::waitForDumps() {
  try {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return queue_.empty() && !busy_; });
  } catch (const std::system_error&) {
    // A lock that cannot be taken ends the wait.
  }
}

void TextureDumpWriter::stop() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  work_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  stopRequested_ = false;
  busy_ = false;
}

void TextureDumpWriter::resetCount() {
  dumped_.store(0, std::memory_order_relaxed);
  warned_.store(false, std::memory_order_relaxed);
}

void TextureDumpWriter::writerMain() {
  platform::setCurrentThreadName("TexDump");
  for (;;) {
    TextureDumpJob job;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return !queue_.empty() || stopRequested_; });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    writeJob(job);
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
      if (!queue_.empty()) continue;
    }
    drained_.notify_all();
  }
}

// Encoded beside its name and linked in whole, so a process that ends
// mid-write leaves no empty or partial dump that would keep the texture from
// being dumped again.
void TextureDumpWriter::writeJob(TextureDumpJob& job) {
  const std::filesystem::path path = job.path;
  if (nameTaken(path)) return;
  // Hidden, and still ending in the format's name for the encoder.
  job.path = path.parent_path() / ("." + path.filename().string());
  const bool claimed = claimPartFile(job.path);
  const bool written = claimed && save_(job) && linkUnderName(job.path, path);
  std::error_code error;
  if (claimed) std::filesystem::remove(job.path, error);
  if (written) {
    dumped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (nameTaken(path)) return;
  if (!warned_.exchange(true, std::memory_order_relaxed)) {
    std::fprintf(stderr, "[gs] Texture dump cannot be written: %s\n", path.c_str());
  }
}
