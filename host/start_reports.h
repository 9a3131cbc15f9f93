#pragma once
// Lines at start for paths the run cannot use as the user meant: each names
// the path and why, and the run goes on without it.

#include <ostream>

// The disc image VORLANE_ISO_PATH (--iso) names, when it cannot be read.
void reportUnreadableDiscImage(std::ostream& out);

// The user's data folder, when no file can be kept there (it cannot be made,
// is read-only or full), and each card folder that cannot hold a card for a
// reason the data folder's line does not already give.
void reportUnusableFolders(std::ostream& out);
