#include "app/src/ui/fonts/fonts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "app/src/ui/fonts/atlas_graft.h"
#include "app/src/ui/fonts/embedded_fonts.h"
#include "app/src/ui/fonts/font_fallback_port.h"
#include "app/src/ui/system/ui_system_port.h"
#include "imgui_internal.h"

namespace zorvane::ui {

namespace {

// Every size at which the pages, the widget kit and the root frame draw text
// with each face, in unscaled pixels.
constexpr float kRegularSizes[] = {10, 11, 11.5f, 12, 12.5f, 13, 14};
constexpr float kSemiboldSizes[] = {11, 12, 12.5f, 13, 14};
constexpr float kBoldSizes[] = {10.5f, 11, 12.5f, 13, 13.5f, 14, 15, 18, 20, 25};
constexpr float kMonoSizes[] = {11, 11.5f, 12, 12.5f, 22, 28};

// The sizes at which glyphs from the system's fonts (CJK, Arabic, ...) are
// baked, for all four faces: a font of another size takes them from the
// nearest size at or above its own, drawn a little smaller. Baking each
// at every size of every face would cost five times the texture memory
// for every such character (their glyphs are large and many).
constexpr float kFallbackSizes[] = {11, 12.5f, 14, 18, 22, 28};

constexpr float kBaseSize = 14.0f;
constexpr float kMonoBaseSize = 12.5f;

// Above this many physical pixels the glyphs are large enough that 2 x 1
// oversampling looks the same as 3 x 2, at a third of the atlas space.
constexpr float kFullOversampleLimit = 16.0f;

// Wide enough for the faces' Latin glyphs in a few hundred rows at 144 dpi;
// the characters added later go into rows below them.
constexpr int kAtlasWidth = 2048;

// Free rows added below a bake's glyphs, as a share of their height: room
// for the characters names bring later (a few hundred CJK characters at
// 144 dpi), so that the texture rarely has to grow, which copies it.
constexpr int kReservePercent = 50;

// The highest character Dear ImGui's 16-bit characters hold.
constexpr unsigned kLastCharacter = 0xFFFF;

using SizedFonts = std::vector<std::pair<float, ImFont*>>;

struct FontTables {
  Fonts fonts;
  std::array<SizedFonts, 4> sized;
};

FontTables& tables() {
  static FontTables instance;
  return instance;
}

// The characters the process's texts have used beyond the base ranges, and
// the system's font files that give those the embedded faces lack. It only
// grows (until forgetCharactersInUse): every atlas baked afterwards, at any
// scale, holds them.
struct GlyphBook {
  std::vector<bool> looked = std::vector<bool>(kLastCharacter + 1, false);  // known or waiting
  std::vector<ImWchar> waiting;
  std::set<ImWchar> extra;                             // drawable, beyond the base ranges
  std::map<ImWchar, FontFile> systemFiles;            // the characters taken from the system's files
  std::unique_ptr<IFontFallbackPort> port;             // made when first needed

  GlyphBook() {
    for (unsigned c = 0; c <= 0xFF; ++c) looked[c] = true;
    // The base ranges' marks beyond Latin-1: Inter lacks the replacement
    // character, which a system font then gives.
    for (const ImWchar* range = glyphRanges(); range[0] != 0; range += 2) {
      for (unsigned c = range[0]; c <= range[1]; ++c) {
        if (!looked[c]) {
          looked[c] = true;
          waiting.push_back(static_cast<ImWchar>(c));
        }
      }
    }
  }
};

GlyphBook& book() {
  static GlyphBook instance;
  return instance;
}

bool inBaseRanges(ImWchar c) {
  for (const ImWchar* range = glyphRanges(); range[0] != 0; range += 2) {
    if (c >= range[0] && c <= range[1]) return true;
  }
  return false;
}

// Finds a face for every waiting character: the embedded one (primary) or
// the first font the system names that has it. Returns the characters
// found, which the atlas lacks.
std::vector<ImWchar> resolveWaiting(std::span<const unsigned char> primary) {
  GlyphBook& b = book();
  std::vector<ImWchar> found;
  if (b.waiting.empty()) return found;
  const bool embedded = !primary.empty() && looksLikeFontData(primary);
  for (const ImWchar c : b.waiting) {
    if (embedded && fontHasGlyph(primary, 0, c)) {
      if (!inBaseRanges(c) && b.extra.insert(c).second) found.push_back(c);
      continue;
    }
    if (!b.port) b.port = makeFontFallbackPort();
    for (const FontFile& file : b.port->fontsFor(c)) {
      const std::vector<unsigned char>* bytes = fontFileBytes(file.path, file.index);
      if (bytes == nullptr || !fontHasGlyph(*bytes, file.index, c)) continue;
      b.systemFiles[c] = file;
      found.push_back(c);
      if (!inBaseRanges(c)) b.extra.insert(c);
      break;
    }
  }
  b.waiting.clear();
  return found;
}

// Glyph ranges (pairs, 0-terminated) of a set of characters.
std::vector<ImWchar> rangesOf(const std::set<ImWchar>& characters, const ImWchar* base) {
  ImFontGlyphRangesBuilder builder;
  if (base != nullptr) builder.AddRanges(base);
  for (const ImWchar c : characters) builder.AddChar(c);
  ImVector<ImWchar> built;
  builder.BuildRanges(&built);
  return std::vector<ImWchar>(built.begin(), built.end());
}

// One font of the atlas, its size in unscaled pixels, and the font data
// it was baked from, best first (a character comes from the first that
// has it; the system's files come after all of them).
struct FontChain {
  ImFont* font = nullptr;
  float size = 0;
  std::vector<GlyphSource> sources;
};

// What the atlas was last baked from, and the glyph ranges its configs
// point into: Dear ImGui reads them whenever the atlas is built, so they
// live until the next bake has cleared the atlas. Characters that arrive
// later are grafted into the atlas as it is (atlas_graft.h), into the
// shelves below what the bake packed.
struct Bake {
  ImFontAtlas* atlas = nullptr;
  FontSources sources;
  float scale = 1.0f;
  int maxTexture = kAssumedMaxTextureSize;  // the texture's largest side
  std::vector<ImWchar> ranges;  // the base ranges, and the extra characters when they fit
  std::vector<FontChain> chains;
  AtlasShelves shelves;
};

std::unique_ptr<Bake>& lastBake() {
  static std::unique_ptr<Bake> instance;
  return instance;
}

int& maxTextureSize() {
  static int instance = kAssumedMaxTextureSize;
  return instance;
}

std::unique_ptr<Bake> planBake(ImFontAtlas& atlas, const FontSources& sources, float scale,
                               const std::set<ImWchar>& extra) {
  auto bake = std::make_unique<Bake>();
  bake->atlas = &atlas;
  bake->sources = sources;
  bake->scale = scale;
  bake->maxTexture = maxTextureSize();
  bake->ranges = rangesOf(extra, glyphRanges());
  return bake;
}

std::span<const float> sizesOf(FontFace face) {
  switch (face) {
    case FontFace::Regular: return kRegularSizes;
    case FontFace::Semibold: return kSemiboldSizes;
    case FontFace::Bold: return kBoldSizes;
    case FontFace::Mono: return kMonoSizes;
  }
  return {};
}

std::size_t index(FontFace face) { return static_cast<std::size_t>(face); }

ImFontConfig faceConfig(float rasterizerMultiply, float physicalSize) {
  ImFontConfig cfg;
  cfg.OversampleH = physicalSize <= kFullOversampleLimit ? 3 : 2;
  cfg.OversampleV = physicalSize <= kFullOversampleLimit ? 2 : 1;
  cfg.PixelSnapH = false;
  cfg.RasterizerMultiply = rasterizerMultiply;
  return cfg;
}

void nameConfig(ImFontConfig& cfg, const char* face, float size) {
  std::snprintf(cfg.Name, sizeof(cfg.Name), "%s, %.1fpx", face, static_cast<double>(size));
}

const char* fileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// Adds font data the program keeps as a new font; null when the data was
// refused.
ImFont* addFont(ImFontAtlas& atlas, std::span<const unsigned char> data, int fontNo, const char* name,
                float rasterizerMultiply, float physicalSize, const ImWchar* ranges) {
  ImFontConfig cfg = faceConfig(rasterizerMultiply, physicalSize);
  cfg.FontNo = fontNo;
  nameConfig(cfg, name, physicalSize);
  return addKeptFontData(atlas, data, physicalSize, cfg, ranges);
}

// The settings with which other font data is merged into a font: scripts
// of thousands of characters take much room, so less oversampling for
// them keeps the atlas small, and their strokes stay sharp.
ImFontConfig mergeConfig(float physicalSize) {
  ImFontConfig cfg = faceConfig(1.0f, physicalSize);
  cfg.OversampleH = physicalSize <= kFullOversampleLimit ? 2 : 1;
  cfg.OversampleV = 1;
  return cfg;
}

// Merges glyphs of other font data into the font added last: only those of
// the ranges that no source before it gave.
void mergeInto(ImFontAtlas& atlas, std::span<const unsigned char> data, int fontNo, float physicalSize,
               const ImWchar* ranges) {
  ImFontConfig cfg = mergeConfig(physicalSize);
  cfg.MergeMode = true;
  cfg.FontNo = fontNo;
  (void)addKeptFontData(atlas, data, physicalSize, cfg, ranges);
}

struct Face {
  FontFace face;
  std::span<const unsigned char> data;
  const char* name;
  float rasterizerMultiply;
};

// One pass over the atlas; false when the atlas could not be built, with
// nothing of the pass kept. Without the system's files, the monospace face
// is not used. The fonts' chains tell where characters added later come
// from.
bool fillAtlas(ImFontAtlas& atlas, const FontSources& sources, const Bake& bake, bool useEmbedded,
               bool useSystemFiles, FontTables& out, std::vector<FontChain>& chains) {
  atlas.Clear();
  out = FontTables{};
  chains.clear();
  atlas.TexDesiredWidth = std::min(kAtlasWidth, bake.maxTexture);
  // The texture is as tall as its glyphs: the rows a power of two would add
  // would stay empty, as characters added later get rows of their own.
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  const float scale = bake.scale;

  const Face faces[] = {
      {FontFace::Regular, sources.medium, "Inter Medium", 1.12f},
      {FontFace::Semibold, sources.semibold, "Inter SemiBold", 1.10f},
      {FontFace::Bold, sources.bold, "Inter Bold", 1.08f},
  };
  if (useEmbedded) {
    for (const Face& f : faces) {
      if (f.data.empty() || !looksLikeFontData(f.data)) continue;
      SizedFonts& sized = out.sized[index(f.face)];
      for (const float size : sizesOf(f.face)) {
        if (ImFont* font = addFont(atlas, f.data, 0, f.name, f.rasterizerMultiply, size * scale, bake.ranges.data())) {
          sized.emplace_back(size, font);
          chains.push_back({font, size, {{f.data, 0, size * scale, faceConfig(f.rasterizerMultiply, size * scale)}}});
        }
      }
    }
  }
  if (useSystemFiles) {
    for (const std::string& path : sources.monoPaths) {
      const std::vector<unsigned char>* bytes = fontFileBytes(path);
      if (bytes == nullptr) continue;
      SizedFonts sized;
      const std::size_t firstChain = chains.size();
      for (const float size : kMonoSizes) {
        ImFont* font = addFont(atlas, *bytes, 0, fileName(path), 1.12f, size * scale, bake.ranges.data());
        if (font == nullptr) continue;
        FontChain chain{font, size, {{*bytes, 0, size * scale, faceConfig(1.12f, size * scale)}}};
        // What the monospace file lacks is drawn as the regular face draws it.
        if (useEmbedded && !sources.medium.empty() && looksLikeFontData(sources.medium)) {
          mergeInto(atlas, sources.medium, 0, size * scale, bake.ranges.data());
          chain.sources.push_back({sources.medium, 0, size * scale, mergeConfig(size * scale)});
        }
        sized.emplace_back(size, font);
        chains.push_back(std::move(chain));
      }
      if (!sized.empty()) {
        out.sized[index(FontFace::Mono)] = std::move(sized);
        break;
      }
      chains.resize(firstChain);
    }
  }

  auto base = [&](FontFace face, float size) -> ImFont* {
    for (const auto& [s, font] : out.sized[index(face)]) {
      if (s == size) return font;
    }
    return nullptr;
  };
  Fonts& f = out.fonts;
  f.regular = base(FontFace::Regular, kBaseSize);
  f.semibold = base(FontFace::Semibold, kBaseSize);
  f.bold = base(FontFace::Bold, kBaseSize);
  f.mono = base(FontFace::Mono, kMonoBaseSize);

  if (f.regular == nullptr) {
    ImFontConfig cfg;
    cfg.SizePixels = 13.0f * scale;
    f.regular = atlas.AddFontDefault(&cfg);
    out.sized[index(FontFace::Regular)] = {{kBaseSize, f.regular}};
    chains.push_back({f.regular, 13.0f, {}});
  }
  if (f.semibold == nullptr) {
    f.semibold = f.regular;
    out.sized[index(FontFace::Semibold)] = out.sized[index(FontFace::Regular)];
  }
  if (f.bold == nullptr) {
    f.bold = f.semibold;
    out.sized[index(FontFace::Bold)] = out.sized[index(FontFace::Semibold)];
  }
  if (f.mono == nullptr) {
    f.mono = f.regular;
    out.sized[index(FontFace::Mono)] = out.sized[index(FontFace::Regular)];
  }
  return atlas.Build();
}

// Fills the atlas from the bake's sources. A face that passes the
// structural check may still be refused by the rasteriser; then the pass is
// repeated without the system's files, and at last with the library's own
// font alone.
void bakeFaces(ImFontAtlas& atlas, Bake& bake, FontTables& out) {
  if (!fillAtlas(atlas, bake.sources, bake, true, true, out, bake.chains) &&
      !fillAtlas(atlas, bake.sources, bake, true, false, out, bake.chains)) {
    (void)fillAtlas(atlas, bake.sources, bake, false, false, out, bake.chains);
  }
}

// Whether font data has a character, asked once per data and character.
class GlyphPresence {
 public:
  bool has(const GlyphSource& source, ImWchar c) {
    const auto [at, added] = known_.try_emplace({source.bytes.data(), source.index, c}, false);
    if (added) at->second = fontHasGlyph(source.bytes, source.index, c);
    return at->second;
  }

 private:
  std::map<std::tuple<const unsigned char*, int, ImWchar>, bool> known_;
};

// The nearest size of kFallbackSizes at or above size (unscaled pixels).
float fallbackSize(float size) {
  for (const float s : kFallbackSizes) {
    if (s >= size) return s;
  }
  return size;
}

// Grafts the characters into every font of the bake that lacks them: each
// from the first of the font's own data that has it, else from the
// system's file that gives it, at the fallback sizes. The system's files
// are tried even when the bake left them out: the graft drops data the
// rasteriser refuses.
TextureChange graftCharacters(Bake& bake, std::span<const ImWchar> characters) {
  const GlyphBook& b = book();
  GlyphPresence presence;
  std::vector<GlyphRequest> requests;
  for (const ImWchar c : characters) {
    const GlyphSource* system = nullptr;
    GlyphSource systemSource;
    if (const auto file = b.systemFiles.find(c); file != b.systemFiles.end()) {
      if (const std::vector<unsigned char>* bytes = fontFileBytes(file->second.path, file->second.index)) {
        systemSource.bytes = *bytes;
        systemSource.index = file->second.index;
        system = &systemSource;
      }
    }
    for (const FontChain& chain : bake.chains) {
      if (chain.font->FindGlyphNoFallback(c) != nullptr) continue;
      const GlyphSource* from = nullptr;
      for (const GlyphSource& source : chain.sources) {
        if (presence.has(source, c)) {
          from = &source;
          break;
        }
      }
      if (from != nullptr) {
        requests.push_back({chain.font, c, *from});
      } else if (system != nullptr) {
        const float size = fallbackSize(chain.size) * bake.scale;
        GlyphSource source = *system;
        source.size = size;
        source.cfg = mergeConfig(size);
        requests.push_back({chain.font, c, source});
      }
    }
  }
  return graftGlyphs(*bake.atlas, bake.shelves, requests);
}

}  // namespace

Fonts& fonts() { return tables().fonts; }

std::span<const float> bakedSizes(FontFace face) { return sizesOf(face); }

void setMaxTextureSize(int texels) {
  maxTextureSize() = texels > 0 ? std::min(texels, kAssumedMaxTextureSize) : kAssumedMaxTextureSize;
}

float bakedScale() { return lastBake() ? lastBake()->scale : 1.0f; }

ImFont* fontAt(FontFace face, float size) {
  const SizedFonts& sized = tables().sized[index(face)];
  ImFont* best = nullptr;
  float bestDistance = 0;
  for (const auto& [s, font] : sized) {
    const float distance = std::fabs(s - size);
    // Ties go to the larger size: text a little larger stays legible.
    if (best == nullptr || distance < bestDistance || (distance == bestDistance && s > size)) {
      best = font;
      bestDistance = distance;
    }
  }
  return best;
}

const ImWchar* glyphRanges() {
  static const ImWchar ranges[] = {
      0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement
      0x2013, 0x2014,  // en dash, em dash
      0x2026, 0x2026,  // horizontal ellipsis
      0xFFFD, 0xFFFD,  // replacement character (drawn for invalid UTF-8)
      0,
  };
  return ranges;
}

FontSources builtinFontSources() {
  FontSources sources;
  sources.medium = {embedded::inter_medium, embedded::inter_medium_size};
  sources.semibold = {embedded::inter_semibold, embedded::inter_semibold_size};
  sources.bold = {embedded::inter_bold, embedded::inter_bold_size};
  sources.monoPaths = makeUiSystemPort()->monoFontPaths();
  return sources;
}

void loadFonts(float contentScale) { loadFontsFrom(builtinFontSources(), contentScale); }

void loadFontsFrom(const FontSources& sources, float contentScale) {
  const float scale = contentScale > 0 ? contentScale : 1.0f;
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas& atlas = *io.Fonts;
  (void)resolveWaiting(sources.medium);
  // The ranges of the bake before stay alive until this one has cleared the
  // atlas that points into them.
  std::unique_ptr<Bake> bake = planBake(atlas, sources, scale, book().extra);
  FontTables result;
  bakeFaces(atlas, *bake, result);
  // The characters from the system's fonts join at their few sizes.
  std::set<ImWchar> grafted;
  for (const auto& [c, file] : book().systemFiles) grafted.insert(c);
  if (atlas.TexHeight > bake->maxTexture && !book().extra.empty()) {
    // The characters in use make the texture taller than the renderer
    // takes: the faces are baked without them, and they join as characters
    // that arrive later do, each at every size while there is room.
    const std::unique_ptr<Bake> tooTall = std::move(bake);
    bake = planBake(atlas, sources, scale, {});
    bakeFaces(atlas, *bake, result);
    grafted.insert(book().extra.begin(), book().extra.end());
  }
  bake->shelves = AtlasShelves(atlas, bake->maxTexture);
  bake->shelves.reserve(atlas, atlas.TexHeight * kReservePercent / 100);
  (void)graftCharacters(*bake, std::vector<ImWchar>(grafted.begin(), grafted.end()));
  lastBake() = std::move(bake);
  tables() = std::move(result);
  io.FontDefault = tables().fonts.regular;
}

void noteText(std::string_view utf8) {
  const char* s = utf8.data();
  const char* end = s + utf8.size();
  while (s < end && static_cast<unsigned char>(*s) < 0x80) ++s;
  if (s == end) return;
  GlyphBook& b = book();
  while (s < end) {
    unsigned int c = static_cast<unsigned char>(*s);
    if (c < 0x80) {
      ++s;
      continue;
    }
    // Decoded as Dear ImGui decodes it when drawing.
    const int length = ImTextCharFromUtf8(&c, s, end);
    if (length <= 0) break;
    s += length;
    if (c > kLastCharacter || b.looked[c]) continue;
    b.looked[c] = true;
    b.waiting.push_back(static_cast<ImWchar>(c));
  }
}

void forgetCharactersInUse() {
  GlyphBook& b = book();
  const bool held = !b.extra.empty();
  // The system's fonts have not changed: the port that lists them stays.
  std::unique_ptr<IFontFallbackPort> port = std::move(b.port);
  b = GlyphBook{};
  b.port = std::move(port);
  if (!held) return;
  tables() = FontTables{};
  // The atlas still points into the bake's ranges, which live until the
  // next bake has cleared it; no character joins these faces any more.
  if (lastBake()) lastBake()->atlas = nullptr;
}

TextureChange refreshGlyphs() {
  if (ImGui::GetCurrentContext() == nullptr) return {};
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // A frame is open: its draw lists point into the atlas as it is.
  if (atlas == nullptr || atlas->Locked) return {};
  if (book().waiting.empty()) return {};
  // Fonts baked into another atlas since: this one is baked afresh, with
  // every character, when it is next loaded.
  Bake* last = lastBake().get();
  if (last == nullptr || last->atlas != atlas) return {};
  const std::vector<ImWchar> found = resolveWaiting(last->sources.medium);
  if (found.empty()) return {};
  // Only the new characters are baked, into the atlas as it is: a pass
  // costs what they cost, however many the atlas holds.
  return graftCharacters(*last, found);
}

ImFont* loadMonoFont(ImGuiIO& io, const char* const* paths, float size) {
  if (paths == nullptr) return nullptr;
  for (const char* const* path = paths; *path != nullptr; ++path) {
    const std::vector<unsigned char>* bytes = fontFileBytes(*path);
    if (bytes == nullptr) continue;
    if (ImFont* font = addFont(*io.Fonts, *bytes, 0, fileName(*path), 1.12f, size, glyphRanges())) return font;
  }
  return nullptr;
}

}  // namespace zorvane::ui
