// The demo as the main executable runs it headless, drawn by the CPU
// rasteriser: its frame dumps, the scripted pad, the frame count on the
// memory card, the sound its IOP module plays and a run that loads a state
// saved part way.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/demo/demo_pictures.h"
#include "tests/host/test_files.h"
#include "tests/host/program_process.h"
#include "tests/platform/generous_wait.h"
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
    const int status = program.finish(2 * kGenerousWait);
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
    const std::string output = reader->readUntil("demo: pad 1", kGenerousWait);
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
// differ from the run without the pad in most of the torus's pixels.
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
    const int status = run.finish(kGenerousWait);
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

// Whether the writing process's own temporary file of the card file,
// <name>.<pid>-<n>.ps2tmp, is there.
bool temporaryOfExists(const std::filesystem::path& card) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(card.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(card.filename().string() + ".") && name.ends_with(".ps2tmp")) return true;
  }
  return false;
}

// Kills the program while its card layer has a temporary file of the card
// file open: the card folder is watched for the file, and the program is
// stopped before the look, so that it cannot finish the write between the
// look and the kill. False when no write was caught in the generous wait.
bool killWhileWriting(ProgramProcess& program, const std::filesystem::path& card) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, card.parent_path().c_str(), IN_CREATE) < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
  bool caught = false;
  while (!caught && std::chrono::steady_clock::now() < deadline) {
    pollfd created{watch, POLLIN, 0};
    if (poll(&created, 1, 100) <= 0) continue;
    char events[4096];
    while (read(watch, events, sizeof events) > 0) {
    }
    if (!program.freeze()) break;
    caught = temporaryOfExists(card);
    if (!caught) program.resume();
  }
  close(watch);
  program.kill();
  return caught;
}

// Killed while the card file is being written, the run leaves the card with
// a count the next run reads.
TEST_F(DemoMainProgram, AKillWhileTheCountIsWrittenLeavesTheCardReadable) {
  const std::unique_ptr<ProgramProcess> program = start();
  program->readUntil("frame count saved on memory card 1", kGenerousWait);
  ASSERT_TRUE(std::filesystem::exists(cardFile())) << program->output();
  ASSERT_TRUE(killWhileWriting(*program, cardFile())) << "no write of the count was caught";
  const std::string line = countAtStart();
  EXPECT_EQ(line.rfind("demo: the last run showed ", 0), 0u) << line;
  EXPECT_EQ(std::stoul(line.substr(26)) % 60, 0u) << line;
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
// it silent, the chirp falling from about 1.7 kHz, half a second of silence,
// the 30 ms blip at 1 kHz, then silence again.
// The guest runs on for a few blanks after the host reaches its limit, so
// the end is known only to within those; the frame-exact count is the SPU2
// test's.
TEST_F(DemoMainProgram, TheWavDumpHoldsTheToneTheChirpAndTheBlipAsLongAsTheRun) {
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

  // A sound ends where a blank's worth of silence begins.
  const auto silenceFrom = [&](size_t at) {
    for (size_t silent = 0; at + silent < samples.size() && silent < kBlank;) {
      if (samples[at + silent] == 0.0) {
        ++silent;
      } else {
        at += silent + 1;
        silent = 0;
      }
    }
    return std::min(at, samples.size());
  };
  const size_t chirpEnd = silenceFrom(chirp);
  const size_t blip = std::find_if(samples.begin() + static_cast<std::ptrdiff_t>(chirpEnd), samples.end(),
                                   [](double sample) { return sample != 0.0; }) -
                      samples.begin();
  ASSERT_LT(blip, samples.size()) << "a blip after the chirp";
  const size_t blipEnd = silenceFrom(blip);
  EXPECT_NEAR(double(blip - chirpEnd), 24000.0, 800.0) << "half a second after the chirp ends";
  EXPECT_NEAR(double(blipEnd - blip), 1440.0, 10.0) << "30 ms of blip";
  EXPECT_NEAR(dominantHertz(std::vector<double>(samples.begin() + static_cast<std::ptrdiff_t>(blip),
                                                samples.begin() + static_cast<std::ptrdiff_t>(blipEnd))),
              1000.0, 20.0);
  EXPECT_EQ(rootMeanSquare(samples, samples.size() - 10 * kBlank, 10 * kBlank), 0.0) << "silence to the end";
}

// The dumps a run reports from the offset of its output on, by the vertical
// blank each shows.
std::map<uint64_t, Picture> reportedDumps(const std::string& output, size_t from, const std::filesystem::path& folder) {
  std::map<uint64_t, Picture> dumps;
  const std::regex line(R"(\[autotest\] frame=(\d+) vsync=(\d+) [^\n]* saved=(frame_\d+\.png))");
  for (auto match = std::sregex_iterator(output.begin() + static_cast<std::ptrdiff_t>(from), output.end(), line);
       match != std::sregex_iterator(); ++match) {
    EXPECT_EQ((*match)[1], (*match)[2]) << "the guest waits at the dump's own vertical blank: " << (*match)[0];
    const Picture picture = loadPicture(folder / (*match)[3].str());
    EXPECT_EQ(picture.width, 640u) << (*match)[0];
    dumps[std::stoull((*match)[1])] = picture;
  }
  return dumps;
}

// The automated save at vertical blank 100 and load at 200, by a run that
// turned the torus with the pad before the load: the vertical-blank count
// belongs to the machine and goes back to 100 at the load, so the dumps
// after it, at 220, 240 and 260 of that count, show the very frames of the
// run that went straight through, where from the save to the load it showed
// its own turned torus.
TEST_F(DemoMainProgram, AnAutomatedLoadTakesTheRunBackToTheUnbrokenTimeline) {
  const std::string state = (folder / "part_way.ps2state").string();
  const std::map<uint64_t, Picture> unbroken = reportedDumps(run("unbroken", 260, {}, 20), 0, frames("unbroken"));
  const std::string saving = run("saving", 110, {"VORLANE_AUTOTEST_SAVESTATE_VSYNC=100", "VORLANE_SAVESTATE_TEST_PATH=" + state});
  ASSERT_NE(saving.find("[savestate] saved " + state + " vsync=100 "), std::string::npos) << saving;
  const std::string loading = run("loading", 260,
                                  {"VORLANE_INPUT_SCRIPT=v30-90:RIGHT", "VORLANE_AUTOTEST_LOADSTATE_VSYNC=200",
                                   "VORLANE_SAVESTATE_TEST_PATH=" + state},
                                  20);
  const size_t load = loading.find("[savestate] loaded " + state + " vsync=100 ");
  ASSERT_NE(load, std::string::npos) << loading;

  const std::map<uint64_t, Picture> turned = reportedDumps(loading.substr(0, load), 0, frames("loading"));
  for (uint64_t blank = 100; blank <= 200; blank += 20) {
    ASSERT_TRUE(turned.contains(blank) && unbroken.contains(blank)) << blank;
    EXPECT_GT(clearlyDifferingTorusPixels(unbroken.at(blank), turned.at(blank)), 15000u) << "before the load, at " << blank;
  }
  const std::map<uint64_t, Picture> restored = reportedDumps(loading, load, frames("loading"));
  for (uint64_t blank = 220; blank <= 260; blank += 20) {
    ASSERT_TRUE(restored.contains(blank) && unbroken.contains(blank)) << blank;
    EXPECT_EQ(differingTorusPixels(unbroken.at(blank), restored.at(blank)), 0u) << "after the load, at " << blank;
  }
}

}  // namespace
