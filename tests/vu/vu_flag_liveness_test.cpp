/*
 * Checks which flag results the decode cache keeps for each instruction slot, given the flag
 * readers that can follow. Nothing is run: a program is loaded, prepareRun builds the cache, and
 * each slot's flag bits are compared with the expected list. A kept bit means that a path may lead
 * from the writer to a reader of that flag before a later write replaces it; where the path is
 * unknown, the bits stay.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vu/vu_micro_encoder.h"
#include "tests/vu/vu_test_memory.h"
#include "vu/jit/vu_jit.h"
#include "vu/vu_core.h"

namespace {
using namespace vu_op_flag;

struct Line {
    const char* upper;
    const char* lower;
};

VuMicroProgram programOf(const std::vector<Line>& lines) {
    VuMicroProgram program;
    for (const Line& line : lines) {
        program.pair(line.upper, line.lower);
    }
    return program;
}

// The flag results each slot's op computes after the decode-cache rebuild.
std::vector<uint16_t> flagResults(const VuMicroProgram& program) {
    // Unit 1, because its 16 KB of program memory hold the 603 pairs (4824 bytes) of the long
    // chain below; VU0's 4 KB would not.
    VuTestMemory memory(1);
    memory.load(program);
    VuCore core(1);
    core.prepareRun(memory.bindings());
    std::vector<uint16_t> results;
    for (uint32_t slot = 0; slot < program.pairCount(); ++slot) {
        results.push_back(core.jit->ops[slot].opFlags & kFlagResults);
    }
    return results;
}

constexpr const char* kAdd = "ADD.xyzw VF1, VF2, VF3";

TEST(VuFlagLiveness, KeepsOnlyTheFlagResultsAReaderCanSee) {
    // With two ADDs, the second lies 5 pairs before the reader, so its flags have landed and hide
    // the first one's. JR may go anywhere, so a reader that no other path reaches still counts,
    // while B 1 in slot 1 goes to the end in slot 3 and never meets the reader in slot 5. FSOR
    // with 0x3CF sets bits 0 to 3 and 6 to 9 in its result, whatever an upper instruction left
    // there.
    const struct {
        const char* name;
        std::vector<Line> program;
        // One entry for each slot. MAX and an ADD that names no lane expect 0, even where the
        // writers keep all three.
        std::vector<uint16_t> results;
    } cases[] = {
        {"no flag reader", {{kAdd, "NOP"}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}}, {0, 0, 0}},
        {"a reader but no end: every writer keeps all three",
         {{kAdd, "NOP"}, {"MAX.xyzw VF1, VF2, VF3", "FSAND VI1, 1"}, {"ADD VF1, VF2, VF3", "B -3"}, {"NOP", "NOP"}},
         {kFlagResults, 0, 0, 0}},
        {"status read", {{kAdd, "NOP"}, {"NOP", "FSAND VI1, 1"}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}},
         {kNeedsStatus, 0, 0, 0}},
        {"sticky read", {{kAdd, "NOP"}, {"NOP", "FSAND VI1, 0x40"}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}},
         {kNeedsSticky, 0, 0, 0}},
        {"MAC read", {{kAdd, "NOP"}, {"NOP", "FMAND VI1, VI2"}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}},
         {kNeedsMac, 0, 0, 0}},
        {"a reader in the writer's own pair sees the older flags",
         {{kAdd, "FMAND VI1, VI2"}, {"NOP", "NOP"}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}}, {0, 0, 0, 0}},
        {"FSOR with every bit set reads nothing",
         {{kAdd, "NOP"}, {"NOP", "FSOR VI1, 0x3CF"}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}}, {0, 0, 0, 0}},
        {"a later writer meets a reader 4 or more cycles on",
         {{kAdd, "NOP"},
          {kAdd, "NOP"},
          {"NOP", "NOP"},
          {"NOP", "NOP"},
          {"NOP", "NOP"},
          {"NOP", "NOP"},
          {"NOP", "FSAND VI1, 1"},
          {"NOP[E]", "NOP"},
          {"NOP", "NOP"}},
         {0, kNeedsStatus, 0, 0, 0, 0, 0, 0, 0}},
        {"FSSET meets the sticky need only",
         {{kAdd, "NOP"},
          {"NOP", "FSSET 0"},
          {"NOP", "NOP"},
          {"NOP", "NOP"},
          {"NOP", "NOP"},
          {"NOP", "NOP"},
          {"NOP", "FSEQ VI1, 0"},
          {"NOP[E]", "NOP"},
          {"NOP", "NOP"}},
         {kNeedsStatus, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a reader reached only through JR",
         {{kAdd, "NOP"}, {"NOP", "JR VI1"}, {"NOP", "NOP"}, {"NOP[E]", "NOP"}, {"NOP", "NOP"},
          {"NOP", "FSAND VI1, 1"}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}},
         {kNeedsStatus, 0, 0, 0, 0, 0, 0, 0}},
        {"the same reader out of reach",
         {{kAdd, "NOP"}, {"NOP", "B 1"}, {"NOP", "NOP"}, {"NOP[E]", "NOP"}, {"NOP", "NOP"},
          {"NOP", "FSAND VI1, 1"}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}},
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"the fall-through of a conditional branch",
         {{kAdd, "IBNE VI1, VI2, 2"}, {"NOP", "NOP"}, {"NOP", "FMOR VI1, VI2"}, {"NOP[E]", "NOP"},
          {"NOP", "NOP"}},
         {kNeedsMac, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flagResults(programOf(c.program)), c.results) << c.name;
    }
}

// Each pass of the backward walk carries a need one backward branch further,
// so the writer at the head of 300 branches back to the reader is reached
// only after 300 passes.
TEST(VuFlagLiveness, FollowsALongChainOfBackwardBranchesToItsReader) {
    constexpr int kHops = 300;
    VuMicroProgram program;
    program.pair("NOP").label("hop0").pair("NOP[E]", "FSAND VI1, 1").pair("NOP");
    for (int hop = 1; hop <= kHops; ++hop) {
        const std::string back = "B hop" + std::to_string(hop - 1);
        // Hop n lies in slot 1 + 2n, with its delay slot behind it, and jumps to hop n - 1; hop 0
        // holds the reader. The ADD of hop 300 is therefore in slot 601.
        program.label("hop" + std::to_string(hop)).pair(hop == kHops ? kAdd : "NOP", back).pair("NOP");
    }
    const std::vector<uint16_t> results = flagResults(program);
    EXPECT_EQ(results[1 + 2 * kHops], kNeedsStatus);
}

}  // namespace
