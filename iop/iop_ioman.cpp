/*
 * Carries out the guest's file calls on host files and keeps the list of drivers the guest
 * registers. `handleExport` takes the arguments from the registers, passes them to a private
 * method and puts the answer in v0, with -1 for failure. Each open file is an entry in `files`
 * that holds its host handle and its own position, so reads pass an explicit offset to the host.
 * Driver calls can run guest code that changes `drivers` in the meantime, so entries are looked up
 * again afterwards. A load builds everything aside and replaces the current state only at the end.
 */
#include "iop/iop_ioman.h"

#include <algorithm>
#include <limits>

#include "common/ascii_text.h"
#include "common/host_paths.h"
#include "iop/iop_record_io.h"

namespace zuno::iop {
namespace {

constexpr uint32_t kRecordVersion = 1;
constexpr size_t kMaximumPath = 512;
constexpr size_t kMaximumDriverName = 64;
constexpr size_t kMaximumDeviceName = 128;
constexpr size_t kMaximumSavedDrivers = 256;
constexpr size_t kMaximumSavedFiles = 4096;
constexpr size_t kMaximumSavedText = 4096;
constexpr uint32_t kCdromStatusCommand = 0x4325;
constexpr uint32_t kCdromReadyStatus = 2;

void setResult(IopCpuState& cpu, int32_t value) { cpu.gpr[kV0] = static_cast<uint32_t>(value); }

// Identifies a driver by its contents, since an iterator or index into `drivers` may no longer
// hold after guest code has run.
bool sameDriver(const IopIoDriver& a, const IopIoDriver& b) {
  return a.deviceAddress == b.deviceAddress && a.gp == b.gp && a.name == b.name;
}

// The disc-folder spelling of a guest path: no device, no version suffix,
// forward separators, no leading '/'.
std::string discRemainder(std::string_view guestPath) {
  // For example, "cdrom0:\DATA\A.BIN;1" loses its device and version to become "\DATA\A.BIN", then
  // "/DATA/A.BIN", and finally "DATA/A.BIN".
  if (const size_t colon = guestPath.find(':'); colon != std::string_view::npos) guestPath.remove_prefix(colon + 1);
  if (const size_t semicolon = guestPath.find(';'); semicolon != std::string_view::npos) {
    guestPath = guestPath.substr(0, semicolon);
  }
  std::string remainder(guestPath);
  std::replace(remainder.begin(), remainder.end(), '\\', '/');
  // With slashes only, the search finds nothing and the minimum becomes the whole length, so the
  // result is empty and `resolvePath` gives up.
  remainder.erase(0, std::min(remainder.find_first_not_of('/'), remainder.size()));
  return remainder;
}

template <typename Io>
bool transferDriver(Io& io, IopIoDriver& driver) {
  return io.field(driver.deviceAddress) && io.field(driver.gp) && io.text(driver.name, kMaximumSavedText);
}

// The host handle itself is not recorded, as it means nothing in a later run; `open` tells
// `loadState` whether to obtain a new one.
template <typename Io>
bool transferFile(Io& io, int32_t& fd, IopIoFile& file, bool& open) {
  return io.field(fd) && io.text(file.guestPath, kMaximumSavedText) && io.field(file.position) &&
         io.field(file.size) && io.field(file.flags) && io.flag(open);
}

}  // namespace

bool IopIoman::handleExport(uint16_t exportNumber, IopCpuState& cpu, detail::IopGuestExecutor& executor) {
  const uint32_t a0 = cpu.gpr[kA0];
  const uint32_t a1 = cpu.gpr[kA1];
  const uint32_t a2 = cpu.gpr[kA2];
  switch (exportNumber) {
    case 4:
      setResult(cpu, open(a0, a1));
      return true;
    case 5:
      setResult(cpu, close(static_cast<int32_t>(a0)));
      return true;
    case 6:
      setResult(cpu, read(static_cast<int32_t>(a0), a1, static_cast<int32_t>(a2)));
      return true;
    case 7:
      // The console's own output is not shown; other descriptors are read-only.
      setResult(cpu, a0 == 1 || a0 == 2 ? static_cast<int32_t>(a2) : -1);
      return true;
    case 8:
      setResult(cpu, seek(static_cast<int32_t>(a0), static_cast<int32_t>(a1), a2));
      return true;
    case 9:
      setResult(cpu, 0);
      return true;
    case 20:
      setResult(cpu, addDriver(a0, cpu.gpr[kGp], executor));
      return true;
    case 21:
      setResult(cpu, deleteDriver(a0, executor));
      return true;
    case 29:
    case 31:
      deviceControl(cpu);
      setResult(cpu, 0);
      return true;
    default:
      return false;
  }
}

std::string IopIoman::resolvePath(std::string_view guestPath) {
  if (guestPath.empty()) return {};
  // The host interface has the first say; the disc folder is searched, ignoring case, only when it
  // returns nothing.
  if (std::string resolved = host.resolveGuestPath(guestPath); !resolved.empty()) return resolved;
  const std::string folder = host.hostPath(IopHostPathKind::cdRoot);
  const std::string remainder = discRemainder(guestPath);
  if (folder.empty() || remainder.empty()) return {};
  const std::optional<std::filesystem::path> found = existingHostPathIgnoringCase(folder, remainder);
  return found ? found->string() : std::string();
}

int32_t IopIoman::open(uint32_t pathAddress, uint32_t flags) {
  const std::string guestPath = memory.readString(pathAddress, kMaximumPath);
  const std::string hostPath = resolvePath(guestPath);
  // The descriptor limit is tested before the host file is opened, so a refusal leaves no handle
  // behind and `nextFd++` cannot overflow. Closing a file does not give its number back.
  if (hostPath.empty() || nextFd == std::numeric_limits<int32_t>::max()) return -1;
  const uint64_t handle = host.openHostFile(hostPath);
  if (handle == 0) return -1;
  uint64_t size = 0;
  // With an unknown size the file counts as empty: the open succeeds, but reads return 0.
  if (!host.hostFileSize(handle, &size)) size = 0;
  const int32_t fd = nextFd++;
  files[fd] = {handle, 0, size, flags, guestPath};
  return fd;
}

int32_t IopIoman::close(int32_t fd) {
  const auto found = files.find(fd);
  if (found == files.end()) return -1;
  if (found->second.hostHandle != 0) host.closeHostFile(found->second.hostHandle);
  files.erase(found);
  return 0;
}

// No more is read than the file has left, and nothing when it cannot all
// land in IOP RAM: a guest size never decides how much host memory is taken.
int32_t IopIoman::read(int32_t fd, uint32_t buffer, int32_t size) {
  const auto found = files.find(fd);
  if (found == files.end() || size < 0) return -1;
  if (size == 0) return 0;
  IopIoFile& file = found->second;
  if (file.hostHandle == 0) return -1;
  // `seek` may place the position beyond the end. With size 100 and position 120 the unsigned
  // difference would wrap to a huge number, so it is set to 0 and the read reports end of file.
  const uint64_t left = file.size > file.position ? file.size - file.position : 0;
  const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(size), left);
  if (count == 0) return 0;
  const uint32_t offset = buffer & kIopPhysicalMask;
  // The first test keeps `kIopRamSize - offset` from wrapping in the second. The whole count must
  // fit, or the read fails before the host is asked.
  if (offset > kIopRamSize || count > kIopRamSize - offset) return -1;
  std::vector<uint8_t> bytes(count, 0);
  size_t got = 0;
  if (!host.readHostFile(file.hostHandle, file.position, bytes.data(), bytes.size(), &got)) return -1;
  if (!memory.writeBlock(buffer, bytes.data(), got)) return -1;
  // The host may deliver fewer bytes than requested, so the position moves by `got`, and only once
  // the bytes are in guest memory; a failed read can be repeated from the same place.
  file.position += got;
  return static_cast<int32_t>(got);
}

int32_t IopIoman::seek(int32_t fd, int32_t offset, uint32_t whence) {
  const auto found = files.find(fd);
  if (found == files.end() || whence > 2) return -1;
  IopIoFile& file = found->second;
  // Whence 0 counts from the start, 1 from the current position and 2 from the end. In a 1000-byte
  // file, offset -200 with whence 2 gives 800, and -1200 stops at 0. There is no upper limit.
  const uint64_t base = whence == 0 ? 0 : whence == 1 ? file.position : file.size;
  const int64_t target = static_cast<int64_t>(base) + offset;
  file.position = target < 0 ? 0 : static_cast<uint64_t>(target);
  return static_cast<int32_t>(static_cast<uint32_t>(file.position));
}

int32_t IopIoman::addDriver(uint32_t device, uint32_t gp, detail::IopGuestExecutor& executor) {
  if (device == 0 || drivers.size() >= kIopMaximumDrivers) return -1;
  // The device structure holds its name pointer at offset 0 and its operations table at offset 16.
  // In that table the first word is the init function and the second, used by `deleteDriver`, is
  // deinit.
  const uint32_t nameAddress = memory.read32(device);
  const uint32_t operations = memory.read32(device + 16);
  if (nameAddress == 0 || operations == 0) return -1;
  const IopIoDriver driver{device, gp, memory.readString(nameAddress, kMaximumDriverName)};
  if (driver.name.empty()) return -1;
  // Added before init runs, so the driver is already listed while its own init executes. A
  // negative result from init takes it out again; a driver without init is accepted as it is.
  drivers.push_back(driver);
  const uint32_t init = memory.read32(operations);
  if (init == 0 || static_cast<int32_t>(executor.callFunction(init, device, 0, 0, 0, gp)) >= 0) return 0;
  // The init function may have registered further drivers meanwhile.
  const auto added = std::find_if(drivers.rbegin(), drivers.rend(),
                                  [&](const IopIoDriver& entry) { return sameDriver(entry, driver); });
  // The search runs backwards to find the newest matching entry. A reverse iterator's `base()`
  // points one past its element, so for index 2 it would give 3; `std::next` brings it back to 2,
  // the entry to erase.
  if (added != drivers.rend()) drivers.erase(std::next(added).base());
  return -1;
}

int32_t IopIoman::deleteDriver(uint32_t nameAddress, detail::IopGuestExecutor& executor) {
  const std::string name = memory.readString(nameAddress, kMaximumDriverName);
  const auto found =
      std::find_if(drivers.begin(), drivers.end(), [&](const IopIoDriver& entry) { return entry.name == name; });
  if (found == drivers.end()) return -1;
  // Copied because deinit may add or delete drivers, which can move or remove the entry `found`
  // points to. The second search then erases the entry only if it is still there, whatever deinit
  // returned.
  const IopIoDriver driver = *found;
  const uint32_t operations = memory.read32(driver.deviceAddress + 16);
  const uint32_t deinit = operations != 0 ? memory.read32(operations + 4) : 0;
  if (deinit != 0) executor.callFunction(deinit, driver.deviceAddress, 0, 0, 0, driver.gp);
  const auto still = std::find_if(drivers.begin(), drivers.end(),
                                  [&](const IopIoDriver& entry) { return sameDriver(entry, driver); });
  if (still != drivers.end()) drivers.erase(still);
  return 0;
}

// A disc drive answers its status query "ready"; every other query or
// device gets nothing.
void IopIoman::deviceControl(const IopCpuState& cpu) {
  const std::string name = toLowerAscii(memory.readString(cpu.gpr[kA0], kMaximumDeviceName));
  const uint32_t stack = cpu.gpr[kSp];
  // Arguments five and six lie on the stack at 16 and 20, after the 16 bytes the calling
  // convention reserves for the four register arguments.
  const uint32_t buffer = memory.read32(stack + 16);
  const uint32_t bufferLength = memory.read32(stack + 20);
  if (name.size() < 5 || !name.starts_with("cdrom") || buffer == 0 || bufferLength < 4) return;
  // A disc device gets a zero word for any other command; for other device names the buffer is
  // left untouched.
  memory.write32(buffer, cpu.gpr[kA1] == kCdromStatusCommand ? kCdromReadyStatus : 0);
}

void IopIoman::closeFiles() {
  for (const auto& [fd, file] : files) {
    // An entry can have no host handle after a load, when it was saved as not open or without a
    // path.
    if (file.hostHandle != 0) host.closeHostFile(file.hostHandle);
  }
  files.clear();
}

void IopIoman::reset() {
  closeFiles();
  drivers.clear();
  nextFd = 3;
}

void IopIoman::saveState(std::vector<uint8_t>& out) const {
  IopRecordWriter io(out);
  io.field(kRecordVersion);
  io.field(nextFd);
  io.field(static_cast<uint32_t>(drivers.size()));
  for (IopIoDriver driver : drivers) transferDriver(io, driver);
  io.field(static_cast<uint32_t>(files.size()));
  for (const auto& [fd, file] : files) {
    int32_t key = fd;
    IopIoFile copy = file;
    bool open = file.hostHandle != 0;
    transferFile(io, key, copy, open);
  }
}

bool IopIoman::loadState(const uint8_t* data, size_t size, size_t& cursor) {
  IopRecordReader io(data, size, cursor);
  uint32_t version = 0;
  int32_t loadedNextFd = 0;
  uint32_t count = 0;
  if (!io.field(version) || version != kRecordVersion || !io.field(loadedNextFd) ||
      !io.count(count, kMaximumSavedDrivers)) {
    return false;
  }
  std::vector<IopIoDriver> loadedDrivers(count);
  for (IopIoDriver& driver : loadedDrivers) {
    if (!transferDriver(io, driver)) return false;
  }
  if (!io.count(count, kMaximumSavedFiles)) return false;
  std::unordered_map<int32_t, IopIoFile> loadedFiles;
  std::vector<int32_t> reopen;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t fd = 0;
    IopIoFile file;
    bool open = false;
    if (!transferFile(io, fd, file, open)) return false;
    // `emplace` keeps the first entry for a repeated descriptor, and only that one can be queued,
    // so no descriptor is opened twice and no handle is overwritten.
    if (loadedFiles.emplace(fd, std::move(file)).second && open) reopen.push_back(fd);
  }
  std::vector<uint64_t> opened;
  // Closes just the handles this load has opened; the current files and drivers have not been
  // touched yet.
  const auto abandon = [&] {
    for (const uint64_t handle : opened) host.closeHostFile(handle);
    return false;
  };
  for (const int32_t fd : reopen) {
    IopIoFile& file = loadedFiles.at(fd);
    // Without a path there is nothing to open, so the entry stays with handle 0 and its reads
    // return -1.
    if (file.guestPath.empty()) continue;
    const std::string hostPath = resolvePath(file.guestPath);
    file.hostHandle = hostPath.empty() ? 0 : host.openHostFile(hostPath);
    if (file.hostHandle == 0) return abandon();
    opened.push_back(file.hostHandle);
    uint64_t hostSize = 0;
    // The host's present size replaces the saved one, as the file may have changed since; the
    // saved position is kept.
    if (host.hostFileSize(file.hostHandle, &hostSize)) file.size = hostSize;
  }
  // Must come before the swap, since afterwards `files` holds the newly opened handles and these
  // would be closed instead of the old ones. Nothing from here on can fail the load.
  closeFiles();
  files.swap(loadedFiles);
  drivers.swap(loadedDrivers);
  nextFd = loadedNextFd;
  cursor = io.position();
  return true;
}

}  // namespace zuno::iop
