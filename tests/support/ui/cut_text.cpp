#include "tests/support/ui/cut_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zorvane::test {
namespace {

std::uint32_t bitsOf(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct GlyphUv {
  float u0, v0, u1, v1;
  bool operator==(const GlyphUv&) const = default;
};

// The texture rectangles of every drawn glyph of every font of the atlas.
std::vector<GlyphUv> glyphRectangles(const ImFontAtlas& atlas) {
  std::vector<GlyphUv> out;
  for (const ImFont* font : atlas.Fonts) {
    for (const ImFontGlyph& g : font->Glyphs) {
      if (g.Visible) out.push_back({g.U0, g.V0, g.U1, g.V1});
    }
  }
  return out;
}

// Glyph rectangles by the bits of one horizontal texture coordinate: a
// quad Dear ImGui clipped keeps the left one when cut at the right and the
// other way round.
class GlyphIndex {
 public:
  explicit GlyphIndex(const std::vector<GlyphUv>& glyphs) {
    for (const GlyphUv& uv : glyphs) {
      byLeft_.emplace(bitsOf(uv.u0), uv);
      byRight_.emplace(bitsOf(uv.u1), uv);
    }
  }

  // The glyph whose texture rectangle the quad's is, or a part of at its
  // left or right; none for anything else drawn from the atlas.
  std::optional<GlyphUv> find(const GlyphUv& q) const {
    const auto holds = [&](const GlyphUv& g) {
      return q.v0 >= g.v0 && q.v1 <= g.v1 && q.u0 >= g.u0 && q.u1 <= g.u1 && q.u0 < q.u1;
    };
    for (auto [at, end] = byLeft_.equal_range(bitsOf(q.u0)); at != end; ++at) {
      if (holds(at->second)) return at->second;
    }
    for (auto [at, end] = byRight_.equal_range(bitsOf(q.u1)); at != end; ++at) {
      if (holds(at->second)) return at->second;
    }
    return std::nullopt;
  }

 private:
  std::unordered_multimap<std::uint32_t, GlyphUv> byLeft_;
  std::unordered_multimap<std::uint32_t, GlyphUv> byRight_;
};

// Whether the atlas has ink (more than a faint edge) in the texture columns
// from u0 to u1 and rows from v0 to v1. Without the atlas's pixels any
// part counts.
bool inked(const ImFontAtlas& atlas, float u0, float u1, float v0, float v1) {
  if (u1 <= u0) return false;
  const unsigned char* alpha = atlas.TexPixelsAlpha8;
  if (alpha == nullptr || atlas.TexWidth <= 0 || atlas.TexHeight <= 0) return true;
  const float w = static_cast<float>(atlas.TexWidth);
  const float h = static_cast<float>(atlas.TexHeight);
  // Texels whose centres fall in the range.
  const int x0 = std::max(0, static_cast<int>(std::ceil(u0 * w - 0.5f)));
  const int x1 = std::min(atlas.TexWidth - 1, static_cast<int>(std::floor(u1 * w - 0.5f)));
  const int y0 = std::max(0, static_cast<int>(std::ceil(v0 * h - 0.5f)));
  const int y1 = std::min(atlas.TexHeight - 1, static_cast<int>(std::floor(v1 * h - 0.5f)));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (alpha[y * atlas.TexWidth + x] >= 0x40) return true;
    }
  }
  return false;
}

// The index of the atlas last asked about, built again when its glyphs are
// others or lie elsewhere (names in a new script add glyphs, a bake at
// another scale moves them all): building it costs more than reading a
// frame. Told by the glyphs' texture rectangles themselves, never by where
// the atlas or its texels live: a bake at another scale and back may free
// the texels and get the same address, size and glyph count again, and an
// index of the earlier bake would then take every glyph drawn for cut.
const GlyphIndex& indexOf(const ImFontAtlas& atlas) {
  struct Cached {
    std::vector<GlyphUv> rectangles;
    std::unique_ptr<GlyphIndex> index;
  };
  static Cached cached;
  std::vector<GlyphUv> rectangles = glyphRectangles(atlas);
  if (cached.index == nullptr || rectangles != cached.rectangles) {
    cached.index = std::make_unique<GlyphIndex>(rectangles);
    cached.rectangles = std::move(rectangles);
  }
  return *cached.index;
}

}  // namespace

std::vector<CutGlyph> cutGlyphs(const ImDrawData& data, const ImFontAtlas& atlas) {
  const GlyphIndex& glyphs = indexOf(atlas);
  std::vector<CutGlyph> out;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback != nullptr || cmd.TextureId != atlas.TexID) continue;
      const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
      const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
      // Glyphs are written as quads: four vertices (top left, top right,
      // bottom right, bottom left) and the triangles (0 1 2) (0 2 3).
      unsigned i = 0;
      while (i + 6 <= cmd.ElemCount) {
        const ImDrawIdx q = idx[i];
        const bool quad = idx[i + 1] == q + 1 && idx[i + 2] == q + 2 && idx[i + 3] == q && idx[i + 4] == q + 2 &&
                          idx[i + 5] == q + 3;
        if (!quad) {
          i += 3;
          continue;
        }
        i += 6;
        const ImDrawVert& tl = vtx[q];
        const ImDrawVert& br = vtx[q + 2];
        const GlyphUv uv{tl.uv.x, tl.uv.y, br.uv.x, br.uv.y};
        if (uv.u0 == uv.u1) continue;  // a shape: every corner on the white pixel
        const std::optional<GlyphUv> glyph = glyphs.find(uv);
        if (!glyph) continue;
        const ImVec4& c = cmd.ClipRect;
        if (br.pos.x <= c.x || tl.pos.x >= c.z || br.pos.y <= c.y || tl.pos.y >= c.w) continue;
        // What Dear ImGui cut off, and what the scissor will.
        const float perPixel = (uv.u1 - uv.u0) / std::max(br.pos.x - tl.pos.x, 1e-3f);
        const float leftKept = uv.u0 + std::max(0.0f, c.x - tl.pos.x) * perPixel;
        const float rightKept = uv.u1 - std::max(0.0f, br.pos.x - c.z) * perPixel;
        const bool onCpu = uv.u0 != glyph->u0 || uv.u1 != glyph->u1;
        if (inked(atlas, glyph->u0, leftKept, uv.v0, uv.v1) || inked(atlas, rightKept, glyph->u1, uv.v0, uv.v1)) {
          out.push_back(CutGlyph{list._OwnerName != nullptr ? list._OwnerName : "", tl.pos, br.pos, c, onCpu});
        }
      }
    }
  }
  return out;
}

}  // namespace zorvane::test
