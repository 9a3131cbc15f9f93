// A guest's file path ("host0:", "cdrom0:", "mc0:", bare or a drive path)
// and a host path a save state recorded: whatever host path either yields
// lies inside its root, links followed, though the roots hold links that
// lead out.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "cdvd/disc_paths.h"
#include "cdvd/ps2_vfs.h"
#include "common/host_paths.h"
#include "tests/fuzz/fuzz_driver.h"

namespace fs = std::filesystem;

namespace {

VfsRoots makeRoots(const fs::path& folder) {
  const VfsRoots roots{folder / "host", folder / "cd", folder / "mc0"};
  for (const fs::path& root : {roots.hostRoot, roots.cdRoot, roots.mcRoot, folder / "outside"}) {
    fs::create_directories(root);
  }
  fs::create_directories(roots.cdRoot / "data");
  std::ofstream(roots.cdRoot / "data" / "file.bin") << "disc";
  std::ofstream(folder / "outside" / "secret") << "host";
  fs::create_directory_symlink(folder / "outside", roots.hostRoot / "out");
  fs::create_directory_symlink("../..", roots.cdRoot / "data" / "up");
  fs::create_directory_symlink("..", roots.mcRoot / "parent");
  return roots;
}

bool insideAnyRoot(const VfsRoots& roots, const fs::path& path) {
  return staysInsideRoot(roots.hostRoot, path) || staysInsideRoot(roots.cdRoot, path) ||
         staysInsideRoot(roots.mcRoot, path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TemporaryFolder folder;
  static const VfsRoots roots = makeRoots(folder.path());
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const PathLetterCase letterCase : {PathLetterCase::exact, PathLetterCase::ignored}) {
    fs::path resolved;
    if (PS2Vfs::resolveHostPath(text, roots, resolved, letterCase)) {
      fuzzCheck(insideAnyRoot(roots, resolved), "a guest path resolves inside a root");
    }
  }
  if (const auto saved = savedHostPathInsideRoot(roots.hostRoot, text)) {
    fuzzCheck(staysInsideRoot(roots.hostRoot, *saved), "a saved path lies inside its root");
  }
  try {
    cdLoosePathKeyFromRelative(normalizeCdPath(text));
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
