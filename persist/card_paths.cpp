/*
 * Turns guest card paths into host paths and decides which host paths a card command may touch.
 * Guest text is first normalised by name, then joined below the port's card folder, and
 * placeInCard last follows the links on disk and refuses what lands outside. Both steps are
 * needed: the first removes ".." from the text, while only the second sees where a link leads.
 * Relative guest paths start at the current folder kept in the shared card store.
 */
#include "persist/card_paths.h"

#include <cstdlib>
#include <system_error>

#include "common/ascii_text.h"
#include "common/host_paths.h"
#include "persist/card_store.h"
#include "persist/card_writes.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Length of "mc0:" and "mc1:".
constexpr size_t kDevicePrefixLength = 4;

// The configured root wins, then "mc0" beside the ELF, then "mc0" in the working folder. When the
// working folder cannot be read, the result is the bare relative path "mc0".
fs::path portZeroFolder() {
  const RuntimeIoPaths& paths = runtimeIoPaths();
  if (!paths.mcRoot.empty()) return paths.mcRoot;
  if (!paths.elfDirectory.empty()) return paths.elfDirectory / "mc0";
  std::error_code error;
  const fs::path current = fs::current_path(error);
  return error || current.empty() ? fs::path("mc0") : current / "mc0";
}

// Derives the second card from the first, so one setting moves both: "/cards/MC0" gives
// "/cards/mc1", and "/cards/saves" gives "/cards/saves_slot1". A path without a last name, such as
// "/", gets "mc1" below it.
fs::path siblingFolder(const fs::path& portZero, int port) {
  const std::string name = portZero.filename().string();
  if (name.empty()) return (portZero / "mc1").lexically_normal();
  const fs::path parent = portZero.parent_path();
  if (toLowerAscii(name) == "mc0") return (parent / "mc1").lexically_normal();
  return (parent / (name + "_slot" + std::to_string(port))).lexically_normal();
}

// Compared in any case, so "MC1:" counts too.
bool hasDevicePrefix(const std::string& path) {
  if (path.size() < kDevicePrefixLength) return false;
  const std::string prefix = toLowerAscii(path.substr(0, kDevicePrefixLength));
  return prefix == "mc0:" || prefix == "mc1:";
}

bool hasDotDotComponent(const fs::path& path) {
  for (const fs::path& component : path) {
    if (component == "..") return true;
  }
  return false;
}

bool hasSeparator(const std::string& name) { return name.find_first_of("/\\") != std::string::npos; }

// Where a path strictly below the card folder by name leads; nothing for the
// folder itself or a path that climbs out by "..". A link inside the card may
// point anywhere: the resolved path decides, and one that leads out is
// refused as every guest path that leaves its folder is.
std::optional<FollowedPath> placeInCard(int port, const fs::path& hostPath) {
  const fs::path card = normalizeHostPath(mcCardRoot(port));
  const fs::path relative = normalizeHostPath(hostPath).lexically_relative(card);
  // The path is judged by name before links are followed. With the card at "/c/mc0", the card
  // itself gives "." and "/c/x" gives "../x", and both yield nothing; an empty result means the
  // two paths cannot be related.
  if (relative.empty() || relative == "." || hasDotDotComponent(relative)) return std::nullopt;
  FollowedPath followed = followLinksBelow(card, card / relative);
  if (followed.place == LinkedPlace::outsideRoot) reportRefusedGuestPath(card, relative.string(), "symbolic link");
  return followed;
}

}  // namespace

fs::path mcCardRoot(int port) {
  const fs::path portZero = portZeroFolder().lexically_normal();
  return port < 1 ? portZero : siblingFolder(portZero, port);
}

bool mcMakeCardFolder(int port) {
  const fs::path card = mcCardRoot(port);
  std::error_code error;
  if (fs::is_directory(card, error)) return true;
  const char* configured = std::getenv("VORLANE_MC0_DIR");
  const bool named = configured != nullptr && configured[0] != '\0';
  // With neither a named folder nor a data folder, a card is made only as the partner of one that
  // exists: port 1 looks for port 0's folder, and port 0 for port 1's.
  if (!named && platform::userDataFolder().empty() && !fs::is_directory(mcCardRoot(port < 1 ? 1 : 0), error)) {
    return false;
  }
  // The user's own place for the cards, when it cannot hold them, gets
  // nothing beside it either.
  if (named && port >= 1 && !platform::unusableFolderReason(mcCardRoot(0)).empty()) return false;
  fs::create_directories(card, error);
  return !error && fs::is_directory(card, error);
}

// Leading, trailing and repeated separators yield no empty components: "/A//B\" gives "A" and "B".
std::vector<std::string> mcSplitGuestPath(const std::string& path) {
  std::vector<std::string> components;
  std::string component;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!component.empty()) components.push_back(std::move(component));
      // The string may just have been moved from, so it is cleared to a known empty state before
      // reuse.
      component.clear();
    } else {
      component.push_back(c);
    }
  }
  if (!component.empty()) components.push_back(std::move(component));
  return components;
}

std::string mcJoinGuestPath(const std::vector<std::string>& components) {
  if (components.empty()) return "/";
  std::string joined;
  for (const std::string& component : components) joined += "/" + component;
  return joined;
}

// With the current folder "/SAVE", "mc0:..\X\.\f" loses its prefix, starts from SAVE, drops it at
// "..", skips "." and becomes "/X/f".
std::string mcNormalizeGuestPath(int port, const std::string& guestPath) {
  std::string path = guestPath;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // The prefix is dropped without choosing a card: the port argument decides that. It goes before
  // the test for a leading "/", or "mc0:/A" would count as relative.
  if (hasDevicePrefix(path)) path.erase(0, kDevicePrefixLength);
  std::vector<std::string> components;
  // The port test also guards the index into the two-element array; for another port a relative
  // path starts at the root.
  if ((path.empty() || path.front() != '/') && (port == 0 || port == 1)) {
    components = mcSplitGuestPath(mcStore().ports[port].currentDir);
  }
  for (const std::string& component : mcSplitGuestPath(path)) {
    if (component == ".") continue;
    if (component == "..") {
      // ".." at the root stays at the root, so the result cannot climb out by name.
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(component);
  }
  return mcJoinGuestPath(components);
}

fs::path mcHostPath(int port, const std::string& normalizedPath) {
  fs::path host = mcCardRoot(port);
  if (normalizedPath.size() > 1) {
    // No component holds "/", so none is an absolute path that would make the append replace the
    // card folder.
    for (const std::string& component : mcSplitGuestPath(normalizedPath)) host /= component;
  }
  return host.lexically_normal();
}

bool mcIsInsideCard(int port, const fs::path& hostPath) {
  const std::optional<FollowedPath> place = placeInCard(port, hostPath);
  return place && place->place == LinkedPlace::insideRoot;
}

std::optional<fs::path> mcCardEntry(int port, const std::string& normalizedPath) {
  fs::path host = mcHostPath(port, normalizedPath);
  // The card folder needs its own answer, since placeInCard yields nothing for it.
  if (normalizedPath == "/") return host;
  const std::optional<FollowedPath> place = placeInCard(port, host);
  if (!place) return std::nullopt;
  if (place->place == LinkedPlace::insideRoot) return host;
  // A card folder that cannot be used was named at the start; an entry of a
  // usable card that cannot be followed (a link loop) is named here.
  const bool unresolved = place->place == LinkedPlace::rootUnresolved || place->place == LinkedPlace::pathUnresolved;
  if (unresolved && platform::unusableFolderReason(mcCardRoot(port)).empty()) mcNameUnreadableFile(host, place->reason);
  return std::nullopt;
}

// The suffix is matched at the end and ".backups" as a whole name: "F.PS2TMP" is internal,
// ".backups2" is not.
bool mcIsInternalName(const std::string& name) {
  const std::string lowered = toLowerAscii(name);
  static constexpr std::string_view kTemporarySuffix = ".ps2tmp";
  return lowered == ".backups" || lowered.ends_with(kTemporarySuffix);
}

bool mcIsHiddenPath(const fs::path& relativePath) {
  for (const fs::path& component : relativePath) {
    if (mcIsInternalName(component.string())) return true;
  }
  return false;
}

// The target is written only on success, so the caller's value survives a refusal.
bool mcResolveRenameTarget(int port, const fs::path& oldPath, const std::string& newName, fs::path& target) {
  if (newName.empty()) return false;
  const fs::path old = oldPath.lexically_normal();
  if (!mcIsInsideCard(port, old)) return false;
  fs::path candidate;
  // "mc0:X" has no separator but does have a prefix, so it is read as a card path from the current
  // folder, not as a bare name.
  if (!hasSeparator(newName) && !hasDevicePrefix(newName)) {
    if (newName == "." || newName == ".." || newName.find(':') != std::string::npos) return false;
    candidate = (old.parent_path() / newName).lexically_normal();
  } else {
    const std::string withoutPrefix = hasDevicePrefix(newName) ? newName.substr(kDevicePrefixLength) : newName;
    if (withoutPrefix.find(':') != std::string::npos) return false;
    for (const std::string& component : mcSplitGuestPath(withoutPrefix)) {
      // Refused here because normalising would quietly resolve ".." and hide it from any later
      // test.
      if (component == "..") return false;
    }
    const std::string normalized = mcNormalizeGuestPath(port, newName);
    if (normalized == "/") return false;
    candidate = mcHostPath(port, normalized);
  }
  // Checked for both forms, since a link in a parent folder can lead even a bare name out of the
  // card.
  if (!mcIsInsideCard(port, candidate)) return false;
  target = candidate;
  return true;
}
