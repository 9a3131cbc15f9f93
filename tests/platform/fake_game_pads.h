#pragma once
// Game controllers a test plugs in and pulls out: each pad's reading is
// what the test set, and every rumble sent is recorded with its pad.

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/game_pad_devices.h"

struct SentRumble {
  int32_t pad;
  uint16_t lowFrequency;
  uint16_t highFrequency;
  bool operator==(const SentRumble&) const = default;
};

class FakeGamePads final : public platform::GamePadDevices {
 public:
  bool load() override {
    ++loads;
    return loadable;
  }
  void update() override { ++updates; }
  std::vector<int32_t> connectedPads() override {
    std::vector<int32_t> ids;
    for (const auto& [id, pad] : pads) ids.push_back(id);
    return ids;
  }
  bool read(int32_t id, platform::GamePadReading& reading) override {
    const auto found = pads.find(id);
    if (found == pads.end()) return false;
    reading = found->second.reading;
    return true;
  }
  bool rumble(int32_t id, uint16_t lowFrequency, uint16_t highFrequency) override {
    if (pads.count(id) == 0) return false;
    rumbles.push_back({id, lowFrequency, highFrequency});
    return true;
  }
  bool isWireless(int32_t id) override { return pads.count(id) != 0 && pads[id].wireless; }

  // A new pad under a new id, as the system numbers them.
  int32_t plugIn(bool wireless = false) {
    const int32_t id = nextId++;
    pads[id].wireless = wireless;
    return id;
  }
  void pullOut(int32_t id) { pads.erase(id); }
  platform::GamePadReading& reading(int32_t id) { return pads[id].reading; }

  struct Pad {
    platform::GamePadReading reading;
    bool wireless = false;
  };
  bool loadable = true;
  int loads = 0;
  int updates = 0;
  std::map<int32_t, Pad> pads;
  std::vector<SentRumble> rumbles;
  int32_t nextId = 100;
};
