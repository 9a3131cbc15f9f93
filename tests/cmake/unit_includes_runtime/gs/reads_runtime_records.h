#pragma once
#include "runtime/state_reader.h"
