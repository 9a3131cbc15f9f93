/*
 * Saves the drive, the registered files and the stream as one versioned record, restores it, and
 * copies the same state for the debugger. Loading parses and checks the whole record into local
 * variables and only then replaces the live state, so a refused record changes nothing. Saving and
 * loading must keep the same field order, since the record holds no field names. The
 * registered-files mutex is held while the file index is swapped or copied for the debugger.
 */
#include "cdvd/calls/disc_state.h"

#include <algorithm>
#include <filesystem>

#include "cdvd/calls/disc_stream.h"
#include "cdvd/disc_drive.h"
#include "common/host_paths.h"
#include "common/state_reader.h"
#include "common/state_writer.h"

namespace {

// Loading accepts this number alone. A change to the fields or their order needs a new one, or
// older records would be read into the wrong fields.
constexpr uint32_t kRecordVersion = 1;
// This limit and the next bound how much a damaged count or length can make loading read.
constexpr uint32_t kMaxRegisteredFiles = 0x10000;
constexpr uint32_t kMaxTextLength = 4096;

// Reads in the order cdSaveState writes its last block. The chain stops at the first failure and
// leaves s partly filled, so the caller passes a local. The stream end is missing here because it
// is stored among the drive fields.
bool readStream(StateReader& reader, CdStreamState& s) {
  return reader.readBool(s.initialized) && reader.readBool(s.active) && reader.readBool(s.paused) &&
         reader.readU32(s.bufferSectors) && reader.readU32(s.bankMax) && reader.readU32(s.bankSectors) &&
         reader.readU32(s.rate) && reader.readU64(s.producedSectors) && reader.readU64(s.consumedSectors) &&
         reader.readU64(s.tickRemainder) && reader.readU64(s.lastTick);
}

// A registered file must be one the disc folder holds: a crafted state must
// not point disc reads at any other host file. A path the host cannot hold
// as wide text is refused too.
bool registeredHostPath(const std::string& saved, std::wstring& out) {
  const std::optional<std::filesystem::path> inside = savedHostPathInsideRoot(cdResolveRoot(), saved);
  if (!inside) return false;
  try {
    out = inside->wstring();
  } catch (const std::filesystem::filesystem_error&) {
    return false;
  }
  return true;
}

}  // namespace

void cdSaveState(std::vector<uint8_t>& out) {
  StateWriter writer(out);
  const CdDriveState& drive = cdDriveState();
  const CdStreamState& stream = cdStreamState();
  const CdDiscIndex& index = cdDiscIndex();
  writer.writeValue(kRecordVersion);
  writer.writeBool(drive.initialized);
  writer.writeValue(drive.lastError);
  writer.writeValue(drive.mediaMode);
  writer.writeValue(drive.currentLbn);
  writer.writeValue(stream.streamEndLbn);
  writer.writeValue(index.nextPseudoLbn);
  writer.writeCount(index.registeredFiles.size());
  // By key, so that the same index always saves the same bytes.
  std::vector<const std::pair<const std::string, CdRegisteredFile>*> ordered;
  // Pointers to the map's entries are sorted instead of copies; they stay valid because the map is
  // not changed meanwhile.
  ordered.reserve(index.registeredFiles.size());
  for (const auto& entry : index.registeredFiles) ordered.push_back(&entry);
  std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* entry : ordered) {
    const auto& [key, file] = *entry;
    writer.writeText(key);
    // The generic form writes forward slashes whatever separator the host prefers.
    writer.writeText(std::filesystem::path(file.hostPath).generic_string());
    writer.writeValue(file.sizeBytes);
    writer.writeValue(file.baseLbn);
    writer.writeValue(file.sectors);
  }
  writer.writeBool(stream.initialized);
  writer.writeBool(stream.active);
  writer.writeBool(stream.paused);
  writer.writeValue(stream.bufferSectors);
  writer.writeValue(stream.bankMax);
  writer.writeValue(stream.bankSectors);
  writer.writeValue(stream.rate);
  writer.writeValue(stream.producedSectors);
  writer.writeValue(stream.consumedSectors);
  writer.writeValue(stream.tickRemainder);
  writer.writeValue(stream.lastTick);
}

// The offset moves past the record only on success, so after a failure the caller still has the
// old one.
bool cdLoadState(const uint8_t* data, size_t length, size_t& offset) {
  StateReader reader(data, length, offset);
  uint32_t version = 0;
  CdDriveState drive;
  uint32_t streamEnd = 0;
  uint32_t nextPseudo = 0;
  uint32_t count = 0;
  // The version is tested before any other field is read, so a record with another layout is
  // refused at once.
  if (!reader.readU32(version) || version != kRecordVersion || !reader.readBool(drive.initialized) ||
      !reader.readI32(drive.lastError) || !reader.readU32(drive.mediaMode) || !reader.readU32(drive.currentLbn) ||
      !reader.readU32(streamEnd) || !reader.readU32(nextPseudo) || !reader.readCount(count, kMaxRegisteredFiles)) {
    return false;
  }
  std::unordered_map<std::string, CdRegisteredFile> files;
  for (uint32_t i = 0; i < count; ++i) {
    std::string key;
    std::string hostPath;
    CdRegisteredFile file;
    if (!reader.readText(key, kMaxTextLength) || !reader.readText(hostPath, kMaxTextLength) ||
        !reader.readU32(file.sizeBytes) || !reader.readU32(file.baseLbn) || !reader.readU32(file.sectors)) {
      return false;
    }
    if (!registeredHostPath(hostPath, file.hostPath)) return false;
    // If a key appears twice, emplace keeps the first entry.
    files.emplace(std::move(key), std::move(file));
  }
  CdStreamState stream;
  // At rate 0 the drive delivers nothing and a parked read would never end.
  if (!readStream(reader, stream) || stream.rate == 0) return false;
  stream.streamEndLbn = streamEnd;

  {
    std::lock_guard lock(cdRegisteredFilesMutex());
    // The whole struct is replaced, so drive fields that are not in the record, such as the image
    // size, go back to their defaults.
    cdDriveState() = drive;
    cdDiscIndex().nextPseudoLbn = nextPseudo;
    // After the swap the old map sits in the local variable and is destroyed on return, outside
    // the lock.
    cdDiscIndex().registeredFiles.swap(files);
  }
  cdStreamState() = stream;
  // The movie feed is not saved. Left as it was, it would go on reading from the position of the
  // state just replaced.
  cdPssFeed() = CdPssFeed{};
  cdStreamResetReadLines();
  offset = reader.position;
  return true;
}

CdStatusSnapshot cdGetStatusSnapshot() {
  const CdDriveState& drive = cdDriveState();
  const CdDiscIndex& index = cdDiscIndex();
  CdStatusSnapshot snapshot;
  // Held until the return, so that no file is added or removed while the list is copied.
  std::lock_guard lock(cdRegisteredFilesMutex());
  snapshot.initialized = drive.initialized;
  snapshot.lastError = drive.lastError;
  snapshot.mediaMode = drive.mediaMode;
  snapshot.currentLbn = drive.currentLbn;
  snapshot.streamEndLbn = cdStreamState().streamEndLbn;
  snapshot.nextPseudoLbn = index.nextPseudoLbn;
  snapshot.imageSize = drive.imageSize;
  snapshot.imageSizeValid = drive.imageSizeValid;
  snapshot.resolvedRoot = cdResolveRoot().wstring();
  snapshot.imagePath = runtimeIoPaths().cdImage.wstring();
  snapshot.imageSizePath = drive.imageSizePath;
  snapshot.looseIndexRoot = index.looseIndexRoot;
  snapshot.looseIndexBuilt = index.looseIndexBuilt;
  snapshot.looseLeafCount = index.looseLeafIndex.size();
  snapshot.looseCount = index.looseIndex.size();
  for (const auto& [key, file] : index.registeredFiles) {
    snapshot.registeredFiles.push_back({key, file.hostPath, file.sizeBytes, file.baseLbn, file.sectors});
  }
  // The map has no order of its own; movieFileHolding also walks this list and takes the first
  // match.
  std::sort(snapshot.registeredFiles.begin(), snapshot.registeredFiles.end(),
            [](const CdStatusFile& a, const CdStatusFile& b) { return a.baseLbn < b.baseLbn; });
  return snapshot;
}
