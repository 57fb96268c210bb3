/*
 * Holds the installed recorder and a stack of path-scope names, both as plain statics with no
 * lock. idPath joins the current window's name, the live scope names and the leaf with '/'. The
 * UiRecorder lookups scan items in recording order and return pointers into its vector, valid
 * until the next add or clear. kitBalance adds the path-stack depth to the kit's counts of open
 * cards and fonts.
 */
#include "app/src/ui/widgets/recorder.h"

#include "app/src/ui/widgets/kit_internal.h"
#include "imgui_internal.h"

namespace zorvane::ui {

namespace {

UiRecorder* gRecorder = nullptr;

// Kept across frames so that pushing a scope reuses the strings' storage.
struct PathStack {
  // Only the first depth entries are live; the ones above depth keep old strings so their storage
  // can be reused.
  std::vector<std::string> names;
  std::size_t depth = 0;
};

PathStack& pathStack() {
  static PathStack stack;
  return stack;
}

// Matches whole segments only: "Win/card/Save" matches "card/Save" and "Save" but not "ave". An
// empty suffix matches every path.
bool pathEndsWith(std::string_view path, std::string_view suffix) {
  if (suffix.empty()) return true;
  if (path.size() < suffix.size() || path.substr(path.size() - suffix.size()) != suffix) return false;
  return path.size() == suffix.size() || path[path.size() - suffix.size() - 1] == '/';
}

}  // namespace

std::vector<const RecordedItem*> UiRecorder::find(RecordKind kind, std::string_view pathSuffix,
                                                  std::string_view role) const {
  std::vector<const RecordedItem*> out;
  for (const RecordedItem& item : items_) {
    if (item.kind != kind || !pathEndsWith(item.path, pathSuffix)) continue;
    if (!role.empty() && item.role != role) continue;
    out.push_back(&item);
  }
  return out;
}

const RecordedItem* UiRecorder::first(RecordKind kind, std::string_view pathSuffix, std::string_view role) const {
  for (const RecordedItem& item : items_) {
    if (item.kind == kind && pathEndsWith(item.path, pathSuffix) && (role.empty() || item.role == role)) {
      return &item;
    }
  }
  return nullptr;
}

// Needs exact equality, so a name shortened with "..." is not found by its full text.
const RecordedItem* UiRecorder::text(std::string_view text) const {
  for (const RecordedItem& item : items_) {
    if (item.kind == RecordKind::Text && item.text == text) return &item;
  }
  return nullptr;
}

void setRecorder(UiRecorder* recorder) { gRecorder = recorder; }
UiRecorder* activeRecorder() { return gRecorder; }

void pushPathScope(std::string_view name) {
  PathStack& s = pathStack();
  // The vector only grows when depth reaches its size; otherwise the existing string at that depth
  // is overwritten.
  if (s.depth == s.names.size()) s.names.emplace_back();
  s.names[s.depth].assign(name.data(), name.size());
  ++s.depth;
}

void popPathScope() {
  PathStack& s = pathStack();
  // A pop at depth 0 leaves the depth at 0.
  if (s.depth > 0) --s.depth;
}

std::string idPath(std::string_view leaf) {
  std::string path;
  // With no context or no current window, the path starts empty, for example "/scope/leaf".
  if (ImGuiWindow* window = ImGui::GetCurrentContext() ? ImGui::GetCurrentWindowRead() : nullptr) {
    path = window->Name;
  }
  const PathStack& s = pathStack();
  for (std::size_t i = 0; i < s.depth; ++i) {
    path += '/';
    path += s.names[i];
  }
  // An empty leaf adds no segment, so the path ends at the innermost scope.
  if (!leaf.empty()) {
    path += '/';
    path.append(leaf.data(), leaf.size());
  }
  return path;
}

KitBalance kitBalance() {
  KitBalance b = kit::openScopes();
  b.pathScopes = static_cast<int>(pathStack().depth);
  return b;
}

}  // namespace zorvane::ui
