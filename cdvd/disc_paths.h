#pragma once
// Disc path spellings the guest uses ("cdrom0:\DATA\FILE.BIN;1") reduced to
// one form, and the keys the disc index files them under.

#include <filesystem>
#include <string>

#include "common/ascii_text.h"

// Cuts ";<digits>"; anything else after a ";" stays.
std::string stripIsoVersionSuffix(std::string text);
// Slashes, no device, no leading "/" or blanks, no version; case kept.
std::string normalizeCdPath(std::string text);
// Lower-cased, and file-name digit runs without leading zeros ("File001" and
// "FILE1" meet). Throws std::invalid_argument when nothing is left.
std::string cdLoosePathKeyFromRelative(const std::filesystem::path& relative);
