/*
 * Copies the scheduler's state and the guest's registers, then turns the copy into the text and
 * tables of the CPU, Threads and Kernel tabs. Each tab function takes its copy from the runtime
 * and hands it to a panel function, which reads nothing but that copy. The row functions build the
 * cells as strings without calling ImGui, and their cell order has to follow the column headings
 * given to beginTable. Status and wait codes become words through tables indexed by the code
 * itself.
 */
#include "debugger/ee_tabs.h"

#include "debugger/name_table.h"

#include <imgui.h>

#include "debugger/tab_widgets.h"
#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"

namespace {

// The index of "DORMANT" in the table of eeThreadStatusName. cpuTabThread skips threads with this
// status, so the constant and the table must change together.
constexpr uint8_t kDormant = 5;

// Draws the four registers the view carries apart from the GPR array. They may come from a
// thread's saved state or from the runtime's debug fields; collectCpuTabView has already chosen.
void drawRegisterLines(const CpuTabView& view) {
    ImGui::Separator();
    ImGui::Text("%s: 0x%08X", "PC", view.pc);
    ImGui::SameLine();
    ImGui::Text("%s: 0x%08X", "RA", view.ra);
    ImGui::Text("%s: 0x%08X", "SP", view.sp);
    ImGui::SameLine();
    ImGui::Text("%s: 0x%08X", "GP", view.gp);
    if (ImGui::Button("Copy PC/RA/SP/GP")) {
        // The text has a fixed length: four fields of 13 characters and three spaces make 55, plus
        // the terminator, so 256 bytes leave ample room.
        char text[256];
        std::snprintf(text, sizeof text, "pc=0x%08X ra=0x%08X sp=0x%08X gp=0x%08X", view.pc, view.ra, view.sp, view.gp);
        ImGui::SetClipboardText(text);
    }
    note("full context snapshot is best-effort while guest is running");
}

void drawGeneralRegisters(const CpuTabView& view) {
    if (beginTable("gpr", {"Reg", "Lo32", "Hi32[1]", "Hi64[2:3]"})) {
        for (int index = 0; index < 32; ++index) {
            tableRow(gprRowCells(index, view.gpr[static_cast<size_t>(index)]));
        }
        // ImGui wants EndTable only after a table that was really begun, so the call stays inside
        // the if.
        ImGui::EndTable();
    }
    sectionHeading("COP0");
    // The indices rely on the order in which collectCpuTabView fills cop0: Status, Cause, EPC,
    // Count, Compare, BadVAddr. Reordering one side alone would put values under the wrong labels.
    ImGui::Text("Status=0x%08X Cause=0x%08X EPC=0x%08X Count=0x%08X Compare=0x%08X BadVAddr=0x%08X", view.cop0[0],
                view.cop0[1], view.cop0[2], view.cop0[3], view.cop0[4], view.cop0[5]);
}

}  // namespace

// The position in the table is the code: 0 gives "RUN", 2 gives "WAIT", and 6 is already outside.
// An entry inserted in the middle would rename every status after it.
const char* eeThreadStatusName(uint8_t status) {
    static constexpr std::array<const char*, 6> names = {"RUN", "READY", "WAIT", "WAITSUSP", "SUSPEND", "DORMANT"};
    return nameOrQuestion(names, status);
}

// Indexed by the code like the status table, so 2 gives "SEMA" and 4 gives "VSYNC".
const char* eeWaitKindName(uint8_t waitKind) {
    static constexpr std::array<const char*, 7> names = {"NONE", "SLEEP", "SEMA", "EVENT", "VSYNC", "EXTERNAL", "MPEG"};
    return nameOrQuestion(names, waitKind);
}

// The result points into the snapshot's own vector, so the snapshot must outlive it and a
// temporary must not be passed. With thread 1 DORMANT, thread 2 in WAIT and a current id that
// matches neither, the second loop returns thread 2; were both DORMANT, the last line would return
// thread 1.
const EeThreadSnapshot* cpuTabThread(const EeSchedulerSnapshot& snapshot) {
    if (snapshot.threads.empty()) return nullptr;
    for (const EeThreadSnapshot& thread : snapshot.threads) {
        if (static_cast<int32_t>(thread.id) == snapshot.currentThreadId) return &thread;
    }
    for (const EeThreadSnapshot& thread : snapshot.threads) {
        if (thread.status != kDormant) return &thread;
    }
    return &snapshot.threads.front();
}

// Without a scheduler the result is an empty snapshot, so callers can draw zero rows and need no
// null check of their own.
EeSchedulerSnapshot takeSchedulerSnapshot(PS2Runtime& runtime) {
    EeScheduler* scheduler = runtime.scheduler();
    return scheduler != nullptr ? scheduler->getDebugSnapshot() : EeSchedulerSnapshot{};
}

CpuTabView collectCpuTabView(PS2Runtime& runtime) {
    CpuTabView view;
    view.stopRequested = runtime.isStopRequested();
    const EeScheduler* scheduler = runtime.scheduler();
    view.guestExecuting = scheduler != nullptr && scheduler->isGuestExecuting();
    const EeSchedulerSnapshot snapshot = takeSchedulerSnapshot(runtime);
    // A thread's saved registers are used only while no guest code runs. During guest execution
    // the pointer stays null, and the else branch below takes the runtime's debug fields instead.
    const EeThreadSnapshot* thread = view.guestExecuting ? nullptr : cpuTabThread(snapshot);
    if (thread != nullptr) {
        view.hasThread = true;
        // Copied by value because the pointer refers to the local snapshot, which is gone once
        // this function returns.
        view.thread = *thread;
        view.pc = thread->pc;
        view.ra = thread->ra;
        view.sp = thread->sp;
        view.gp = thread->gp;
    } else {
        view.pc = runtime.debugPc;
        view.ra = runtime.debugRa;
        view.sp = runtime.debugSp;
        view.gp = runtime.debugGp;
    }
    // The GPR and COP0 values come from mainContext in both cases, not from the thread chosen
    // above.
    const R5900Context& context = runtime.mainContext;
    std::copy(std::begin(context.r), std::end(context.r), view.gpr.begin());
    view.cop0 = {context.cop0Status, context.cop0Cause, context.cop0Epc,
                 context.cop0Count,  context.cop0Compare, context.cop0BadVAddr};
    return view;
}

// The upper half prints word 3 before word 2, so it reads as one number from the most significant
// digit. Words 1, 2, 3, 4 give "0x00000001", "0x00000002" and "0x00000004_00000003".
std::array<std::string, 4> gprRowCells(int index, const GuestQuadword& value) {
    return {formatText("r%d", index), hexWord(value.u32[0]), hexWord(value.u32[1]),
            formatText("0x%08X_%08X", value.u32[3], value.u32[2])};
}

// The fifteen cells follow the headings in drawThreadsPanel one for one, so a new column needs a
// change in both places. Stack shows address/size, and Prio shows current/initial.
std::array<std::string, 15> threadRowCells(const EeThreadSnapshot& thread) {
    return {formatText("%d", static_cast<int32_t>(thread.id)),
            eeThreadStatusName(thread.status),
            eeWaitKindName(thread.waitKind),
            formatText("%d", static_cast<int32_t>(thread.waitId)),
            hexWord(thread.pc),
            hexWord(thread.ra),
            hexWord(thread.sp),
            hexWord(thread.gp),
            hexWord(thread.entry),
            formatText("0x%08X/%u", thread.stack, thread.stackSize),
            hexWord(thread.creationGp),
            formatText("%d/%d", thread.currentPriority, thread.initialPriority),
            formatText("%u", static_cast<uint32_t>(thread.wakeupCount)),
            formatText("%d", thread.suspendCount),
            formatText("%u", thread.nestedInvocations)};
}

void drawCpuPanel(const CpuTabView& view, bool showRegisters) {
    ImGui::Text("Runtime: %s", view.stopRequested ? "stop requested" : "running");
    ImGui::Text("EE executor: %s", view.guestExecuting ? "guest" : "scheduler");
    // hasThread is set only when no guest code executes, so the thread label can appear only
    // beside "scheduler".
    if (view.hasThread) {
        ImGui::SameLine();
        ImGui::TextDisabled("(thread %d: %s/%s)", static_cast<int32_t>(view.thread.id),
                            eeThreadStatusName(view.thread.status), eeWaitKindName(view.thread.waitKind));
    }
    drawRegisterLines(view);
    if (showRegisters) drawGeneralRegisters(view);
}

void drawThreadsPanel(const EeSchedulerSnapshot& snapshot) {
    ImGui::Text("Threads: %zu running=%d", snapshot.threads.size(), snapshot.currentThreadId);
    ImGui::Text("EE cycle: %llu  slice end: %llu  next event: %llu", static_cast<unsigned long long>(snapshot.eeClock),
                static_cast<unsigned long long>(snapshot.sliceEnd),
                static_cast<unsigned long long>(snapshot.nextEventCycle));
    if (!beginTable("threads",
                    {"ID", "Status", "Wait", "WaitId", "PC", "RA", "SP", "Ctx GP", "Entry", "Stack", "GP", "Prio",
                     "Wake", "Susp", "Inv"},
                    kScrollingTableFlags, 320.0f)) {
        // Returning here also skips EndTable, which must not be called when no table was begun.
        return;
    }
    for (const EeThreadSnapshot& thread : snapshot.threads) {
        tableRow(threadRowCells(thread));
    }
    ImGui::EndTable();
}

void drawKernelPanel(const EeSchedulerSnapshot& snapshot) {
    // The snapshot carries no initial count, attributes or deleted state of
    // semaphores, and deleted objects are not in it.
    sectionHeading("Semaphores");
    if (beginTable("semas", {"ID", "Count", "Max", "Init", "Waiters", "Attr", "Deleted"})) {
        for (const EeSemaphoreSnapshot& semaphore : snapshot.semaphores) {
            tableRow({formatText("%d", semaphore.id), formatText("%d", semaphore.count),
                      formatText("%d", semaphore.maxCount), "-", formatText("%u", semaphore.waiters), "-", "0"});
        }
        ImGui::EndTable();
    }
    sectionHeading("Event flags");
    if (beginTable("evf", {"ID", "Bits", "Init", "Waiters", "Attr", "Deleted"})) {
        for (const EeEventFlagSnapshot& flag : snapshot.eventFlags) {
            // Unlike semaphores, event flags have their initial bits and attributes in the
            // snapshot; only the Deleted cell is constant.
            tableRow({formatText("%d", flag.id), hexWord(flag.bits), hexWord(flag.initialBits),
                      formatText("%u", flag.waiters), hexWord(flag.attr), "0"});
        }
        ImGui::EndTable();
    }
}

// Each call collects afresh, so nothing from an earlier frame is kept between draws.
void drawCpuTab(PS2Runtime& runtime, bool showRegisters) { drawCpuPanel(collectCpuTabView(runtime), showRegisters); }

void drawThreadsTab(PS2Runtime& runtime) { drawThreadsPanel(takeSchedulerSnapshot(runtime)); }

void drawKernelTab(PS2Runtime& runtime) { drawKernelPanel(takeSchedulerSnapshot(runtime)); }
