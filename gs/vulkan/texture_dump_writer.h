#pragma once
// Texture dumps written as PNG files on a thread of their own, so that the
// renderer never waits for encoding; the queue is bounded so that memory stays
// bounded when the disk is slow. The thread never takes the renderer's lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "gs/vulkan/texture_content_hash.h"

struct TextureDumpJob {
  std::filesystem::path path;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // RGBA8, width x height x 4 bytes
};

class TextureDumpWriter {
 public:
  static constexpr size_t kMaxQueuedJobs = 128;
  // Writes one job's file; true when it was written.
  using SaveFunction = std::function<bool(const TextureDumpJob&)>;

  TextureDumpWriter();
  explicit TextureDumpWriter(SaveFunction save);
  ~TextureDumpWriter();
  TextureDumpWriter(const TextureDumpWriter&) = delete;
  TextureDumpWriter& operator=(const TextureDumpWriter&) = delete;

  // Starts the thread on first use. False, with the job dropped, when the
  // queue is full or the writer is stopping.
  bool enqueue(TextureDumpJob&& job);
  // Until the queue is empty and the writer idle.
  void waitForDumps();
  // Writes what is queued, then ends the thread; a later job starts it again.
  void stop();
  // Files written since the count was last reset.
  uint64_t texturesDumped() const { return dumped_.load(std::memory_order_relaxed); }
  // For a new dump folder: the count and the one warning start again.
  void resetCount();

 private:
  void writerMain();
  void writeJob(TextureDumpJob& job);

  SaveFunction save_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable drained_;
  std::deque<TextureDumpJob> queue_;
  std::thread thread_;
  bool stopRequested_ = false;
  bool busy_ = false;
  std::atomic<bool> warned_{false};
  std::atomic<uint64_t> dumped_{0};
};

struct TextureDumpState {
  std::filesystem::path directory;
  bool enabled = false;
  std::unordered_set<TextureContentHash> dumpedHashes;  // queued once each
  std::unique_ptr<TextureDumpWriter> writer = std::make_unique<TextureDumpWriter>();
};
