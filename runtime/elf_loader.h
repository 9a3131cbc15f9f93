#pragma once
// What loading a boot ELF decides besides guest memory: the host folders the
// runtime works from.

#include <string>

// Points the process-wide host paths at this ELF: its folder becomes the host
// and CD root, the memory cards are those of VORLANE_MC0_DIR, else the game's
// pair in the user's data folder (or an older pair beside the ELF while the
// data folder has none), else "mc0" beside or inside the ELF folder, and a
// disc image named after its folder is picked up when present. The same ELF
// gives the same paths every time, so the host may point them before the
// runtime starts and loading the ELF finds them set.
void configureRuntimeIoPathsForElf(const std::string& path);
