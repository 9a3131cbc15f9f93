#pragma once
// A start that fails leaves no folders behind: the folders that did not yet
// exist on the way to the given ones are noted before the start makes any,
// and those it made are removed again while they are still empty, also by
// a stop signal during the start.

#include <filesystem>
#include <vector>

class FoldersThisStartMayMake {
 public:
  explicit FoldersThisStartMayMake(const std::vector<std::filesystem::path>& folders);

  // Removes each noted folder that is now an empty folder, deepest first.
  void removeThoseLeftEmpty() const;

 private:
  std::vector<std::filesystem::path> missing_;
};
