#pragma once
// The renderer's copy of the font atlas's texture, brought up to date after
// the atlas changed between frames: only the rows that changed when glyphs
// were added, the whole texture when it grew or was baked anew. Where the
// context can (OpenGL 3.3), the texture holds the atlas's one-byte texels,
// drawn as white with them as alpha, instead of the renderer's RGBA ones.

#include "app/src/ui/fonts/atlas_graft.h"
#include "imgui.h"

namespace zorvane::app {

// The largest texture side the current context takes (GL_MAX_TEXTURE_SIZE),
// 0 when it does not tell.
int maxTextureSize();

// Uploads what changed of the atlas into its texture (TexID, made by the
// renderer), all of it when the texture's size or kind differs from the
// atlas's (as after the renderer made it); then drops the atlas's RGBA
// copy. Needs the window's OpenGL context current.
void updateFontTexture(ImFontAtlas& atlas, const ui::TextureChange& change);

}  // namespace zorvane::app
