// The demo as the main executable runs it headless, drawn by the CPU
// rasteriser: its frame dumps, the scripted pad, the frame count on the
// memory card, the sound its IOP module plays and a run that loads a state
// saved part way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/demo/demo_pictures.h"
#include "tests/host/test_files.h"
#include "tests/host/program_process.h"
#include "tests/platform/scoped_environment.h"

namespace {

// The torus never leaves the columns between these.
constexpr uint32_t kTorusLeft = 100;
constexpr uint32_t kTorusRight = 540;

class DemoMainProgram : public ::testing::Test {
 protected:
  // Runs the demo to the vertical blank, dumping a frame every dumpEvery of
  // them into the run's own folder; unless fast, the blanks keep real time.
  std::string run(const std::string& name, uint32_t vsyncs, std::vector<std::string> variables = {},
                  uint32_t dumpEvery = 60, bool fast = true) {
    const std::vector<std::string> automation = {
        "VORLANE_HEADLESS=1",
        std::string("VORLANE_FAST_HEADLESS=") + (fast ? "1" : "0"),
        "VORLANE_MAX_VSYNCS=" + std::to_string(vsyncs),
        "VORLANE_SCREENSHOT_VSYNC_EVERY=" + std::to_string(dumpEvery),
        "VORLANE_SCREENSHOT_DIR=" + frames(name).string(),
        "VORLANE_MC0_DIR=" + (folder / "mc0").string(),
    };
    variables.insert(variables.end(), automation.begin(), automation.end());
    ProgramProcess program({PROGRAM, {"--gs", "cpu"}, variables, true, {}});
    const int status = program.finish(std::chrono::seconds(60));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program.output();
    return program.output();
  }

  std::filesystem::path frames(const std::string& name) const { return folder / name; }
  std::filesystem::path cardFile() const { return folder / "mc0" / "HALVORSUND-DEMO" / "FRAMES"; }

  // The demo started in the test's card folder, running until it is killed.
  std::unique_ptr<ProgramProcess> start() const {
    return std::make_unique<ProgramProcess>(ProgramRun{
        PROGRAM,
        {"--gs", "cpu"},
        {"VORLANE_HEADLESS=1", "VORLANE_FAST_HEADLESS=1", "VORLANE_MC0_DIR=" + (folder / "mc0").string()},
        true,
        {}});
  }

  // What a run prints about the card it starts with; it is stopped long
  // before its first save.
  std::string countAtStart() const {
    const std::unique_ptr<ProgramProcess> reader = start();
    const std::string output = reader->readUntil("demo: pad 1", std::chrono::seconds(30));
    const size_t line = output.find("demo: ", output.find("pairs\n"));
    if (line == std::string::npos) return output;
    return output.substr(line, output.find('\n', line) - line);
  }

  TemporaryFolder folder;
};

// Pixels of the middle columns where two pictures differ at all, and where
// they differ as much as two bars or a bar and the torus's shading.
template <typename Differ>
uint32_t torusPixelsWhere(const Picture& a, const Picture& b, Differ differ) {
  uint32_t count = 0;
  for (uint32_t y = 0; y < a.height; ++y) {
    for (uint32_t x = kTorusLeft; x < kTorusRight; ++x) count += differ(a.at(x, y), b.at(x, y)) ? 1 : 0;
  }
  return count;
}

uint32_t differingTorusPixels(const Picture& a, const Picture& b) {
  return torusPixelsWhere(a, b, [](const Rgb& p, const Rgb& q) { return !(p == q); });
}

uint32_t clearlyDifferingTorusPixels(const Picture& a, const Picture& b) {
  return torusPixelsWhere(a, b, [](const Rgb& p, const Rgb& q) { return colourDistance(p, q) > 120; });
}

TEST_F(DemoMainProgram, FrameDumpsShowTheTorusTurnedThreeWaysOverUnchangedBars) {
  run("frames", 180);
  const std::vector<Picture> dumps = loadPictures(frames("frames"));
  ASSERT_EQ(dumps.size(), 3u);
  for (const Picture& dump : dumps) {
    ASSERT_EQ(dump.width, 640u);
    ASSERT_EQ(dump.height, 448u);
    uint32_t wrongBackground = 0;
    uint32_t torusPixels = 0;
    for (uint32_t y = 0; y < dump.height; ++y) {
      for (uint32_t x = 0; x < dump.width; ++x) {
        const bool bars = dump.at(x, y) == barsAt(x, y);
        if (x < kTorusLeft || x >= kTorusRight) {
          wrongBackground += bars ? 0 : 1;
        } else {
          torusPixels += bars ? 0 : 1;
        }
      }
    }
    EXPECT_EQ(wrongBackground, 0u);
    EXPECT_GT(torusPixels, 20000u);
  }
  for (size_t first = 0; first < dumps.size(); ++first) {
    for (size_t second = first + 1; second < dumps.size(); ++second) {
      EXPECT_GT(differingTorusPixels(dumps[first], dumps[second]), 10000u) << first << " and " << second;
    }
  }
}

// A direction held from vertical blank 30 to 90 turns the torus (left and
// right) or spins it faster (up): both dumps, during the hold and after it,
// differ from the run without the pad in most of the torus's pixels. A run
// that dumps a vertical blank late differs in a few thousand at most.
TEST_F(DemoMainProgram, AScriptedDirectionTurnsTheTorusOrChangesItsSpeed) {
  run("still", 120);
  const std::vector<Picture> still = loadPictures(frames("still"));
  ASSERT_EQ(still.size(), 2u);
  for (const char* script : {"v30-90:RIGHT", "v30-90:UP"}) {
    SCOPED_TRACE(script);
    run(script + 4, 120, {std::string("VORLANE_INPUT_SCRIPT=") + script});
    const std::vector<Picture> moved = loadPictures(frames(script + 4));
    ASSERT_EQ(moved.size(), still.size());
    for (size_t dump = 0; dump < still.size(); ++dump) {
      EXPECT_GT(clearlyDifferingTorusPixels(still[dump], moved[dump]), 10000u) << dump;
    }
  }
}

// The count a run saved is what the next one starts with: the first run
// saves every 60 frames and stops at vertical blank 200, so its last save
// holds 180.
TEST_F(DemoMainProgram, TheNextRunPrintsTheFrameCountTheLastRunSaved) {
  const std::string first = run("first", 200);
  EXPECT_NE(first.find("demo: no frame count on memory card 1 yet\n"), std::string::npos) << first;
  EXPECT_NE(first.find("demo: frame count saved on memory card 1, again every 60 frames\n"), std::string::npos);
  EXPECT_EQ(countAtStart(), "demo: the last run showed 180 frames, says memory card 1");
}

// A user's runs, from an empty working folder that stays empty: the card is
// kept in the user's data folder, so its count outlives the build folder.
// The program and its game are copied into a build folder of the test's own,
// removed and made again between the runs as a clean rebuild would.
TEST_F(DemoMainProgram, TheCardCountOutlivesTheBuildFolderAndTheWorkingFolderStaysEmpty) {
  namespace fs = std::filesystem;
  const fs::path program = PROGRAM;
  const fs::path build = folder / "build";
  const fs::path work = folder / "work";
  const fs::path game = program.parent_path() / "game" / "pellowmire-pal";
  const auto rebuild = [&] {
    fs::remove_all(build);
    fs::create_directories(build / "game" / game.filename());
    fs::copy_file(program, build / program.filename());
    // What the build makes: the game's files, none of the folders a run may leave there.
    for (const fs::directory_entry& entry : fs::directory_iterator(game)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), build / "game" / game.filename() / entry.path().filename());
    }
  };
  const auto runFromWork = [&](uint32_t vsyncs) {
    ProgramProcess run({(build / program.filename()).string(),
                        {"--gs", "cpu"},
                        {"VORLANE_HEADLESS=1", "VORLANE_FAST_HEADLESS=1", "VORLANE_MAX_VSYNCS=" + std::to_string(vsyncs),
                         "LOCALAPPDATA=" + (folder / "data").string()},
                        true,
                        work});
    const int status = run.finish(std::chrono::seconds(60));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.output();
    EXPECT_EQ(folderEntries(work), std::vector<std::string>{}) << "the working folder stays empty";
    return run.output();
  };
  fs::create_directories(work);
  rebuild();
  const std::string first = runFromWork(200);
  EXPECT_NE(first.find("demo: no frame count on memory card 1 yet\n"), std::string::npos) << first;
  EXPECT_NE(first.find("demo: frame count saved on memory card 1"), std::string::npos) << first;
  EXPECT_FALSE(fs::exists(build / "game" / "pellowmire-pal" / "mc0")) << "nothing beside the game";
  rebuild();
  const std::string second = runFromWork(30);
  const size_t line = second.find("demo: the last run showed ");
  ASSERT_NE(line, std::string::npos) << second;
  EXPECT_GE(std::stoul(second.substr(line + 26)), 60u) << second.substr(line, 60);
  EXPECT_TRUE(fs::exists(folder / "data" / "vorlane-recomp" / "memcards")) << "the cards' folder";
}

// Killed while the card file is being written, the run leaves the card with
// a count the next run reads. The kill follows the temporary file the card
// layer writes before it replaces the card file: a few tries catch one.
TEST_F(DemoMainProgram, AKillWhileTheCountIsWrittenLeavesTheCardReadable) {
  // The writing process's own temporary file: FRAMES.<pid>-<n>.ps2tmp.
  const auto writing = [card = cardFile()] {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(card.parent_path(), error)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(card.filename().string() + ".") && name.ends_with(".ps2tmp")) return true;
    }
    return false;
  };
  uint32_t killsWhileWriting = 0;
  for (uint32_t attempt = 0; attempt < 5 && killsWhileWriting == 0; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::unique_ptr<ProgramProcess> program = start();
    program->readUntil("frame count saved on memory card 1", std::chrono::seconds(30));
    ASSERT_TRUE(std::filesystem::exists(cardFile())) << program->output();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!writing() && std::chrono::steady_clock::now() < deadline) {
    }
    program->kill();
    killsWhileWriting += writing() ? 1 : 0;
    const std::string line = countAtStart();
    EXPECT_EQ(line.rfind("demo: the last run showed ", 0), 0u) << line;
    EXPECT_EQ(std::stoul(line.substr(26)) % 60, 0u) << line;
  }
  EXPECT_GT(killsWhileWriting, 0u);
}

// A 48 kHz stereo 16-bit WAV file read as players read it: as long as its
// header says.
struct WavFile {
  size_t fileSize = 0;
  uint32_t riffSize = 0;
  uint32_t dataSize = 0;
  std::vector<double> left;
};

uint32_t wordAt(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

WavFile readWav(const std::filesystem::path& path) {
  const std::string bytes = readTextFile(path);
  WavFile wav;
  wav.fileSize = bytes.size();
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) return wav;
  wav.riffSize = wordAt(bytes, 4);
  wav.dataSize = wordAt(bytes, 40);
  for (size_t at = 44; at + 4 <= std::min<size_t>(bytes.size(), 44 + size_t{wav.dataSize}); at += 4) {
    int16_t left = 0;
    std::memcpy(&left, bytes.data() + at, sizeof left);
    wav.left.push_back(left);
  }
  return wav;
}

// How much of the samples' energy lies at the frequency (Goertzel's
// filter): 1 for a pure tone there, near 0 for sound elsewhere.
double shareAt(const std::vector<double>& samples, size_t first, size_t count, double hertz) {
  const double coefficient = 2 * std::cos(2 * 3.14159265358979 * hertz / 48000.0);
  double previous = 0.0, beforePrevious = 0.0, energy = 0.0;
  for (size_t n = first; n < first + count; ++n) {
    const double next = samples[n] + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = next;
    energy += samples[n] * samples[n];
  }
  const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
  return energy == 0.0 ? 0.0 : 2 * power / (double(count) * energy);
}

double dominantHertz(const std::vector<double>& samples) {
  double best = 0.0, bestShare = -1.0;
  for (double hertz = 100.0; hertz <= 4000.0; hertz += 2.0) {
    const double share = shareAt(samples, 0, samples.size(), hertz);
    if (share > bestShare) {
      bestShare = share;
      best = hertz;
    }
  }
  return best;
}

double rootMeanSquare(const std::vector<double>& samples, size_t first, size_t count) {
  double sum = 0.0;
  for (size_t n = first; n < first + count; ++n) sum += samples[n] * samples[n];
  return std::sqrt(sum / double(count));
}

// The dump holds what the output played, 800 frames for each vertical blank
// from the tone's first frame (the demo's frame 1, at blank 2) to the end of
// the run, the frames in which nothing sounds included: half a second of the
// 440 Hz tone, a quarter second from its key-off to the chirp, almost all of
// it silent, and the chirp falling from about 1.7 kHz, then silence again.
// The guest runs on for a few blanks after the host reaches its limit, so
// the end is known only to within those; the frame-exact count is the SPU2
// test's.
TEST_F(DemoMainProgram, TheWavDumpHoldsTheToneTheSilenceAndTheFallingChirpAsLongAsTheRun) {
  constexpr size_t kBlank = 800;
  constexpr uint32_t kVsyncs = 120;
  // In real time: a fast run's guest may run on for many blanks before it stops.
  run("sound", kVsyncs, {"VORLANE_AUDIO_DUMP_WAV=" + (folder / "sound").string()}, 60, false);
  const WavFile wav = readWav(folder / "sound.wav");
  EXPECT_EQ(wav.dataSize, wav.fileSize - 44) << "the header claims the whole file";
  EXPECT_EQ(wav.riffSize, wav.fileSize - 8);
  const std::vector<double>& samples = wav.left;
  RecordProperty("dump_frames", std::to_string(samples.size()));
  EXPECT_GE(samples.size(), (kVsyncs - 3) * kBlank) << "no frame of the run is missing";
  EXPECT_LE(samples.size(), (kVsyncs + 10) * kBlank);
  ASSERT_GT(samples.size(), 60 * kBlank);

  size_t blank = 0;
  while (shareAt(samples, blank * kBlank, kBlank, 440.0) > 0.5) ++blank;
  EXPECT_NEAR(double(blank), 29.0, 1.0) << "blanks of tone, from the first frame on";
  EXPECT_NEAR(dominantHertz(std::vector<double>(samples.begin(), samples.begin() + 20 * kBlank)), 440.0, 440.0 * 0.02);
  size_t silent = 0;
  while (rootMeanSquare(samples, (blank + 1 + silent) * kBlank, kBlank) == 0.0) ++silent;
  EXPECT_GE(silent, 12u) << "at least 0.2 s of silence after the tone's release";
  const size_t chirp = (blank + 1 + silent) * kBlank;
  EXPECT_NEAR(double(chirp), 44.0 * kBlank, double(kBlank)) << "the chirp comes when the guest's frame 45 keys it";

  std::vector<double> falling;
  for (size_t at = chirp; at + 2 * kBlank <= chirp + 16 * kBlank; at += 2 * kBlank) {
    falling.push_back(dominantHertz(std::vector<double>(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                                        samples.begin() + static_cast<std::ptrdiff_t>(at + 2 * kBlank))));
  }
  EXPECT_GT(falling.front(), 1200.0);
  EXPECT_LT(falling.back(), 600.0);
  EXPECT_TRUE(std::is_sorted(falling.rbegin(), falling.rend())) << "it falls all the way";
  EXPECT_EQ(rootMeanSquare(samples, samples.size() - 10 * kBlank, 10 * kBlank), 0.0) << "silence to the end";
}

// A frame dump and the vertical blanks the host counted when it chose to
// take it and once it had the picture: the guest ran on in between.
struct Dump {
  int64_t chosenAt;
  int64_t takenBy;
  Picture picture;
};

// The dumps a run reports from the offset of its output on, in their order,
// but for one a state load came between.
std::vector<Dump> reportedDumps(const std::string& output, size_t from, const std::filesystem::path& folder) {
  std::vector<Dump> dumps;
  const std::regex line(R"(\[autotest\] frame=(\d+) vsync=(\d+) [^\n]* saved=(frame_\d+\.png))");
  for (auto match = std::sregex_iterator(output.begin() + from, output.end(), line); match != std::sregex_iterator();
       ++match) {
    const Dump dump{std::stoll((*match)[1]), std::stoll((*match)[2]), loadPicture(folder / (*match)[3].str())};
    EXPECT_EQ(dump.picture.width, 640u) << (*match)[0];
    if (dump.chosenAt <= dump.takenBy) dumps.push_back(dump);
  }
  return dumps;
}

// The most vertical blanks that can lie between the pictures of two dumps.
int64_t blanksApart(const Dump& a, const Dump& b) { return std::max(a.takenBy - b.chosenAt, b.takenBy - a.chosenAt); }

const Dump& closest(const std::vector<Dump>& dumps, const Dump& to) {
  return *std::min_element(dumps.begin(), dumps.end(),
                           [&](const Dump& a, const Dump& b) { return blanksApart(a, to) < blanksApart(b, to); });
}

// The automated save at vertical blank 100 and load at 200, by a run that
// turned the torus with the pad before the load: the vertical-blank count
// belongs to the machine and goes back to 100 at the load, so the dumps
// after it, at 220, 240 and 260 of that count, show the torus of the run
// that went straight through, where from the save to the load it showed its
// own turned one. The host reads the shown frame while the guest runs on: a
// dump may lag, each blank adding up to two thousand differing pixels where
// the turned torus differs in thirty thousand, or catch the next frame half
// drawn. So one of the dumps close enough to tell must match. The exact
// frame is the in-process run's.
TEST_F(DemoMainProgram, AnAutomatedLoadTakesTheRunBackToTheUnbrokenTimeline) {
  constexpr int64_t kMostBlanksApart = 6;
  const std::string state = (folder / "part_way.ps2state").string();
  const std::vector<Dump> unbroken = reportedDumps(run("unbroken", 260, {}, 20), 0, frames("unbroken"));
  const std::string saving = run("saving", 110, {"VORLANE_AUTOTEST_SAVESTATE_VSYNC=100", "VORLANE_SAVESTATE_TEST_PATH=" + state});
  ASSERT_NE(saving.find("[savestate] saved " + state + " vsync="), std::string::npos) << saving;
  const std::string loading = run("loading", 260,
                                  {"VORLANE_INPUT_SCRIPT=v30-90:RIGHT", "VORLANE_AUTOTEST_LOADSTATE_VSYNC=200",
                                   "VORLANE_SAVESTATE_TEST_PATH=" + state},
                                  20);
  const size_t load = loading.find("[savestate] loaded " + state + " vsync=");
  ASSERT_NE(load, std::string::npos) << loading;
  ASSERT_FALSE(unbroken.empty());

  for (const Dump& turned : reportedDumps(loading.substr(0, load), 0, frames("loading"))) {
    if (turned.chosenAt < 100) continue;
    EXPECT_GT(clearlyDifferingTorusPixels(closest(unbroken, turned).picture, turned.picture), 15000u)
        << "before the load, at " << turned.chosenAt;
  }
  std::string compared;
  bool matched = false;
  for (const Dump& restored : reportedDumps(loading, load, frames("loading"))) {
    const Dump& straight = closest(unbroken, restored);
    const int64_t apart = blanksApart(straight, restored);
    if (apart > kMostBlanksApart) continue;
    const uint32_t differing = clearlyDifferingTorusPixels(straight.picture, restored.picture);
    matched = matched || differing < 2000 + 2000 * apart;
    compared += " " + std::to_string(restored.chosenAt) + ":" + std::to_string(differing);
  }
  ASSERT_FALSE(compared.empty()) << loading;
  EXPECT_TRUE(matched) << "after the load, differing pixels at" << compared;
}

}  // namespace
