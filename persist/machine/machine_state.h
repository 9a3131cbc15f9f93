#pragma once
// The whole machine as a save state. A capture collects one chunk per unit
// into a SaveStateFile; a restore puts every unit back, and when it fails
// part way puts back what the machine held before. Both run on the game
// thread while the host threads are parked; neither parks them itself.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "persist/save_state.h"

class PS2Runtime;

// What keeps a save from running now.
enum class SaveBlocker { none, guestCallInFlight, moviePlaying, writeInProgress, extensionBusy };

struct SaveBlock {
  SaveBlocker blocker = SaveBlocker::none;
  std::string extension;  // the busy extension's name
};

SaveBlock findSaveBlock(PS2Runtime& runtime);
// The refusal of a capture ("active interrupt/callback in progress", ...)
// and the shorter reason a waiting request gives ("busy (interrupt/callback)").
std::string saveRefusalText(const SaveBlock& block);
std::string saveBlockReason(const SaveBlock& block);

// Guest main memory and GS local memory exist.
bool isRuntimeMemoryReady(PS2Runtime& runtime);
// The first loaded image's name, else the boot ELF's file name.
std::string saveStateGameId(const PS2Runtime& runtime);

// Refusals, pending DMA, the header, every unit's chunk and the thumbnail,
// written to path; the save-state generation grows on success.
bool saveMachineState(PS2Runtime& runtime, const std::filesystem::path& path, std::string* error);

// Reads and checks a file for this runtime without changing anything.
bool prepareMachineStateLoad(PS2Runtime& runtime, const std::filesystem::path& path, SaveStateFile& file,
                             std::string* error);
// Puts the machine into a prepared file's state.
bool restoreMachineState(PS2Runtime& runtime, const SaveStateFile& file, std::string* error);

// Removes what killed writes of ended processes left of slot files
// ("slot1.ps2state.<pid>-<n>.tmp") in the save-state folder and in each
// game's folder in it. For the start of the program.
void removeSaveStateTemporariesOfEndedProcesses();

// The kernel and stub record ("KRN1") of ten small library states.
void saveKernelStubState(std::vector<uint8_t>& out);
bool loadKernelStubState(const uint8_t* data, size_t size, size_t& offset);
