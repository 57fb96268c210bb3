#include "app/src/ui/fonts/atlas_graft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

namespace zorvane::ui {

namespace {

// Empty texels around each grafted glyph: filtering reads one texel beyond
// its edges.
constexpr int kBorder = 1;

// Rows added at least when the texture grows: growing copies the texture
// and makes the renderer upload all of it, so it happens rarely.
constexpr int kMinGrowth = 256;

// One rasterisation: the same data at the same size and settings.
struct BakeKey {
  const unsigned char* bytes;
  int index;
  float size;
  int oversampleH;
  int oversampleV;
  float multiply;
  auto operator<=>(const BakeKey&) const = default;
};

BakeKey keyOf(const GlyphSource& source) {
  return {source.bytes.data(), source.index, source.size, source.cfg.OversampleH, source.cfg.OversampleV,
          source.cfg.RasterizerMultiply};
}

struct KeyBake {
  GlyphSource source;
  std::vector<ImWchar> characters;  // sorted, unique
  std::vector<ImWchar> ranges;      // what the scratch atlas reads while building
  ImFont* font = nullptr;           // in the scratch atlas
};

int roundToInt(float value) { return static_cast<int>(std::lround(value)); }

// Adds font data the program keeps without the atlas copying or freeing it
// (as the window's own atlas takes it).
ImFont* addKept(ImFontAtlas& atlas, const GlyphSource& source, const ImWchar* ranges) {
  ImFontConfig cfg = source.cfg;
  cfg.MergeMode = false;
  cfg.FontNo = source.index;
  cfg.FontDataOwnedByAtlas = true;
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(source.bytes.data()),
                                            static_cast<int>(source.bytes.size()), source.size, &cfg, ranges);
  if (!atlas.ConfigData.empty()) atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

// Rasterises the keys' glyphs in a scratch atlas; false when the
// rasteriser refused one of the keys' data.
bool bakeScratch(ImFontAtlas& scratch, std::span<KeyBake*> keys) {
  scratch.Clear();
  scratch.Flags |= ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoBakedLines |
                   ImFontAtlasFlags_NoPowerOfTwoHeight;
  for (KeyBake* key : keys) {
    ImFontGlyphRangesBuilder builder;
    for (const ImWchar c : key->characters) builder.AddChar(c);
    ImVector<ImWchar> built;
    builder.BuildRanges(&built);
    key->ranges.assign(built.begin(), built.end());
    key->font = addKept(scratch, key->source, key->ranges.data());
    if (key->font == nullptr) return false;
  }
  return scratch.Build();
}

void growTo(ImFontAtlas& atlas, int height) {
  const int oldHeight = atlas.TexHeight;
  const std::size_t width = static_cast<std::size_t>(atlas.TexWidth);
  auto* pixels = static_cast<unsigned char*>(IM_ALLOC(width * static_cast<std::size_t>(height)));
  const std::size_t kept = width * static_cast<std::size_t>(oldHeight);
  if (atlas.TexPixelsAlpha8 != nullptr) std::memcpy(pixels, atlas.TexPixelsAlpha8, kept);
  std::memset(pixels + kept, 0, width * static_cast<std::size_t>(height) - kept);
  IM_FREE(atlas.TexPixelsAlpha8);
  atlas.TexPixelsAlpha8 = pixels;
  dropRgbaCopy(atlas);
  // Texture coordinates are fractions of the height: every one that points
  // into the old rows is scaled so it points at the same texels.
  const float ratio = static_cast<float>(oldHeight) / static_cast<float>(height);
  for (ImFont* font : atlas.Fonts) {
    for (ImFontGlyph& glyph : font->Glyphs) {
      glyph.V0 *= ratio;
      glyph.V1 *= ratio;
    }
  }
  atlas.TexUvWhitePixel.y *= ratio;
  for (ImVec4& line : atlas.TexUvLines) {
    line.y *= ratio;
    line.w *= ratio;
  }
  atlas.TexHeight = height;
  atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(atlas.TexWidth), 1.0f / static_cast<float>(height));
}

}  // namespace

void TextureChange::add(const TextureChange& other) {
  whole = whole || other.whole;
  if (other.rowCount <= 0) return;
  if (rowCount <= 0) {
    firstRow = other.firstRow;
    rowCount = other.rowCount;
    return;
  }
  const int end = std::max(firstRow + rowCount, other.firstRow + other.rowCount);
  firstRow = std::min(firstRow, other.firstRow);
  rowCount = end - firstRow;
}

AtlasShelves::AtlasShelves(const ImFontAtlas& atlas) : shelfY_(atlas.TexHeight) {}

void AtlasShelves::reserve(ImFontAtlas& atlas, int rows) {
  if (atlas.TexPixelsAlpha8 == nullptr || rows <= 0) return;
  growTo(atlas, std::min(kMaxHeight, atlas.TexHeight + rows));
}

std::optional<ImVec2> AtlasShelves::place(ImFontAtlas& atlas, int w, int h, TextureChange& change) {
  if (w > atlas.TexWidth || h > kMaxHeight) return std::nullopt;
  if (x_ + w > atlas.TexWidth) {
    shelfY_ += shelfHeight_;
    shelfHeight_ = 0;
    x_ = 0;
  }
  const int bottom = shelfY_ + std::max(shelfHeight_, h);
  if (bottom > kMaxHeight) return std::nullopt;
  if (bottom > atlas.TexHeight) {
    growTo(atlas, std::min(kMaxHeight, std::max(bottom, atlas.TexHeight + std::max(kMinGrowth, atlas.TexHeight / 4))));
    change.whole = true;
  }
  const ImVec2 spot(static_cast<float>(x_), static_cast<float>(shelfY_));
  x_ += w;
  shelfHeight_ = std::max(shelfHeight_, h);
  return spot;
}

TextureChange graftGlyphs(ImFontAtlas& atlas, AtlasShelves& shelves, std::span<const GlyphRequest> requests) {
  TextureChange change;
  if (requests.empty() || atlas.TexPixelsAlpha8 == nullptr || atlas.TexWidth <= 0) return change;

  std::map<BakeKey, KeyBake> bakes;
  for (const GlyphRequest& request : requests) {
    KeyBake& bake = bakes[keyOf(request.source)];
    bake.source = request.source;
    bake.characters.push_back(request.character);
  }
  std::vector<KeyBake*> keys;
  for (auto& [key, bake] : bakes) {
    std::sort(bake.characters.begin(), bake.characters.end());
    bake.characters.erase(std::unique(bake.characters.begin(), bake.characters.end()), bake.characters.end());
    keys.push_back(&bake);
  }

  // All keys in one scratch atlas; when the rasteriser refuses some data,
  // each key in one of its own, so the others still come.
  std::vector<std::unique_ptr<ImFontAtlas>> scratches;
  scratches.push_back(std::make_unique<ImFontAtlas>());
  if (!bakeScratch(*scratches.back(), keys)) {
    scratches.clear();
    for (KeyBake* key : keys) {
      auto scratch = std::make_unique<ImFontAtlas>();
      KeyBake* one[] = {key};
      if (bakeScratch(*scratch, one)) {
        scratches.push_back(std::move(scratch));
      } else {
        key->font = nullptr;
      }
    }
  }

  // Each baked glyph's pixels are copied once, tallest first so the
  // shelves waste little, and then serve every font that asked for it.
  struct Copy {
    const KeyBake* bake;
    const ImFontGlyph* glyph;
    int x0, y0, w, h;
    ImVec2 spot;
    bool placed = false;
  };
  std::vector<Copy> copies;
  std::map<std::pair<const KeyBake*, ImWchar>, std::size_t> copyOf;
  for (const KeyBake* key : keys) {
    if (key->font == nullptr) continue;
    const ImFontAtlas& scratch = *key->font->ContainerAtlas;
    for (const ImWchar c : key->characters) {
      const ImFontGlyph* glyph = key->font->FindGlyphNoFallback(c);
      if (glyph == nullptr) continue;
      Copy copy{key, glyph, 0, 0, 0, 0, {}, false};
      if (glyph->Visible) {
        copy.x0 = roundToInt(glyph->U0 * static_cast<float>(scratch.TexWidth));
        copy.y0 = roundToInt(glyph->V0 * static_cast<float>(scratch.TexHeight));
        copy.w = roundToInt(glyph->U1 * static_cast<float>(scratch.TexWidth)) - copy.x0;
        copy.h = roundToInt(glyph->V1 * static_cast<float>(scratch.TexHeight)) - copy.y0;
      }
      copyOf[{key, c}] = copies.size();
      copies.push_back(copy);
    }
  }
  std::vector<std::size_t> order(copies.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return copies[a].h > copies[b].h; });
  for (const std::size_t i : order) {
    Copy& copy = copies[i];
    if (copy.w <= 0 || copy.h <= 0) {
      copy.placed = true;  // nothing to draw (a space)
      continue;
    }
    const std::optional<ImVec2> spot = shelves.place(atlas, copy.w + 2 * kBorder, copy.h + 2 * kBorder, change);
    if (!spot) continue;
    copy.spot = ImVec2(spot->x + kBorder, spot->y + kBorder);
    copy.placed = true;
    const ImFontAtlas& scratch = *copy.bake->font->ContainerAtlas;
    const int toX = static_cast<int>(copy.spot.x);
    const int toY = static_cast<int>(copy.spot.y);
    for (int row = 0; row < copy.h; ++row) {
      std::memcpy(atlas.TexPixelsAlpha8 + static_cast<std::size_t>(toY + row) * atlas.TexWidth + toX,
                  scratch.TexPixelsAlpha8 + static_cast<std::size_t>(copy.y0 + row) * scratch.TexWidth + copy.x0,
                  static_cast<std::size_t>(copy.w));
    }
    change.add({static_cast<int>(spot->y), copy.h + 2 * kBorder, false});
  }

  // The glyphs join their fonts with the texture's final size.
  const float width = static_cast<float>(atlas.TexWidth);
  const float height = static_cast<float>(atlas.TexHeight);
  const ImFontConfig plain;  // no clamping, snapping or spacing: the scratch bake applied its own
  std::vector<ImFont*> touched;
  for (const GlyphRequest& request : requests) {
    const auto at = copyOf.find({&bakes.at(keyOf(request.source)), request.character});
    if (at == copyOf.end()) continue;
    const Copy& copy = copies[at->second];
    if (!copy.placed) continue;
    ImFont& font = *request.font;
    if (font.FindGlyphNoFallback(request.character) != nullptr) continue;
    // The lookup tables' tab glyph is kept last; it is made again below.
    if (!font.Glyphs.empty() && font.Glyphs.back().Codepoint == '\t') font.Glyphs.pop_back();
    const ImFontGlyph& g = *copy.glyph;
    // The scratch font places glyphs below its own ascent; this one below
    // the font's, and at its size.
    const float k = font.FontSize / copy.bake->font->FontSize;
    const float fromBaseline = std::floor(copy.bake->font->Ascent + 0.5f);
    const float toBaseline = std::floor(font.Ascent + 0.5f);
    const float y0 = (g.Y0 - fromBaseline) * k + toBaseline;
    const float y1 = (g.Y1 - fromBaseline) * k + toBaseline;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    if (copy.w > 0 && copy.h > 0) {
      u0 = copy.spot.x / width;
      v0 = copy.spot.y / height;
      u1 = (copy.spot.x + static_cast<float>(copy.w)) / width;
      v1 = (copy.spot.y + static_cast<float>(copy.h)) / height;
    }
    font.AddGlyph(&plain, request.character, g.X0 * k, y0, g.X1 * k, y1, u0, v0, u1, v1, g.AdvanceX * k);
    if (std::find(touched.begin(), touched.end(), &font) == touched.end()) touched.push_back(&font);
  }
  for (ImFont* font : touched) {
    // The replacement mark stands in for missing characters once a font has it.
    font->FallbackChar = static_cast<ImWchar>(IM_UNICODE_CODEPOINT_INVALID);
    font->BuildLookupTable();
  }
  dropRgbaCopy(atlas);
  return change;
}

void dropRgbaCopy(ImFontAtlas& atlas) {
  if (atlas.TexPixelsRGBA32 == nullptr) return;
  IM_FREE(atlas.TexPixelsRGBA32);
  atlas.TexPixelsRGBA32 = nullptr;
}

}  // namespace zorvane::ui
