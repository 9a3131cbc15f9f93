#pragma once
// What loading a boot ELF decides besides guest memory: the host folders the
// runtime works from.

#include <string>

// Points the process-wide host paths at this ELF: its folder becomes the host
// and CD root, the memory card is "mc0" beside or inside it, and a disc image
// named after its folder is picked up when present.
void configureRuntimeIoPathsForElf(const std::string& path);
