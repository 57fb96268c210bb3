#pragma once
// What the widget kit drew, for tests and for finding things on a page
// without a person: each hit area, each text and each coloured shape, with
// the id path of the widget that drew it. Recording is off (a null check per
// shape) until a recorder is installed.
//
// An id path is the current Dear ImGui window's name, then the id scopes
// pushed through the kit (IdScope, group cards, the kit's own scopes), then
// the widget's own id, joined with '/'.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"

namespace zorvane::ui {

enum class RecordKind {
  HitArea,     // an interactive area (text = its id text)
  Text,        // text drawn (text = the text)
  FillRect,    // filled rectangle
  StrokeRect,  // outlined rectangle
  FillCircle,  // filled circle (min/max = its bounding box)
  Gradient,    // horizontal two-colour rectangle (color = left, color2 = right)
  Icon,        // a vector icon (text = its kind in decimal)
  Line,        // a straight line
};

struct RecordedItem {
  RecordKind kind = RecordKind::Text;
  std::string path;  // id path of the widget
  std::string role;  // the part of the widget ("fill", "track", "knob", "label", ...);
                     // HitArea: "field" for a stock control that takes typed text
  std::string text;
  ImVec2 min{};
  ImVec2 max{};
  ImVec4 color{};
  ImVec4 color2{};
  const ImFont* font = nullptr;  // Text: the font drawn with
  float fontSize = 0;            // Text: the pixel size drawn at
  ImGuiID id = 0;                // HitArea: the Dear ImGui item id
  bool hovered = false;          // HitArea: state of this frame
  bool active = false;
  bool clicked = false;
};

class UiRecorder {
 public:
  void clear() { items_.clear(); }
  RecordedItem& add(RecordedItem item) { return items_.emplace_back(std::move(item)); }
  const std::vector<RecordedItem>& items() const { return items_; }

  // The items of a kind whose path ends with pathSuffix (after a '/' or as
  // the whole path) and, when role is not empty, with that role.
  std::vector<const RecordedItem*> find(RecordKind kind, std::string_view pathSuffix,
                                        std::string_view role = {}) const;
  // The first such item, or null.
  const RecordedItem* first(RecordKind kind, std::string_view pathSuffix, std::string_view role = {}) const;
  // The first Text item with exactly this text, or null.
  const RecordedItem* text(std::string_view text) const;

 private:
  std::vector<RecordedItem> items_;
};

// Installs the recorder the kit records into (null: recording off). Set it
// between frames; the kit runs on the UI thread only.
void setRecorder(UiRecorder* recorder);
UiRecorder* activeRecorder();

// The kit's own id-path scopes (IdScope and the widgets push them together
// with Dear ImGui's id).
void pushPathScope(std::string_view name);
void popPathScope();
std::string idPath(std::string_view leaf);

// Open scopes of the kit; all zero between frames when every push was
// popped and every card ended (the harness checks it after each frame).
struct KitBalance {
  int cards = 0;
  int fonts = 0;
  int pathScopes = 0;
  bool operator==(const KitBalance&) const = default;
};
KitBalance kitBalance();

}  // namespace zorvane::ui
