#include "app/src/ui/fonts/atlas_graft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include "app/src/ui/fonts/font_files.h"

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

// A glyph the scratch bake made: where it lies in the scratch texture, and
// where it went in the atlas's.
struct BakedGlyph {
  const ImFontGlyph* glyph = nullptr;
  int x0 = 0, y0 = 0, w = 0, h = 0;  // in the scratch texture; 0 x 0 for one that draws nothing
  ImVec2 spot;                       // in the atlas's texture
  bool placed = false;
};

// The characters asked of one rasterisation, and what it made of them.
struct KeyBake {
  GlyphSource source;
  std::vector<ImWchar> characters;  // sorted, unique
  std::vector<ImWchar> ranges;      // what the scratch atlas reads while building
  ImFont* font = nullptr;           // in the scratch atlas; null when the rasteriser refused the data
  std::vector<BakedGlyph> glyphs;   // in the order of characters

  // The glyph made for c, or null.
  const BakedGlyph* glyphOf(ImWchar c) const {
    const auto at = std::lower_bound(characters.begin(), characters.end(), c);
    if (at == characters.end() || *at != c) return nullptr;
    const BakedGlyph& baked = glyphs[static_cast<std::size_t>(at - characters.begin())];
    return baked.glyph != nullptr ? &baked : nullptr;
  }
};

using Bakes = std::map<BakeKey, KeyBake>;

int roundToInt(float value) { return static_cast<int>(std::lround(value)); }

// The requests by rasterisation, each character once.
Bakes groupByBake(std::span<const GlyphRequest> requests) {
  Bakes bakes;
  for (const GlyphRequest& request : requests) {
    KeyBake& bake = bakes[keyOf(request.source)];
    bake.source = request.source;
    bake.characters.push_back(request.character);
  }
  for (auto& [key, bake] : bakes) {
    std::sort(bake.characters.begin(), bake.characters.end());
    bake.characters.erase(std::unique(bake.characters.begin(), bake.characters.end()), bake.characters.end());
  }
  return bakes;
}

// The characters asked, each once, in the order first asked.
std::vector<ImWchar> charactersOf(std::span<const GlyphRequest> requests) {
  std::vector<bool> seen(std::size_t{IM_UNICODE_CODEPOINT_MAX} + 1, false);
  std::vector<ImWchar> characters;
  for (const GlyphRequest& request : requests) {
    if (seen[request.character]) continue;
    seen[request.character] = true;
    characters.push_back(request.character);
  }
  return characters;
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
    ImFontConfig cfg = key->source.cfg;
    cfg.MergeMode = false;
    cfg.FontNo = key->source.index;
    key->font = addKeptFontData(scratch, key->source.bytes, key->source.size, cfg, key->ranges.data());
    if (key->font == nullptr) return false;
  }
  return scratch.Build();
}

// Rasterises every key: all in one scratch atlas; when the rasteriser
// refuses some data, each key in one of its own, so the others still come
// (a refused key is left without a font). The scratch atlases hold the
// glyphs' texels until they are copied.
std::vector<std::unique_ptr<ImFontAtlas>> bakeAll(Bakes& bakes) {
  std::vector<KeyBake*> keys;
  for (auto& [key, bake] : bakes) keys.push_back(&bake);
  std::vector<std::unique_ptr<ImFontAtlas>> scratches;
  scratches.push_back(std::make_unique<ImFontAtlas>());
  if (bakeScratch(*scratches.back(), keys)) return scratches;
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
  return scratches;
}

// Where each baked glyph lies in its scratch texture.
void findBakedGlyphs(Bakes& bakes) {
  for (auto& [key, bake] : bakes) {
    bake.glyphs.assign(bake.characters.size(), BakedGlyph{});
    if (bake.font == nullptr) continue;
    const ImFontAtlas& scratch = *bake.font->ContainerAtlas;
    for (std::size_t i = 0; i < bake.characters.size(); ++i) {
      const ImFontGlyph* glyph = bake.font->FindGlyphNoFallback(bake.characters[i]);
      if (glyph == nullptr) continue;
      BakedGlyph& baked = bake.glyphs[i];
      baked.glyph = glyph;
      if (!glyph->Visible) continue;
      baked.x0 = roundToInt(glyph->U0 * static_cast<float>(scratch.TexWidth));
      baked.y0 = roundToInt(glyph->V0 * static_cast<float>(scratch.TexHeight));
      baked.w = roundToInt(glyph->U1 * static_cast<float>(scratch.TexWidth)) - baked.x0;
      baked.h = roundToInt(glyph->V1 * static_cast<float>(scratch.TexHeight)) - baked.y0;
    }
  }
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

AtlasShelves::AtlasShelves(const ImFontAtlas& atlas, int maxHeight)
    : width_(atlas.TexWidth), maxHeight_(maxHeight), shelfY_(atlas.TexHeight) {}

void AtlasShelves::reserve(ImFontAtlas& atlas, int rows) {
  if (atlas.TexPixelsAlpha8 == nullptr || rows <= 0 || atlas.TexHeight >= maxHeight_) return;
  growTo(atlas, std::min(maxHeight_, atlas.TexHeight + rows));
}

std::optional<ImVec2> AtlasShelves::place(int w, int h) {
  if (w > width_ || h > maxHeight_) return std::nullopt;
  if (x_ + w > width_) {
    shelfY_ += shelfHeight_;
    shelfHeight_ = 0;
    x_ = 0;
  }
  if (shelfY_ + std::max(shelfHeight_, h) > maxHeight_) return std::nullopt;
  const ImVec2 spot(static_cast<float>(x_), static_cast<float>(shelfY_));
  x_ += w;
  shelfHeight_ = std::max(shelfHeight_, h);
  return spot;
}

void AtlasShelves::grow(ImFontAtlas& atlas, TextureChange& change) const {
  const int bottom = shelfY_ + shelfHeight_;
  if (bottom <= atlas.TexHeight) return;
  const int height = std::max(bottom, atlas.TexHeight + std::max(kMinGrowth, atlas.TexHeight / 4));
  growTo(atlas, std::min(maxHeight_, height));
  change.whole = true;
}

namespace {

struct Placing {
  BakedGlyph* baked;
  ImWchar character;
  const ImFontAtlas* scratch;
};

// Places the glyphs of the first `count` characters (in the order asked),
// tallest first so the shelves waste little; false when one finds no room.
bool placeFirst(AtlasShelves& shelves, const std::vector<Placing>& order, const std::vector<int>& rank, int count) {
  for (const Placing& placing : order) {
    BakedGlyph& baked = *placing.baked;
    if (rank[placing.character] >= count || baked.w <= 0 || baked.h <= 0) continue;
    const std::optional<ImVec2> spot = shelves.place(baked.w + 2 * kBorder, baked.h + 2 * kBorder);
    if (!spot) return false;
    baked.spot = ImVec2(spot->x + kBorder, spot->y + kBorder);
  }
  return true;
}

// Finds room for the glyphs of as many of the characters (in the order
// asked) as fit, each at every size asked: a character that would find
// room at some sizes only is left out at all of them, after the ones
// that fit. Returns how many characters got room.
int planPlaces(AtlasShelves& shelves, std::vector<Placing>& order, const std::vector<int>& rank, int characters) {
  std::stable_sort(order.begin(), order.end(),
                   [](const Placing& a, const Placing& b) { return a.baked->h > b.baked->h; });
  AtlasShelves all = shelves;
  if (placeFirst(all, order, rank, characters)) {
    shelves = all;
    return characters;
  }
  // The most characters that fit, halving: fewer characters need no more room
  // than more as a rule; the count kept is one that was seen to fit.
  int fits = 0;
  int fails = characters;
  while (fails - fits > 1) {
    const int middle = fits + (fails - fits) / 2;
    AtlasShelves trial = shelves;
    (placeFirst(trial, order, rank, middle) ? fits : fails) = middle;
  }
  (void)placeFirst(shelves, order, rank, fits);
  return fits;
}

// Copies each baked glyph's texels into the atlas once, where planPlaces
// found room; the glyphs of characters left out stay unplaced. characters:
// those asked, in the order asked.
void placeBakedGlyphs(ImFontAtlas& atlas, AtlasShelves& shelves, Bakes& bakes, const std::vector<ImWchar>& characters,
                      TextureChange& change) {
  std::vector<int> rank(std::size_t{IM_UNICODE_CODEPOINT_MAX} + 1, 0);
  for (std::size_t i = 0; i < characters.size(); ++i) rank[characters[i]] = static_cast<int>(i);
  std::vector<Placing> order;
  for (auto& [key, bake] : bakes) {
    for (std::size_t i = 0; i < bake.glyphs.size(); ++i) {
      if (bake.glyphs[i].glyph == nullptr) continue;
      order.push_back({&bake.glyphs[i], bake.characters[i], bake.font->ContainerAtlas});
    }
  }
  const int placed = planPlaces(shelves, order, rank, static_cast<int>(characters.size()));
  shelves.grow(atlas, change);
  for (const Placing& placing : order) {
    BakedGlyph& baked = *placing.baked;
    if (rank[placing.character] >= placed) continue;
    baked.placed = true;
    if (baked.w <= 0 || baked.h <= 0) continue;  // nothing to draw (a space)
    const ImFontAtlas& scratch = *placing.scratch;
    const int toX = static_cast<int>(baked.spot.x);
    const int toY = static_cast<int>(baked.spot.y);
    for (int row = 0; row < baked.h; ++row) {
      std::memcpy(atlas.TexPixelsAlpha8 + static_cast<std::size_t>(toY + row) * atlas.TexWidth + toX,
                  scratch.TexPixelsAlpha8 + static_cast<std::size_t>(baked.y0 + row) * scratch.TexWidth + baked.x0,
                  static_cast<std::size_t>(baked.w));
    }
    change.add({toY - kBorder, baked.h + 2 * kBorder, false});
  }
}

// Adds a placed glyph to a font, with the texture's final size. The scratch
// font places glyphs below its own ascent; this one below the font's, and
// at its size.
void addToFont(ImFont& font, ImWchar c, const BakedGlyph& baked, const ImFont& scratchFont, const ImFontAtlas& atlas) {
  // The lookup tables' tab glyph is kept last; it is made again with them.
  if (!font.Glyphs.empty() && font.Glyphs.back().Codepoint == '\t') font.Glyphs.pop_back();
  const ImFontGlyph& g = *baked.glyph;
  const float k = font.FontSize / scratchFont.FontSize;
  const float fromBaseline = std::floor(scratchFont.Ascent + 0.5f);
  const float toBaseline = std::floor(font.Ascent + 0.5f);
  const float y0 = (g.Y0 - fromBaseline) * k + toBaseline;
  const float y1 = (g.Y1 - fromBaseline) * k + toBaseline;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  if (baked.w > 0 && baked.h > 0) {
    const float width = static_cast<float>(atlas.TexWidth);
    const float height = static_cast<float>(atlas.TexHeight);
    u0 = baked.spot.x / width;
    v0 = baked.spot.y / height;
    u1 = (baked.spot.x + static_cast<float>(baked.w)) / width;
    v1 = (baked.spot.y + static_cast<float>(baked.h)) / height;
  }
  const ImFontConfig plain;  // no clamping, snapping or spacing: the scratch bake applied its own
  font.AddGlyph(&plain, c, g.X0 * k, y0, g.X1 * k, y1, u0, v0, u1, v1, g.AdvanceX * k);
}

// Each request whose glyph was placed joins its font (unless the font has
// the character already); every font that took one has its lookup tables
// made again.
void addToFonts(const ImFontAtlas& atlas, std::span<const GlyphRequest> requests, const Bakes& bakes) {
  std::vector<ImFont*> touched;
  for (const GlyphRequest& request : requests) {
    const KeyBake& bake = bakes.at(keyOf(request.source));
    const BakedGlyph* baked = bake.glyphOf(request.character);
    if (baked == nullptr || !baked->placed) continue;
    ImFont& font = *request.font;
    if (font.FindGlyphNoFallback(request.character) != nullptr) continue;
    addToFont(font, request.character, *baked, *bake.font, atlas);
    if (std::find(touched.begin(), touched.end(), &font) == touched.end()) touched.push_back(&font);
  }
  for (ImFont* font : touched) {
    // The replacement mark stands in for missing characters once a font has it.
    font->FallbackChar = static_cast<ImWchar>(IM_UNICODE_CODEPOINT_INVALID);
    font->BuildLookupTable();
  }
}

}  // namespace

TextureChange graftGlyphs(ImFontAtlas& atlas, AtlasShelves& shelves, std::span<const GlyphRequest> requests) {
  TextureChange change;
  if (requests.empty() || atlas.TexPixelsAlpha8 == nullptr || atlas.TexWidth <= 0) return change;
  Bakes bakes = groupByBake(requests);
  const std::vector<std::unique_ptr<ImFontAtlas>> scratches = bakeAll(bakes);
  findBakedGlyphs(bakes);
  placeBakedGlyphs(atlas, shelves, bakes, charactersOf(requests), change);
  // The glyphs join their fonts with the texture's final size.
  addToFonts(atlas, requests, bakes);
  dropRgbaCopy(atlas);
  return change;
}

void dropRgbaCopy(ImFontAtlas& atlas) {
  if (atlas.TexPixelsRGBA32 == nullptr) return;
  IM_FREE(atlas.TexPixelsRGBA32);
  atlas.TexPixelsRGBA32 = nullptr;
}

}  // namespace zorvane::ui
