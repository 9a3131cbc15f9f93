#include <sched.h>

#include <cerrno>
#include <memory>
#include <thread>

#include "platform/platform.h"

namespace platform {

namespace {

struct CpuSetFree {
  void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};

}  // namespace

unsigned usableProcessorCount() {
  // The mask may be wider than the default cpu_set_t on machines with many processors.
  for (size_t processors = CPU_SETSIZE; processors <= 65536; processors *= 2) {
    const std::unique_ptr<cpu_set_t, CpuSetFree> set(CPU_ALLOC(processors));
    if (!set) {
      break;
    }
    const size_t bytes = CPU_ALLOC_SIZE(processors);
    if (sched_getaffinity(0, bytes, set.get()) == 0) {
      return static_cast<unsigned>(CPU_COUNT_S(bytes, set.get()));
    }
    if (errno != EINVAL) {
      break;
    }
  }
  return std::thread::hardware_concurrency();
}

}  // namespace platform
