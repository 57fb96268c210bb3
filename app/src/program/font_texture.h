#pragma once
// The renderer's copy of the font atlas's texture, brought up to date after
// the atlas changed between frames: only the rows that changed when glyphs
// were added, the whole texture when it grew or was baked anew.

#include "app/src/ui/fonts/atlas_graft.h"
#include "imgui.h"

namespace zorvane::app {

// Uploads what changed of the atlas into its texture (TexID, made by the
// renderer); then drops the atlas's RGBA copy. Needs the window's OpenGL
// context current.
void updateFontTexture(ImFontAtlas& atlas, const ui::TextureChange& change);

}  // namespace zorvane::app
