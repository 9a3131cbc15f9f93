/*
 * Puts a locked front on the sound machine: Spu2 takes its mutex and hands register accesses, DMA,
 * state records and output requests to the Spu2Machine it owns. Output is driven from two sides,
 * with advanceCycles producing frames as IOP time passes and pullFrames handing them to the host.
 * The two also share atomic flags, which let advanceCycles decide without the lock whether there
 * is work to do.
 */
#include "audio/spu2.h"

#include <cstdlib>

#include "audio/spu2_machine.h"

Spu2Machine::Spu2Machine() {
  dumpPrefix = wavDumpPrefix(std::getenv("VORLANE_AUDIO_DUMP_WAV"));
  dumpEnabled = !dumpPrefix.empty();
  reset();
}

Spu2Machine::~Spu2Machine() { closeWavDumps(); }

Spu2::Spu2() : machine(std::make_unique<Spu2Machine>()) {}

Spu2::~Spu2() {
  // Waits for an operation in progress before the machine is destroyed, which also closes its WAV
  // dumps.
  const std::lock_guard lock(mutex);
  machine.reset();
}

void Spu2::reset() {
  const std::lock_guard lock(mutex);
  machine->reset();
}

uint16_t Spu2::readRegister(uint32_t offset) {
  const std::lock_guard lock(mutex);
  return machine->readRegister(offset);
}

void Spu2::writeRegister(uint32_t offset, uint16_t value) {
  const std::lock_guard lock(mutex);
  machine->writeRegister(offset, value);
}

bool Spu2::dmaTransfer(uint32_t core, uint8_t* iopRam, uint32_t iopRamSize, uint32_t address, uint32_t byteCount,
                       bool toSpu) {
  // Rejected before locking, since the machine indexes its two cores with this number unchecked.
  // False does not tell a refusal from a plain transfer.
  if (iopRam == nullptr || byteCount == 0 || core > 1) return false;
  const std::lock_guard lock(mutex);
  return machine->dmaTransfer(core, iopRam, iopRamSize, address, byteCount, toSpu);
}

// The accumulator belongs to the game thread, the only caller; the early
// exits keep an idle SPU2 from taking the mutex at all unless it dumps.
void Spu2::advanceCycles(uint64_t cycles) {
  const uint64_t frames = machine->takeElapsedFrames(cycles);
  if (frames == 0) return;
  // The first call that yields a frame always gets past this test, because iopDriven is set only
  // below. After that the lock is skipped only while nothing is active, dumping or pulled by the
  // host.
  if (machine->iopDriven.load(std::memory_order_acquire) && !machine->active.load(std::memory_order_acquire) &&
      !machine->dumpEnabled.load(std::memory_order_acquire) && !machine->hostPulled.load(std::memory_order_acquire)) {
    return;
  }
  const std::lock_guard lock(mutex);
  machine->iopDriven.store(true, std::memory_order_release);
  if (machine->active.load(std::memory_order_acquire)) {
    machine->mix(nullptr, frames);
  } else {
    // An inactive machine still puts out silence for the elapsed frames, so the output keeps pace
    // with IOP time.
    machine->emitSilence(nullptr, frames);
    machine->flushWavDumpBuffer();
  }
}

void Spu2::closeWavDumps() {
  const std::lock_guard lock(mutex);
  machine->closeWavDumps();
}

uint64_t Spu2::pullFrames(Spu2StereoFrame* destination, uint64_t count) {
  if (destination == nullptr || count == 0) return 0;
  // Set before waiting for the lock, so that advanceCycles stops taking its idle exit as early as
  // possible.
  machine->hostPulled.store(true, std::memory_order_release);
  const std::lock_guard lock(mutex);
  return machine->pullFrames(destination, count);
}

uint64_t Spu2::bufferedFrames() {
  const std::lock_guard lock(mutex);
  return machine->outputCount;
}

uint64_t Spu2::dropBufferedFrames(uint64_t maxDrop, uint64_t fade) {
  const std::lock_guard lock(mutex);
  return machine->dropBufferedFrames(maxDrop, fade);
}

uint64_t Spu2::dropSilentFrames(uint64_t maxDrop) {
  const std::lock_guard lock(mutex);
  return machine->dropSilentFrames(maxDrop);
}

Spu2Status Spu2::takeStatusSnapshot() {
  const std::lock_guard lock(mutex);
  return machine->takeStatusSnapshot();
}

void Spu2::saveState(std::vector<uint8_t>& out) {
  const std::lock_guard lock(mutex);
  machine->saveState(out);
}

bool Spu2::loadState(const uint8_t* data, size_t size, size_t& offset) {
  const std::lock_guard lock(mutex);
  return machine->loadState(data, size, offset);
}
