// The user's custom binding lists, shared by the host menu on the main
// thread and pad reads on the game thread.
#include <mutex>

#include "input/input_bindings.h"

namespace {

// bindingSet decides whether an action's custom list counts; while it is false the list is ignored
// and the control preset's default applies.
struct BindingStore {
  ActionBindingLists customBindings;
  std::array<bool, kPadActionCount> bindingSet{};
};

// A static inside the function is built on first use, and the language makes that thread-safe, so
// callers need no set-up order.
std::mutex& padBindingsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by padBindingsMutex.
BindingStore& store() {
  static BindingStore bindings;
  return bindings;
}

// The caller holds padBindingsMutex.
BindingList activeListLocked(int action) {
  // The list is returned by value, so it stays valid after the lock is released. The action
  // indexes both arrays unchecked; callers must have validated it.
  const BindingStore& bindings = store();
  return bindings.bindingSet[action] ? bindings.customBindings[action] : defaultActionBindings(getControlPreset(), action);
}

// The display names of the list joined by the separator; inputs without a
// name are left out.
std::string joinDisplayNames(const BindingList& list, std::string_view separator) {
  std::string text;
  for (const InputBinding& binding : list) {
    const std::string name = inputBindingDisplayName(binding);
    if (name.empty()) continue;
    if (!text.empty()) text += separator;
    text += name;
  }
  return text;
}

// The caller holds padBindingsMutex.
void storeListLocked(int action, BindingList list) {
  BindingStore& bindings = store();
  // The flag has to be set before the move below, which may leave the list empty. An empty list
  // thus means "back to the preset".
  bindings.bindingSet[action] = !list.empty();
  bindings.customBindings[action] = std::move(list);
}

}  // namespace

std::string describeActionBinding(int action) {
  if (!isPadAction(action)) return "";
  std::lock_guard lock(padBindingsMutex());
  return joinDisplayNames(activeListLocked(action), ", ");
}

void setActionBinding(int action, std::string_view text) {
  if (!isPadAction(action)) return;
  // Parsing happens before the lock is taken, so the game thread's pad reads don't wait for it.
  BindingList list = parseBindingList(text);
  std::lock_guard lock(padBindingsMutex());
  storeListLocked(action, std::move(list));
}

void clearActionBinding(int action) {
  if (!isPadAction(action)) return;
  std::lock_guard lock(padBindingsMutex());
  storeListLocked(action, {});
}

void resetControlBindings() {
  std::lock_guard lock(padBindingsMutex());
  store() = BindingStore{};
}

// Replaces the whole set under one lock, so no reader sees the old and new bindings mixed. Actions
// without an entry, and entries whose text gives no input, end up on the preset default.
void applyControlBindings(const std::map<std::string, std::string>& entries) {
  std::lock_guard lock(padBindingsMutex());
  store() = BindingStore{};
  for (const auto& [name, text] : entries) {
    int action = 0;
    if (!parsePadActionName(name, action)) continue;
    BindingList list = parseBindingList(text);
    if (!list.empty()) storeListLocked(action, std::move(list));
  }
}

std::map<std::string, std::string> serializeControlBindings() {
  std::map<std::string, std::string> entries;
  std::lock_guard lock(padBindingsMutex());
  const BindingStore& bindings = store();
  for (int action = 0; action < kPadActionCount; ++action) {
    // Only custom lists are written out; actions on the preset are left out, so they keep
    // following the preset when the entries are applied again.
    if (!bindings.bindingSet[action]) continue;
    std::string text = joinDisplayNames(bindings.customBindings[action], ",");
    if (!text.empty()) entries.emplace(padActionName(action), std::move(text));
  }
  return entries;
}

ActionBindingLists activeBindingLists() {
  ActionBindingLists lists;
  std::lock_guard lock(padBindingsMutex());
  // One lock spans the loop, so the snapshot cannot combine lists from before and after a change.
  for (int action = 0; action < kPadActionCount; ++action) lists[action] = activeListLocked(action);
  return lists;
}
