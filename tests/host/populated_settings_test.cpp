// The settings.ini that .ci/run puts in the data folder before the suite runs
// changes every setting the program keeps: a key the program gains and the
// file lacks would leave that setting out of the run that shows no test sees
// the user's own settings.

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/settings_file.h"

namespace {

// The file's "key=value" lines by key, bindings under "controls.".
std::map<std::string, std::string> pairsOf(const std::string& text) {
  std::map<std::string, std::string> pairs;
  std::istringstream lines(text);
  std::string section;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      section = line;
      continue;
    }
    const size_t equals = line.find('=');
    const std::string key = line.substr(0, equals);
    pairs[section == "[controls]" ? "controls." + key : key] = line.substr(equals + 1);
  }
  return pairs;
}

TEST(PopulatedSettings, EveryKeyTheProgramWritesHoldsAValueOtherThanItsDefault) {
  PersistentSettings populated;
  std::vector<SettingsLineProblem> problems;
  ASSERT_TRUE(readSettingsFile(POPULATED_SETTINGS, populated, &problems));
  std::vector<std::string> refusedKeys;
  for (const SettingsLineProblem& problem : problems) refusedKeys.push_back(problem.key);
  EXPECT_EQ(refusedKeys, (std::vector<std::string>{"msaa", "no_such_setting"}))
      << "only the two lines meant to be refused";

  const std::map<std::string, std::string> defaults = pairsOf(formatSettingsText(PersistentSettings{}));
  const std::map<std::string, std::string> changed = pairsOf(formatSettingsText(populated));
  for (const auto& [key, value] : defaults) {
    ASSERT_TRUE(changed.count(key)) << key;
    EXPECT_NE(changed.at(key), value) << key << " keeps its default";
  }
  for (const char* unsetByDefault : {"window_size", "texture_pack"}) {
    EXPECT_TRUE(changed.count(unsetByDefault)) << unsetByDefault;
  }
  EXPECT_FALSE(populated.controls.empty()) << "a changed key binding";
}

}  // namespace
