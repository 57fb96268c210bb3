#pragma once
// The widget kit's drawing layer: hit areas with ids hashed from their bytes,
// and the shape and text calls of the kit, each recorded with its id path
// when a recorder is installed. Used by the kit's own sources.

#include <string_view>

#include "app/src/ui/widgets/recorder.h"
#include "imgui.h"

namespace zorvane::ui::kit {

// Open cards and fonts pushed through the kit (pathScopes left 0).
KitBalance openScopes();

// The id of a text under the current id scope. Hashed as plain bytes: text
// from outside (peer, scene and device names) may hold "##" or "###", which
// Dear ImGui's string ids would read as operators, so two different names
// could end up with one id or a name could take another widget's.
ImGuiID plainId(std::string_view text);

struct Hit {
  bool visible = false;  // the item is in view: draw it
  bool clicked = false;
  bool hovered = false;
  bool active = false;
  ImVec2 min{};
  ImVec2 max{};
};

// An invisible button of size at the cursor (each side at least 1 px, since
// Dear ImGui refuses an empty one), with the id plainId(idText); takes the
// layout space. Recorded as a HitArea named idText with recordText.
Hit hitArea(std::string_view idText, ImVec2 size, std::string_view recordText = {});

// Records a hit area that a stock Dear ImGui widget just submitted (the last
// item).
void recordLastItem(std::string_view idText, std::string_view recordText, bool clicked);

// Records a shape or text drawn between a and b under the id path of leaf;
// null when no recorder is installed.
RecordedItem* record(RecordKind kind, ImVec2 a, ImVec2 b, const ImVec4& color, std::string_view leaf,
                     std::string_view role, std::string_view text = {});

void fillRect(ImVec2 a, ImVec2 b, const ImVec4& color, float rounding, std::string_view leaf,
              std::string_view role);
void strokeRect(ImVec2 a, ImVec2 b, const ImVec4& color, float rounding, float thickness,
                std::string_view leaf, std::string_view role);
void gradientRect(ImVec2 a, ImVec2 b, const ImVec4& left, const ImVec4& right, std::string_view leaf,
                  std::string_view role);
void fillCircle(ImVec2 center, float radius, const ImVec4& color, int segments, std::string_view leaf,
                std::string_view role);
void line(ImVec2 a, ImVec2 b, const ImVec4& color, float thickness, std::string_view leaf, std::string_view role);
void icon(int kind, ImVec2 center, float size, const ImVec4& color, float thickness, std::string_view leaf,
          std::string_view role);

// Text in the current font at its size, drawn as text (never a format).
void text(ImVec2 pos, const ImVec4& color, std::string_view s, std::string_view leaf, std::string_view role);
// The same, clipped to a rectangle.
void textClipped(ImVec2 pos, const ImVec4& color, std::string_view s, ImVec2 clipMin, ImVec2 clipMax,
                 std::string_view leaf, std::string_view role);
// Text as a layout item (Dear ImGui's unformatted text, wrapping at the
// current wrap position) in color.
void layoutText(std::string_view s, const ImVec4& color, std::string_view role);

// A tooltip with s as text (the whole of a shortened name), recorded as a
// Text item with the role "tooltip".
void tooltip(std::string_view s);

// The size of s in the current font, "##" not hidden.
ImVec2 textSize(std::string_view s);

}  // namespace zorvane::ui::kit
