#pragma once
// The "CPU", "Threads" and "Kernel" tabs over the EE kernel's debugger
// snapshot and the guest's registers.

#include <array>
#include <cstdint>
#include <string>

#include "kernel/ee_scheduler_snapshot.h"
#include "kernel/r5900_context.h"

class PS2Runtime;

// "?" for a value outside the table.
const char* eeThreadStatusName(uint8_t status);
const char* eeWaitKindName(uint8_t waitKind);

// The thread whose saved registers the CPU tab shows while no guest code
// runs: the running thread, else the first that is not DORMANT, else the
// first; null without threads.
const EeThreadSnapshot* cpuTabThread(const EeSchedulerSnapshot& snapshot);

// What the CPU tab draws, read at one moment.
struct CpuTabView {
    bool stopRequested = false;
    bool guestExecuting = false;
    uint32_t pc = 0;
    uint32_t ra = 0;
    uint32_t sp = 0;
    uint32_t gp = 0;
    bool hasThread = false;
    EeThreadSnapshot thread;
    std::array<GuestQuadword, 32> gpr{};
    // Status, Cause, EPC, Count, Compare, BadVAddr.
    std::array<uint32_t, 6> cop0{};
};
CpuTabView collectCpuTabView(PS2Runtime& runtime);

// One "gpr" table row: "r<n>", Lo32, Hi32[1], Hi64[2:3].
std::array<std::string, 4> gprRowCells(int index, const GuestQuadword& value);
// One "threads" table row of fifteen cells.
std::array<std::string, 15> threadRowCells(const EeThreadSnapshot& thread);

void drawCpuPanel(const CpuTabView& view, bool showRegisters);
void drawThreadsPanel(const EeSchedulerSnapshot& snapshot);
void drawKernelPanel(const EeSchedulerSnapshot& snapshot);

EeSchedulerSnapshot takeSchedulerSnapshot(PS2Runtime& runtime);
void drawCpuTab(PS2Runtime& runtime, bool showRegisters);
void drawThreadsTab(PS2Runtime& runtime);
void drawKernelTab(PS2Runtime& runtime);
