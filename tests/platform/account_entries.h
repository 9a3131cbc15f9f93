#pragma once
// The account database as a test wants it: a passwd file of the test's own
// bound over /etc/passwd, with the name service reduced to that file (a
// module that makes up an entry for root would answer otherwise). Needs the
// private mount namespace of private_mounts.h; the files go back to the
// system's when the object goes. Programs started meanwhile see the same.
// ScopedNoHome and the WithoutHomeTest fixture give the user no home folder
// at all.

#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/private_mounts.h"
#include "tests/platform/scoped_environment.h"

class ScopedAccounts {
 public:
  // passwdText holds the lines of the file; accountLine makes one.
  ScopedAccounts(const std::filesystem::path& folder, const std::string& passwdText) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path passwd = folder / "passwd";
    const std::filesystem::path nameService = folder / "nsswitch.conf";
    std::ofstream(passwd) << passwdText;
    std::ofstream(nameService) << "passwd: files\ngroup: files\n";
    active_ = bindOver(passwd, "/etc/passwd") && bindOver(nameService, "/etc/nsswitch.conf");
  }
  ~ScopedAccounts() {
    for (const char* target : bound_) ::umount2(target, MNT_DETACH);
  }
  ScopedAccounts(const ScopedAccounts&) = delete;
  ScopedAccounts& operator=(const ScopedAccounts&) = delete;

  bool active() const { return active_; }
  const std::string& why() const { return why_; }

  // The entry of the user the process runs as, with this home folder.
  static std::string accountLine(const std::string& home) {
    return "player:x:" + std::to_string(::getuid()) + ":" + std::to_string(::getgid()) + ":Player:" + home +
           ":/bin/sh\n";
  }

 private:
  bool bindOver(const std::filesystem::path& file, const char* target) {
    if (::mount(file.c_str(), target, nullptr, MS_BIND, nullptr) != 0) {
      why_ = private_mounts_detail::failure("bind mount");
      return false;
    }
    bound_.push_back(target);
    return true;
  }

  bool active_ = false;
  std::vector<const char*> bound_;
  std::string why_;
};

// The data folder under the home the system's account database gives this
// user; empty when it gives none.
inline std::filesystem::path accountDataFolder() {
  const passwd* entry = ::getpwuid(::getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') return {};
  return std::filesystem::path(entry->pw_dir) / ".local" / "share" / "vorlane-recomp";
}

// The private mount namespace, entered on the first call of the process
// (before it starts any thread: a test suite's set-up); later calls give the
// same answer.
inline bool inPrivateMountNamespace(std::string& why) {
  static std::string reason;
  static const bool ready = enterPrivateMountNamespace(reason);
  why = reason;
  return ready;
}

// While it lives the user has no home folder at all: HOME, XDG_DATA_HOME and
// LOCALAPPDATA unset and no account entry. Needs the private mount namespace.
class ScopedNoHome {
 public:
  ScopedNoHome() { environment_.unsetAll(); }
  bool active() const { return accounts_.active(); }
  const std::string& why() const { return accounts_.why(); }

 private:
  ScopedEnvironment environment_{"HOME", "XDG_DATA_HOME", "LOCALAPPDATA"};
  TemporaryFolder folder_;
  ScopedAccounts accounts_{folder_ / "accounts", ""};
};

// A test whose user has no home folder at all, a ScopedNoHome for each test
// over the base fixture's set-up; skipped where the system allows no private
// mount namespace.
template <typename Base = ::testing::Test>
class WithoutHomeTest : public Base {
 protected:
  static void SetUpTestSuite() { inPrivateMountNamespace(why_); }

  void SetUp() override {
    Base::SetUp();
    if (!inPrivateMountNamespace(why_)) GTEST_SKIP() << "no mount namespace here: " << why_;
    noHome_ = std::make_unique<ScopedNoHome>();
    ASSERT_TRUE(noHome_->active()) << noHome_->why();
  }
  void TearDown() override {
    noHome_.reset();
    Base::TearDown();
  }

 private:
  static inline std::string why_;
  std::unique_ptr<ScopedNoHome> noHome_;
};
