#pragma once
// The two card folders and the guest's card paths. A normalised guest path
// is "/" alone or "/" followed by non-empty components joined with "/",
// never "." or "..", with the guest's bytes and case kept.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "persist/memory_card.h"

// The guest path in normalised form; a relative path starts at the port's
// current folder. Reads the store, so the caller holds its mutex.
std::string mcNormalizeGuestPath(int port, const std::string& guestPath);

// Makes the port's card folder when it is missing and may be made: in the
// user's data folder, where VORLANE_MC0_DIR names, or beside the other card
// of its pair. Without a data folder no new card folder is made beside the
// game, nor beside a VORLANE_MC0_DIR that cannot hold a card. True when the
// folder is there.
bool mcMakeCardFolder(int port);

// The non-empty components between "/" and "\" separators.
std::vector<std::string> mcSplitGuestPath(const std::string& path);
std::string mcJoinGuestPath(const std::vector<std::string>& components);

// The host path of a normalised guest path: always the card folder or a path
// below it by name, whatever bytes the components hold.
std::filesystem::path mcHostPath(int port, const std::string& normalizedPath);

// The host path of a normalised guest path that the guest may use: the card
// folder for "/", else a path inside the card once links are resolved.
// Nothing when a link leads out of the card.
std::optional<std::filesystem::path> mcCardEntry(int port, const std::string& normalizedPath);

// True for a path strictly below the card folder once links are resolved:
// neither the folder itself, nor ".." out of it, nor a link that leads out.
bool mcIsInsideCard(int port, const std::filesystem::path& hostPath);

// ".backups" and the ".ps2tmp" temporary files, in any case.
bool mcIsInternalName(const std::string& name);
// True when any component of the relative path is an internal name.
bool mcIsHiddenPath(const std::filesystem::path& relativePath);

// Where renaming `oldPath` to `newName` leads: a bare name stays in the old
// entry's folder, a path is a card path of the port. False when the rename is
// not allowed. The caller holds the store mutex.
bool mcResolveRenameTarget(int port, const std::filesystem::path& oldPath, const std::string& newName,
                           std::filesystem::path& target);
