#pragma once
// The two directions of a save-state record of plain fields: the record is
// written once, as a function template over one of these, so that saving
// and loading walk the same fields in the same order.

#include <cstdint>
#include <vector>

#include "common/state_reader.h"
#include "common/state_writer.h"

struct StateSaveArchive {
  explicit StateSaveArchive(std::vector<uint8_t>& out) : writer(out) {}

  template <typename T>
  bool value(T& field) {
    writer.writeValue(field);
    return true;
  }
  // A flag is stored as 0 or 1.
  bool flag(uint8_t& field) {
    writer.writeBool(field != 0);
    return true;
  }

  StateWriter writer;
};

// Every read is bounded; a flag byte other than 0 or 1 fails.
struct StateLoadArchive {
  explicit StateLoadArchive(StateReader& reader) : reader(reader) {}

  template <typename T>
  bool value(T& field) {
    return reader.readValue(field);
  }
  bool flag(uint8_t& field) {
    bool set = false;
    if (!reader.readBool(set)) return false;
    field = set ? 1 : 0;
    return true;
  }

  StateReader& reader;
};
