#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recompiler {

// The size of an input file of the generator; `kind` names it in the one-line
// error ("ELF file", "description file", ...). A folder, a device or anything
// else that is not a regular file is refused before anything is read.
bool inputFileSize(const std::string& path, const std::string& kind, uint64_t& size, std::string* error);

// The whole input file, refused as inputFileSize refuses it; a read that
// fails part way is an error too.
bool readInputFile(const std::string& path, const std::string& kind, std::vector<uint8_t>& bytes, std::string* error);

}  // namespace recompiler
