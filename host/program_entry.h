#pragma once

#include <string>

// "Halvorsund | " with the known title of the boot file and its name, or the
// name alone when the title table does not know it.
std::string bootWindowTitle(const std::string& elfFileName);

// The terminate handler: reports the exception being handled on stderr, then aborts.
[[noreturn]] void onTerminate();
