#include "host/program_entry.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "host/title_database.h"

std::string bootWindowTitle(const std::string& elfFileName) {
  std::string title = "Halvorsund | ";
  if (const char* known = lookupKnownTitle(titleKeyFromElfName(elfFileName))) {
    title += known;
    title += " | ";
  }
  return title + elfFileName;
}

void onTerminate() {
  std::fprintf(stderr, "[terminate] unhandled exception\n");
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::system_error& error) {
      std::fprintf(stderr, "[terminate] std::system_error code=%d category=%s message=%s\n", error.code().value(),
                   error.code().category().name(), error.what());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "[terminate] std::exception: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "[terminate] non-std exception\n");
    }
  }
  std::fflush(stderr);
  std::abort();
}
