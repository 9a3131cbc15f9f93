#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Test helpers: environment variables and folders that a test changes are put
// back when it ends, so cases cannot leak into each other.

// Remembers the variables it is given and restores them on destruction.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::initializer_list<const char*> names) {
    for (const char* name : names) remember(name);
  }
  explicit ScopedEnvironment(const std::vector<const char*>& names) {
    for (const char* name : names) remember(name);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const Saved& saved : saved_) {
      if (saved.value) {
        ::setenv(saved.name.c_str(), saved.value->c_str(), 1);
      } else {
        ::unsetenv(saved.name.c_str());
      }
    }
  }

  void set(const char* name, const std::string& value) {
    remember(name);
    ::setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    remember(name);
    ::unsetenv(name);
  }
  void unsetAll() {
    for (const Saved& saved : saved_) ::unsetenv(saved.name.c_str());
  }

 private:
  struct Saved {
    std::string name;
    std::optional<std::string> value;
  };

  void remember(const char* name) {
    for (const Saved& saved : saved_) {
      if (saved.name == name) return;
    }
    const char* value = std::getenv(name);
    saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
  }

  std::vector<Saved> saved_;
};

// The value of a variable, or nothing when it is unset.
inline std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The names directly inside a folder, sorted: what a save left behind.
inline std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh folder under the system's temporary folder, removed with its contents.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvorsund-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};
