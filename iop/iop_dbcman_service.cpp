// The dbcman server: it answers the version query and takes every other
// call without writing anything.

#include <array>
#include <cstdio>
#include <mutex>

#include "iop/iop_service.h"

namespace zuno::iop::detail {
namespace {

// Requests enter through handleRpc, which accepts just its own SID and then either writes the
// version into EE memory or adds a capped log line. Both paths update counters guarded by one
// mutex, and appendCounters reads them under the same lock. The lock is released before the host
// is asked to log, and the host's memory write happens before it is taken, so host code never runs
// under it. reset clears the counters, which also lets the limited log lines appear again.
constexpr uint32_t kSid = 0x80001300;
constexpr uint32_t kVersionQuery = 0x80001363;
constexpr uint32_t kReportedVersion = 0x310;
constexpr uint32_t kVersionWordLimit = 4;
constexpr uint32_t kUnknownLogLimit = 32;

class DbcmanService final : public IopService {
 public:
  explicit DbcmanService(IopHost& host) : host(host) {}

  std::string_view name() const override { return "dbcman"; }
  std::span<const uint32_t> sids() const override { return kSids; }
  std::span<const std::string_view> moduleNames() const override { return kModuleNames; }

  void reset() override {
    std::lock_guard<std::mutex> guard(mutex);
    unknownLogs = 0;
    versionQueries = 0;
    failedVersionReplies = 0;
  }

  IopRpcReply handleRpc(const IopRpcRequest& request) override {
    IopRpcReply reply;
    if (request.sid != kSid) return reply;
    reply.handled = 1;
    reply.receiveAddress = request.receiveAddress;
    // A call without a receive buffer is still reported as handled, but it is neither counted nor
    // logged, even if it is the version query.
    if (request.receiveAddress == 0 || request.receiveSize == 0) return reply;
    if (request.rpc == kVersionQuery) {
      answerVersion(request);
    } else {
      logOther(request);
    }
    return reply;
  }

  void appendCounters(std::vector<IopServiceCounter>& counters) override {
    std::lock_guard<std::mutex> guard(mutex);
    counters.push_back({"reported_version", kReportedVersion, true});
    counters.push_back({"version_queries", versionQueries, false});
    counters.push_back({"failed_version_replies", failedVersionReplies, false});
    counters.push_back({"unknown_rpc_logs", unknownLogs, false});
  }

 private:
  static constexpr std::array<uint32_t, 1> kSids{kSid};
  static constexpr std::array<std::string_view, 3> kModuleNames{"dbcman", "dbcm", "dbcmserv"};

  // As many version words as the receive buffer holds, at most four.
  void answerVersion(const IopRpcRequest& request) {
    // Whole words only: a receiveSize of 10 gives 2 words, 64 is capped at 4, and 3 gives none,
    // which is counted as a failed reply.
    const uint32_t count = std::min(request.receiveSize / 4, kVersionWordLimit);
    bool written = false;
    // The sum is made in 64 bits so it cannot wrap: at 0xFFFFFFF8, 2 words end at 0xFFFFFFFF and
    // pass, while 3 words are refused.
    if (count != 0 && uint64_t{request.receiveAddress} + count * 4 - 1 <= 0xFFFFFFFFu) {
      std::array<uint32_t, kVersionWordLimit> words;
      words.fill(kReportedVersion);
      written = host.writeEeMemory(request.receiveAddress, words.data(), count * 4);
    }
    bool first = false;
    {
      std::lock_guard<std::mutex> guard(mutex);
      first = versionQueries++ == 0;
      if (!written) ++failedVersionReplies;
    }
    if (first) host.log(1, "[DBCMAN:HLE] check-version reply=0x310");
  }

  void logOther(const IopRpcRequest& request) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      // Test and increment share one lock, so concurrent calls cannot log more than 32 lines
      // between resets.
      if (unknownLogs >= kUnknownLogLimit) return;
      ++unknownLogs;
    }
    char line[160];
    std::snprintf(line, sizeof line, "[DBCMAN:stub] sid=0x%x rpc=0x%x send=0x%x sendSize=0x%x recv=0x%x recvSize=0x%x",
                  request.sid, request.rpc, request.sendAddress, request.sendSize, request.receiveAddress,
                  request.receiveSize);
    host.log(1, line);
  }

  IopHost& host;
  std::mutex mutex;
  uint64_t unknownLogs = 0;
  uint64_t versionQueries = 0;
  uint64_t failedVersionReplies = 0;
};

}  // namespace

std::unique_ptr<IopService> makeDbcmanService(IopHost& host) { return std::make_unique<DbcmanService>(host); }

}  // namespace zuno::iop::detail
