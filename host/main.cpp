#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "debugger/debugger_ui.h"
#include "gs/vulkan/pipeline_cache_file.h"
#include "host/boot_elf_path.h"
#include "host/command_line.h"
#include "host/program_entry.h"
#include "host/run_data_folder.h"
#include "host/runtime_settings.h"
#include "host/settings_file.h"
#include "host/start_folders.h"
#include "host/start_reports.h"
#include "host/test_automation.h"
#include "iop/calls/ee_library_calls.h"
#include "persist/machine/machine_state.h"
#include "persist/memory_card.h"
#include "platform/platform.h"
#include "runtime/elf_loader.h"
#include "runtime/ps2_runtime.h"

namespace {

[[noreturn]] void endProcess(int status) {
  removeRunDataFolder();
  std::fflush(stdout);
  std::fflush(stderr);
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(status);
}

// Writes that were killed leave temporary files beside their targets: those
// of ended processes go before this one writes anything.
void removeTemporariesOfEndedProcesses() {
  removeSettingsTemporariesOfEndedProcesses();
  removeSaveStateTemporariesOfEndedProcesses();
  mcRemoveTemporariesOfEndedProcesses();
  removePipelineCacheTemporariesOfEndedProcesses();
}

// From the settings to the end of the host loop; returns the process status.
int runProgram(int argc, char** argv) {
  if (shouldReadSettingsFile()) loadPersistentSettings(settingsFilePath(), std::cerr);
  const std::string elfArgument = handleCommandLineOrExit(argc, argv);
  if (!reportUnusableAutotestCounts(std::cerr)) return 1;
  useRunDataFolderWithoutHome();
  const std::filesystem::path elfPath = resolveBootElfPath(elfArgument, argc >= 1 ? argv[0] : nullptr);
  const std::string elfPathText = elfPath.string();
  const std::string title = bootWindowTitle(elfPath.filename().string());
  // Before the runtime starts: its IOP opens the memory cards at once.
  configureRuntimeIoPathsForElf(elfPathText);
  reportUnreadableDiscImage(std::cerr);
  reportUnusableFolders(std::cerr);
  const FoldersThisStartMayMake startFolders({mcCardRoot(0), mcCardRoot(1)});

  // Declared first, so that it outlives the runtime that calls the overlay with it.
  DebugUiState debugUi;
  PS2Runtime runtime;
  connectIopToEeLibraries(runtime);
  attachDebuggerIfRequested(runtime, debugUi);
  if (!initializeRuntime(runtime, title.c_str())) {
    startFolders.removeThoseLeftEmpty();
    std::fprintf(stderr, "Failed to initialize PS2 runtime\n");
    std::fflush(stderr);
    return 1;
  }
  std::string elfRefusal;
  if (!runtime.loadELF(elfPathText, &elfRefusal)) {
    startFolders.removeThoseLeftEmpty();
    std::fprintf(stderr, "Failed to load ELF file: %s: %s\n", elfPathText.c_str(), elfRefusal.c_str());
    std::fflush(stderr);
    return 1;
  }
  removeTemporariesOfEndedProcesses();
  runtime.run();
  // A game that died on an error must not look like a clean run to scripts.
  endProcess(runtime.gameThreadFailed.load(std::memory_order_acquire) != 0 ? 1 : 0);
}

// Before the libraries' and the program's own initialisers: a stop signal
// then ends the start the same way from its first moment on.
[[gnu::used, gnu::section(".preinit_array")]] void (*const installStopSignalHandlersFirst)(int, char**, char**) =
    [](int, char**, char**) { platform::installStopSignalHandlers(); };

}  // namespace

// The game profile, with the crash report, was installed before main.
int main(int argc, char** argv) {
  std::set_terminate(onTerminate);
  try {
    const int status = runProgram(argc, argv);
    removeRunDataFolder();
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[main] fatal exception: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "[main] fatal exception: unknown\n");
  }
  endProcess(1);
}
