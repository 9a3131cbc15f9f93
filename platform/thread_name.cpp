#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace platform {

void setCurrentThreadName(const char* name) {
  if (name == nullptr) return;
  // Linux keeps 15 bytes and the terminator.
  const std::string shortName(name, std::min<size_t>(std::strlen(name), 15));
  pthread_setname_np(pthread_self(), shortName.c_str());
}

}  // namespace platform
