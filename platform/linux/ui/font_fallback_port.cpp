#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include <fontconfig/fontconfig.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "app/src/ui/fonts/font_fallback_port.h"

namespace zorvane::ui {
namespace {

// The fonts fontconfig would draw the character with, for the sans-serif
// face the window uses, in its order of preference; only those whose
// character set holds the character (fontconfig's sorted list goes on with
// fonts that do not).
//
// Each question has fontconfig sort every installed font (the more fonts,
// the longer: milliseconds on a desktop with thousands), and a page of CJK
// or Arabic names brings hundreds of new characters in one frame. Two
// characters' questions differ only in which fonts hold the character
// (fontconfig scores a font by whether it holds it, then as for any other
// character), so the answer is asked once for each such set of fonts and
// kept: the fonts of the configuration loaded here do not change while it
// lives.
class FontconfigFallbackPort final : public IFontFallbackPort {
 public:
  // Fewer are never needed: the first that the font code can read is taken.
  static constexpr int kMaxCandidates = 4;

  FontconfigFallbackPort() : config_(FcInitLoadConfigAndFonts()) {}
  ~FontconfigFallbackPort() override {
    if (config_ != nullptr) FcConfigDestroy(config_);
  }
  FontconfigFallbackPort(const FontconfigFallbackPort&) = delete;
  FontconfigFallbackPort& operator=(const FontconfigFallbackPort&) = delete;

  std::vector<FontFile> fontsFor(char32_t character) override {
    if (config_ == nullptr) return {};
    std::vector<bool> holders = holdersOf(character);
    if (const auto known = answers_.find(holders); known != answers_.end()) return known->second;
    std::optional<std::vector<FontFile>> sorted = sortedFor(character);
    if (!sorted) return {};
    return answers_.emplace(std::move(holders), std::move(*sorted)).first->second;
  }

 private:
  // Which of the configuration's fonts hold the character, in the order of
  // its font sets.
  std::vector<bool> holdersOf(char32_t character) const {
    std::vector<bool> holders;
    for (const FcSetName name : {FcSetSystem, FcSetApplication}) {
      const FcFontSet* set = FcConfigGetFonts(config_, name);
      if (set == nullptr) continue;
      for (int i = 0; i < set->nfont; ++i) {
        FcCharSet* has = nullptr;
        holders.push_back(FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) == FcResultMatch &&
                          FcCharSetHasChar(has, static_cast<FcChar32>(character)) != FcFalse);
      }
    }
    return holders;
  }

  // Nothing when fontconfig could not even be asked (out of memory): that
  // is not kept as its answer.
  std::optional<std::vector<FontFile>> sortedFor(char32_t character) const {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    if (pattern == nullptr || wanted == nullptr) {
      if (pattern != nullptr) FcPatternDestroy(pattern);
      if (wanted != nullptr) FcCharSetDestroy(wanted);
      return std::nullopt;
    }
    std::vector<FontFile> out;
    FcCharSetAddChar(wanted, static_cast<FcChar32>(character));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(config_, pattern, FcFalse, nullptr, &result);
    if (sorted != nullptr) {
      for (int i = 0; i < sorted->nfont && static_cast<int>(out.size()) < kMaxCandidates; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* has = nullptr;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch ||
            FcCharSetHasChar(has, static_cast<FcChar32>(character)) == FcFalse) {
          continue;
        }
        FcChar8* file = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
        int index = 0;
        if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        FontFile candidate{reinterpret_cast<const char*>(file), index};
        bool listed = false;
        for (const FontFile& f : out) listed = listed || f == candidate;
        if (!listed) out.push_back(std::move(candidate));
      }
      FcFontSetDestroy(sorted);
    }
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return out;
  }

  FcConfig* config_;
  std::map<std::vector<bool>, std::vector<FontFile>> answers_;
};

}  // namespace

std::unique_ptr<IFontFallbackPort> makeFontFallbackPort() { return std::make_unique<FontconfigFallbackPort>(); }

}  // namespace zorvane::ui
