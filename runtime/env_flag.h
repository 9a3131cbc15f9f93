#pragma once

#include <cstdlib>

// A flag variable counts as set when it exists, is non-empty and does not
// begin with "0".
inline bool isFlagVariableSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' && value[0] != '0';
}
