// A call that may never return: a sound server that stops answering holds
// SDL's device open and close for good. The call runs on a thread of its own
// and the caller waits for it a bounded time; a late one is left running to
// the process's exit and cleans up after itself once it returns.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace rl_detail {

// The work's result when it returned within limit; otherwise nothing, and
// lateCleanup gets the result on the work's thread once it comes. While it
// waits, the caller runs nudge, when given, every few milliseconds.
template <typename Result>
std::optional<Result> callWithin(std::chrono::milliseconds limit, std::function<Result()> work,
                                 std::function<void(Result&)> lateCleanup, const std::function<void()>& nudge = {}) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable returned;
        std::optional<Result> result;
        bool abandoned = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work), lateCleanup = std::move(lateCleanup)] {
        Result result = work();
        std::unique_lock lock(shared->mutex);
        if (shared->abandoned) {
            lock.unlock();
            lateCleanup(result);
            return;
        }
        shared->result = std::move(result);
        shared->returned.notify_all();
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto nudgeEvery = nudge ? std::chrono::milliseconds(5) : limit;
    std::unique_lock lock(shared->mutex);
    while (!shared->returned.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + nudgeEvery),
                                        [&] { return shared->result.has_value(); })) {
        if (std::chrono::steady_clock::now() >= deadline) {
            shared->abandoned = true;
            break;
        }
        lock.unlock();
        nudge();
        lock.lock();
    }
    return std::move(shared->result);
}

}  // namespace rl_detail
