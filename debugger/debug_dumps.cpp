/*
 * Names and writes the debugger's text dumps. Reserving a name creates an empty file, and the path
 * can then go to a dump function, which truncates and fills that file. Both dump functions write
 * through one helper that turns exceptions into false and an error text, whereas reserving a name
 * throws. The GS dump goes from current state to past events: privileged registers, draw state,
 * two contexts, then the history rows that pass the filters. The last number handed out is the
 * only thing kept between calls.
 */
#include "debugger/debug_dumps.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <system_error>

#include <imgui.h>

#include "debugger/gs_names.h"

namespace {

// Any nonzero value prints as 1, so a field wider than one bit loses its exact value here.
unsigned flag(uint64_t value) { return value != 0 ? 1u : 0u; }
// A uint8_t sent to a stream prints as a character; widened to unsigned, 65 prints as "65" and not
// as "A".
unsigned number(uint8_t value) { return value; }

// Lower-case hexadecimal without leading zeros; the stream goes back to decimal.
struct Hex {
    // The 64-bit type also widens uint8_t fields, which would otherwise be streamed as characters.
    uint64_t value;
};
std::ostream& operator<<(std::ostream& out, Hex hex) { return out << std::hex << hex.value << std::dec; }

// Padded to 16 digits so that whole 64-bit registers line up: 0x1A gives 000000000000001a. The
// text is formatted apart from the stream, whose own number base stays untouched.
struct Hex16 {
    uint64_t value;
};
std::ostream& operator<<(std::ostream& out, Hex16 hex) {
    // Sixteen digits and the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hex.value));
    return out << text;
}

void writePrivilegedRegisters(std::ostream& out, const GSPrivilegedRegs& regs) {
    // The labels are padded to one width and already end in "0x", which Hex16 doesn't write
    // itself.
    const std::pair<const char*, uint64_t> rows[] = {
        {"PMODE    0x", regs.pmode},   {"SMODE2   0x", regs.smode2}, {"DISPFB1  0x", regs.dispfb1},
        {"DISPLAY1 0x", regs.display1}, {"DISPFB2  0x", regs.dispfb2}, {"DISPLAY2 0x", regs.display2},
        {"BGCOLOR  0x", regs.bgcolor}, {"CSR      0x", regs.csr},    {"IMR      0x", regs.imr},
        {"BUSDIR   0x", regs.busdir},  {"SIGLBLID 0x", regs.siglblid},
    };
    out << "[GS private registers]\n";
    for (const auto& [label, value] : rows) out << label << Hex16{value} << '\n';
    out << '\n';
}

void writeDrawState(std::ostream& out, const GSDebugState& state) {
    const GSPrimAttributes& prim = state.active;
    const GSTransferRegs& transfer = state.transfer;
    out << "[GS draw state]\n";
    out << "PRIM type=" << gsPrimitiveName(prim.type) << " iip=" << flag(prim.iip) << " tme=" << flag(prim.tme)
        << " fge=" << flag(prim.fge) << " abe=" << flag(prim.abe) << " aa1=" << flag(prim.aa1)
        << " fst=" << flag(prim.fst) << " ctxt=" << flag(prim.ctxt) << " fix=" << flag(prim.fix) << '\n';
    out << "TEXA ta0=0x" << Hex{state.texa.ta0} << " aem=" << flag(state.texa.aem) << " ta1=0x" << Hex{state.texa.ta1}
        << " TEXCLUT cbw=" << number(state.texclut.cbw) << " cou=" << number(state.texclut.cou)
        << " cov=" << state.texclut.cov << '\n';
    out << "BITBLT sbp=" << transfer.sbp << " sbw=" << number(transfer.sbw) << " spsm=0x" << Hex{transfer.spsm}
        << " dbp=" << transfer.dbp << " dbw=" << number(transfer.dbw) << " dpsm=0x" << Hex{transfer.dpsm} << '\n';
    // Position and size print in decimal, the size as width x height. The progress follows as
    // copied/total, then the x,y position the transfer has reached.
    out << "TRXPOS ss=(" << transfer.ssax << ',' << transfer.ssay << ")" << " ds=(" << transfer.dsax << ','
        << transfer.dsay << ")" << " dir=" << number(transfer.dir) << " TRXREG=" << transfer.rrw << 'x'
        << transfer.rrh << " TRXDIR=" << transfer.trxdir << " copied=" << state.transferCopied << '/'
        << state.transferTotal << " at=(" << state.transferX << ',' << state.transferY << ")\n";
    out << "Host presentation has=" << flag(state.hasFrame) << " size=" << state.presentedWidth << 'x'
        << state.presentedHeight << " displayFbp=" << state.presentedDisplayFbp
        << " sourceFbp=" << state.presentedSourceFbp << " preferred=" << flag(state.presentedPreferred)
        << " lastDisplayBaseBytes=0x" << Hex{state.lastDisplayBaseBytes}
        << " localToHostPending=" << state.localToHostPending << '\n';
    const GSPreferredSource& preferred = state.preferred;
    out << "Preferred source has=" << flag(preferred.valid) << " frame fbp=" << preferred.frame.fbp
        << " fbw=" << preferred.frame.fbw << " psm=0x" << Hex{preferred.frame.psm} << " destFbp=" << preferred.destFbp
        << "\n\n";
}

// The index only labels the block; the caller must pass the context that belongs to it.
void writeContext(std::ostream& out, const GSContext& context, int index) {
    // TEST is printed twice below, as the raw 64 bits and as these decoded fields, so that one can
    // be checked against the other.
    const GsTestFields test = decodeGsTest(context.test);
    const GSTex0& tex0 = context.tex0;
    out << "Context " << index << '\n';
    out << "  FRAME  fbp=" << context.frame.fbp << " fbw=" << context.frame.fbw << " psm=0x"
        << Hex{context.frame.psm} << " fbmsk=0x" << Hex{context.frame.fbmsk} << '\n';
    out << "  ZBUF   zbp=" << context.zbuf.zbp << " psm=0x" << Hex{context.zbuf.psm}
        << " zmask=" << flag(context.zbuf.zmsk) << '\n';
    out << "  SCISSOR x=" << context.scissor.scax0 << ".." << context.scissor.scax1 << " y=" << context.scissor.scay0
        << ".." << context.scissor.scay1 << '\n';
    // tw and th are stored in encoded form and go through gsTextureSize, so the dump shows sizes
    // and not the raw field values.
    out << "  TEX0   tbp0=" << tex0.tbp0 << " tbw=" << number(tex0.tbw) << " psm=0x" << Hex{tex0.psm}
        << " size=" << gsTextureSize(tex0.tw) << 'x' << gsTextureSize(tex0.th) << " tcc=" << number(tex0.tcc)
        << " tfx=" << number(tex0.tfx) << " cbp=" << tex0.cbp << " cpsm=0x" << Hex{tex0.cpsm}
        << " csm=" << number(tex0.csm) << " csa=" << number(tex0.csa) << " cld=" << number(tex0.cld) << '\n';
    out << "  XYOFFSET ofx=" << context.xyoffset.ofx << " ofy=" << context.xyoffset.ofy << '\n';
    out << "  TEST   0x" << Hex16{context.test} << " ATE=" << test.ate << " ATST=" << test.atst << " AREF=0x"
        << Hex{test.aref} << " AFAIL=" << test.afail << " DATE=" << test.date << " DATM=" << test.datm
        << " ZTE=" << test.zte << " ZTST=" << test.ztst << '\n';
    out << "  ALPHA  0x" << Hex16{context.alpha} << '\n';
    out << "  TEX1   0x" << Hex16{context.tex1} << '\n';
    out << "  CLAMP  0x" << Hex16{context.clamp} << '\n';
    out << "  FBA    0x" << Hex16{context.fba} << '\n';
}

// Fills the detail column according to the entry's kind. It must write no tab or line feed, since
// the caller ends the column.
void writeHistoryDetail(std::ostream& out, const GSHistoryEntry& entry) {
    switch (entry.kind) {
        case GSHistoryKind::RegisterWrite:
            out << gsRegisterName(entry.registerId) << "(0x" << Hex{entry.registerId} << ")=0x"
                << Hex{entry.registerValue};
            break;
        case GSHistoryKind::Transfer:
            out << "TRXDIR=" << entry.transfer.trxdir << ' ' << entry.transfer.rrw << 'x' << entry.transfer.rrh
                << " pix=" << entry.transferTotal << " sbp=" << entry.transfer.sbp << " dbp=" << entry.transfer.dbp;
            break;
        case GSHistoryKind::GifTag:
            out << gifFlgName(entry.flg) << " nloop=" << entry.nloop << " nreg=" << number(entry.nreg)
                << " size=" << entry.packetSize;
            break;
        // Kinds without details, draws among them, get a dash so that the column is never empty.
        default:
            out << '-';
            break;
    }
}

// Writes one row of 16 tab-separated columns. Their order and number must match the heading line
// in writeGsDebugDump, so a column added here needs its heading there.
void writeHistoryLine(std::ostream& out, const GSHistoryEntry& entry) {
    out << entry.sequence << '\t' << entry.frame << '\t' << entry.tick << '\t'
        << gsHistoryKindName(static_cast<uint8_t>(entry.kind)) << '\t' << gsPrimitiveName(entry.prim.type) << '\t'
        << flag(entry.prim.ctxt) << '\t';
    out << "fbp=" << entry.frameRegister.fbp << "/fbw=" << entry.frameRegister.fbw << "/psm=0x"
        << Hex{entry.frameRegister.psm} << '\t';
    out << "zbp=" << entry.zbuf.zbp << "/psm=0x" << Hex{entry.zbuf.psm} << "/m=" << flag(entry.zbuf.zmsk) << '\t';
    out << "0x" << Hex{entry.test} << '\t' << "0x" << Hex{entry.alpha} << '\t';
    out << "tbp=" << entry.tex0.tbp0 << "/psm=0x" << Hex{entry.tex0.psm} << "/size=" << gsTextureSize(entry.tex0.tw)
        << 'x' << gsTextureSize(entry.tex0.th) << "/cbp=" << entry.tex0.cbp << '\t';
    // Only draws print bounds, in three columns: xy as minX..maxX/minY..maxY, then z, then alpha.
    // Other kinds write three dashes instead, which keeps the later columns in place.
    if (entry.kind == GSHistoryKind::Draw) {
        out << entry.minX << ".." << entry.maxX << '/' << entry.minY << ".." << entry.maxY << '\t' << entry.minZ
            << ".." << entry.maxZ << '\t' << number(entry.minA) << ".." << number(entry.maxA) << '\t';
    } else {
        out << "-\t-\t-\t";
    }
    writeHistoryDetail(out, entry);
    out << '\t';
    // The last column is filled for presents only; the detail column of such a row holds the dash.
    if (entry.kind == GSHistoryKind::Present) {
        out << entry.width << 'x' << entry.height << " display=" << entry.displayFbp << " source=" << entry.sourceFbp
            << " pref=" << flag(entry.preferred);
    } else {
        out << '-';
    }
    out << '\n';
}

// Runs a writer over a fresh text file; failures become the error text.
template <typename Write>
bool writeTextFile(const std::filesystem::path& path, const char* openError, std::string& error, Write write) {
    try {
        // Truncating is what lets a dump fill the empty file that reserve left under the same
        // name.
        std::ofstream out(path, std::ios::out | std::ios::trunc);
        if (!out) {
            error = openError;
            return false;
        }
        // Switched on only after the open check, so a failed open reports the caller's text. From
        // here on a failed write throws and ends in the handler below.
        out.exceptions(std::ios::badbit | std::ios::failbit);
        write(out);
        // Closing flushes the last buffered text. Done here, a failure such as a full disk still
        // throws inside the try block; the destructor would hide it and the dump would count as
        // written.
        out.close();
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

}  // namespace

std::filesystem::path DebugDumpNumbers::reserve(const std::filesystem::path& folder, std::string_view prefix,
                                                uint32_t frame) {
    std::filesystem::create_directories(folder);
    const std::string prefixText(prefix);
    while (true) {
        // Checked before the increment, so the count stops with an error at its top value and
        // doesn't wrap to 0 and search forever.
        if (last == UINT32_MAX) {
            throw std::filesystem::filesystem_error("no free dump file name", folder,
                                                    std::make_error_code(std::errc::file_exists));
        }
        // The number is used up even if its file turns out to exist, so the next pass tries the
        // following one. The first number is 1: prefix "gs" and frame 26 give
        // gs_frame_0000001A_0001.txt.
        const uint32_t number = ++last;
        // The parts after the prefix take up to 30 characters, as a number above 9999 grows past
        // four digits. A prefix of at most 97 characters therefore fits with the terminating null.
        char name[128];
        std::snprintf(name, sizeof name, "%s_frame_%08X_%04u.txt", prefixText.c_str(), frame, number);
        const std::filesystem::path path = folder / name;
        // The "x" mode makes the existence check and the creation one step, so two processes
        // sharing the folder can't both get the same name.
        if (std::FILE* file = std::fopen(path.c_str(), "wx")) {
            std::fclose(file);
            return path;
        }
        // Only a taken name is worth another number. Any other error, such as a denied permission,
        // would come back for each number, so it ends the search.
        if (errno != EEXIST) {
            throw std::filesystem::filesystem_error("cannot create dump file", path,
                                                    std::error_code(errno, std::generic_category()));
        }
    }
}

std::string runtimeLogLine(const RuntimeLogEntry& entry) {
    std::string line = std::to_string(entry.sequence) + '\t' + entry.text;
    // The empty test must come first, because back() on an empty string is undefined. An entry 7
    // with the text "ready" becomes "7\tready\n".
    if (entry.text.empty() || entry.text.back() != '\n') line += '\n';
    return line;
}

std::filesystem::path debugDumpFolder() { return std::filesystem::current_path() / "ps2_debug_dumps"; }

std::filesystem::path debugDumpPath(std::string_view prefix, uint32_t frame) {
    // Lives as long as the process, so numbers keep rising whatever the prefix or frame. A new run
    // starts at 1 again and steps over files left by earlier runs.
    static DebugDumpNumbers numbers;
    return numbers.reserve(debugDumpFolder(), prefix, frame);
}

std::string callTraceFilePath() {
    std::error_code failure;
    // With an error code, a failure yields an empty path instead of an exception, and the result
    // is then the bare file name.
    const std::filesystem::path folder = std::filesystem::current_path(failure);
    return (folder / "ps2_log.txt").string();
}

bool writeRuntimeLogDump(const std::filesystem::path& path, const std::vector<RuntimeLogEntry>& entries,
                         const ImGuiTextFilter* filter, std::string& error) {
    // A filter that is present but has no pattern counts as no filter, both in the heading and in
    // the choice of entries.
    const bool filtering = filter != nullptr && filter->IsActive();
    // No folder is created here, so the path's folder must already exist, as it does for a path
    // from debugDumpPath.
    return writeTextFile(path, "failed to open dump path", error, [&](std::ostream& out) {
        out << "PS2 runtime log dump\n";
        // Counts the entries passed in, before filtering, so it can exceed the number of lines
        // below.
        out << "entries=" << entries.size() << '\n';
        out << "filter=" << (filtering ? filter->InputBuf : "<none>") << '\n';
        out << "ps2_log_txt=" << callTraceFilePath() << '\n';
        out << "\nseq\ttext\n";
        for (const RuntimeLogEntry& entry : entries) {
            // The filter sees only the entry's text, not the sequence number put before it.
            if (!filtering || filter->PassFilter(entry.text.c_str())) out << runtimeLogLine(entry);
        }
    });
}

// The two filters combine: with both on, a row must be a draw and belong to the latest frame. With
// both off, every row is shown.
bool gsHistoryRowShown(const GSHistoryEntry& entry, bool currentFrameOnly, bool drawsOnly, uint32_t latestFrame) {
    if (currentFrameOnly && entry.frame != latestFrame) return false;
    return !drawsOnly || entry.kind == GSHistoryKind::Draw;
}

bool writeGsDebugDump(const std::filesystem::path& path, const GsDumpInput& input, std::string& error) {
    try {
        // A bare file name has no parent and needs no folder. This step has its own handler
        // because it runs before writeTextFile, whose handler covers only the file itself.
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
    return writeTextFile(path, "failed to open output file", error, [&](std::ostream& out) {
        out << "PS2 Runtime GS debug dump\n";
        out << "path: " << path.string() << '\n';
        out << "latestFrame: " << input.latestFrame << '\n';
        out << "filters: currentFrameOnly=" << flag(input.currentFrameOnly) << " drawsOnly=" << flag(input.drawsOnly)
            << "\n\n";
        writePrivilegedRegisters(out, input.privileged);
        writeDrawState(out, input.state);
        out << "[GS context state]\n";
        writeContext(out, input.state.contexts[0], 0);
        writeContext(out, input.state.contexts[1], 1);
        out << '\n';
        out << "[GS history]\n";
        out << "seq\tframe\ttick\tkind\tprim\tctx\tframe\tzbuf\ttest\talpha\ttex0\txy\tz\ta\tdetail\tpresent\n";
        // The history is stored oldest first and walked backwards, so the newest event comes first
        // in the dump, unlike in the runtime log. The row test is applied here, so the input must
        // hold the unfiltered history.
        for (auto entry = input.history.rbegin(); entry != input.history.rend(); ++entry) {
            if (gsHistoryRowShown(*entry, input.currentFrameOnly, input.drawsOnly, input.latestFrame)) {
                writeHistoryLine(out, *entry);
            }
        }
    });
}
