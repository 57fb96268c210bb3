#pragma once
// The stage at the top of the Home page's overview: this computer at the
// left, up to two monitors in the middle and the peer at the right, joined
// by cables on a lit floor, 216 px high across the content width. Painted
// with the current window's draw list; the only widgets are the invisible
// buttons over the monitors. Stateless: the Home page fills the records
// every frame.
//
// Recorded for tests (when a recorder is installed): the monitors' hit
// areas ("##stage_mon" under the monitor's index), each figure's outline
// (StrokeRect, role "outline", text = the stroke thickness "%.1f") and
// status light (FillCircle, role "light"), the marks (Icon, role "mark"),
// and the texts on the screens. The computers are drawn under the id
// scopes "local" and "peer".

#include <cstddef>
#include <string>
#include <vector>

#include "imgui.h"

namespace zorvane::ui {

struct StageComputer {
  std::string name;
  std::string platform;  // "macos": the compact desktop; anything else: the tower, with the
                         // Windows logo for "windows" only
  bool online = true;
  bool keyboardOwner = false;  // its keyboard and mouse are in use: accent outline
};

struct StageMonitor {
  std::string id;
  std::string name;
  std::string detail;  // the second line on the screen
  // The bytes at the end of name that tell it from another monitor's
  // (DisplayGroup::titleTagSize): kept when the name is shortened.
  std::size_t nameTagSize = 0;
};

// Draws the stage at the cursor and reserves its space; the id of the
// monitor clicked this frame, or "" (never the placeholder's). peer may be
// null: a grey, offline compact desktop stands in its place.
std::string drawStageView(const StageComputer& local, const StageComputer* peer,
                          const std::vector<StageMonitor>& monitors, const std::string& selectedId);

// base is the bottom centre of the figure.
void drawStageComputer(ImDrawList* drawList, ImVec2 base, const StageComputer& computer, bool dark);
void drawCompactDesktop(ImDrawList* drawList, ImVec2 base, bool keyboardOwner, bool online, bool dark);
// mark: the icon on the tower's front (the platform's logo), or -1 for none.
void drawTowerComputer(ImDrawList* drawList, ImVec2 base, bool keyboardOwner, bool dark, int mark);

void drawStageMonitor(ImDrawList* drawList, ImVec2 topLeft, float width, float height, int number,
                      const StageMonitor& monitor, bool selected, bool hovered, bool dark, int index);

// Concentric filled ellipses, outermost first, fading toward the rim.
void drawGlow(ImDrawList* drawList, ImVec2 centre, float radiusX, float radiusY, ImVec4 colour, int rings);

}  // namespace zorvane::ui
