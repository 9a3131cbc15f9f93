/*
 * Provides the pieces around program start: the window title, the processor check, the terminate
 * handler and the debugger hook. The processor check runs by itself as the initialiser of a
 * constant; the others wait to be called.
 */
#include "host/program_entry.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "common/env_flags.h"
#include "debugger/debugger_ui.h"
#include "host/title_database.h"
#include "runtime/ps2_runtime.h"

std::string bootWindowTitle(const std::string& elfFileName) {
  std::string title = "Halvorsund | ";
  if (const char* known = lookupKnownTitle(titleKeyFromElfName(elfFileName))) {
    title += known;
    title += " | ";
  }
  return title + elfFileName;
}

std::string missingCpuFeaturesMessage(HostCpuFeatures features) {
  if (features.avx2 && features.fma) return {};
  // Both missing is tested first, so the later arms can name a single one.
  const char* missing = !features.avx2 && !features.fma ? "AVX2 and FMA3" : !features.avx2 ? "AVX2" : "FMA3";
  return std::string("[startup] This processor lacks ") + missing +
         ", which this program needs; it cannot run on this computer.\n";
}

namespace {

// Checked before main, so that an older processor gets a message instead of
// dying on an illegal instruction somewhere in the game.
[[maybe_unused]] const bool hostCpuChecked = [] {
  // Needed before __builtin_cpu_supports here, because a static initialiser may run before the
  // compiler's own detection has.
  __builtin_cpu_init();
  const std::string message = missingCpuFeaturesMessage(
      {.avx2 = __builtin_cpu_supports("avx2") != 0, .fma = __builtin_cpu_supports("fma") != 0});
  if (message.empty()) return true;
  std::fputs(message.c_str(), stderr);
  // _Exit skips the normal clean-up, so the message is flushed by hand.
  std::fflush(stderr);
  std::_Exit(1);
}();

}  // namespace

void onTerminate() {
  std::fprintf(stderr, "[terminate] unhandled exception\n");
  // Null when terminate was called without an exception.
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      // Rethrowing recovers the type; system_error is caught first because it derives from
      // std::exception.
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

bool attachDebuggerIfRequested(PS2Runtime& runtime, DebugUiState& state) {
  if (!envFlag("ZUNO_DEBUG_UI")) return false;
  runtime.setDebugOverlay(debugUiInitCallback, debugUiDrawCallback, debugUiShutdownCallback, &state);
  return true;
}
