#pragma once
// The product's icon: the brand mark of the sidebar (the Devices pictogram
// in the accent colour on an accent-tinted square) as a tile of its own, on
// the dark theme's sidebar colour so it reads on light and dark taskbars
// alike. The build renders it into the programs' .ico (app/resources/icon);
// drawn from the same strokes as the window's icons, so it stays sharp at
// every size Windows asks for.

#include "imgui.h"

namespace zorvane::ui {

// Draws the icon into the square from topLeft with the given side (pixels).
void drawProductIcon(ImDrawList* drawList, ImVec2 topLeft, float side);

}  // namespace zorvane::ui
