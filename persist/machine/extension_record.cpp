/*
 * Saves the state of the registered extensions as a version, a count and then one name and byte
 * vector per extension, and hands such a record back. Both directions work on a snapshot of the
 * registry. Entries are matched by name and not by position, so a changed registry order does not
 * matter.
 */
#include "persist/machine/machine_records.h"

#include "common/state_reader.h"
#include "common/state_writer.h"
#include "runtime/overlay_registry.h"

namespace {

constexpr uint32_t kRecordVersion = 1;
constexpr size_t kMaxEntries = 256;
// Limits for the reader on restore; 0x1000000 bytes is 16 MiB per entry.
constexpr size_t kMaxName = 256;
constexpr size_t kMaxData = 0x1000000;

// The result points into the given vector and lives no longer than that snapshot.
const StateExtension* findExtension(const std::vector<StateExtension>& extensions, const std::string& name) {
  for (const StateExtension& extension : extensions) {
    if (extension.name == name) return &extension;
  }
  return nullptr;
}

}  // namespace

void writeExtensionRecord(std::vector<uint8_t>& out) {
  const std::vector<StateExtension> extensions = snapshotStateExtensions();
  StateWriter writer(out);
  writer.writeValue(kRecordVersion);
  writer.writeCount(extensions.size());
  for (const StateExtension& extension : extensions) {
    std::vector<uint8_t> data;
    extension.save(data);
    writer.writeText(extension.name);
    writer.writeByteVector(data);
  }
}

bool restoreExtensionRecord(const uint8_t* data, size_t size, std::string& error) {
  const std::vector<StateExtension> extensions = snapshotStateExtensions();
  StateReader reader(data, size);
  uint32_t version = 0;
  uint32_t count = 0;
  if (!reader.readU32(version) || version != kRecordVersion || !reader.readCount(count, kMaxEntries)) {
    error = "corrupt OVLY extension chunk";
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    std::string name;
    std::vector<uint8_t> bytes;
    if (!reader.readText(name, kMaxName) || !reader.readByteVector(bytes, kMaxData)) {
      error = "corrupt OVLY extension entry";
      return false;
    }
    const StateExtension* extension = findExtension(extensions, name);
    // The entry's bytes are already read, so the reader stands at the next entry.
    if (extension == nullptr) continue;
    size_t offset = 0;
    // Extensions restored earlier in the loop stay changed on failure; restoreMachineState puts
    // them back.
    if (!extension->restore(bytes.data(), bytes.size(), offset)) {
      error = "failed to restore extension state (" + name + ")";
      return false;
    }
  }
  return true;
}
