#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

#include <windows.h>

#include "app/src/ui/fonts/font_fallback_port.h"

namespace zorvane::ui {
namespace {

// The fonts Windows ships (10 and 11, every language's edition) for the
// scripts the window's own faces lack, best first; a file missing on an
// older or trimmed system is passed over by the font code above.
struct ScriptFonts {
  char32_t first;
  char32_t last;
  const char* files[5];
};

constexpr ScriptFonts kScripts[] = {
    {0x0530, 0x058F, {"segoeui.ttf", "sylfaen.ttf"}},                        // Armenian
    {0x0590, 0x05FF, {"segoeui.ttf", "arial.ttf", "david.ttf"}},              // Hebrew
    {0x0600, 0x08FF, {"segoeui.ttf", "tahoma.ttf", "arial.ttf"}},             // Arabic, Syriac, Thaana
    {0x0900, 0x0DFF, {"Nirmala.ttf", "mangal.ttf"}},                          // Indic scripts, Sinhala
    {0x0E00, 0x0EFF, {"LeelawUI.ttf", "leelawad.ttf", "tahoma.ttf"}},         // Thai, Lao
    {0x0F00, 0x0FFF, {"himalaya.ttf"}},                                       // Tibetan
    {0x1000, 0x109F, {"mmrtext.ttf"}},                                        // Myanmar
    {0x10A0, 0x10FF, {"segoeui.ttf", "sylfaen.ttf"}},                        // Georgian
    {0x1100, 0x11FF, {"malgun.ttf", "gulim.ttc"}},                            // Hangul Jamo
    {0x1200, 0x139F, {"ebrima.ttf"}},                                         // Ethiopic
    {0x13A0, 0x13FF, {"gadugi.ttf"}},                                         // Cherokee
    {0x1780, 0x17FF, {"LeelawUI.ttf", "KhmerUI.ttf"}},                        // Khmer
    {0x1800, 0x18AF, {"monbaiti.ttf"}},                                       // Mongolian
    {0x2000, 0x2BFF, {"segoeui.ttf", "seguisym.ttf", "arial.ttf"}},           // punctuation, symbols, arrows
    {0x2E80, 0x2FDF, {"msyh.ttc", "YuGothM.ttc", "msgothic.ttc", "simsun.ttc"}},  // CJK radicals
    {0x3000, 0x303F, {"msyh.ttc", "YuGothM.ttc", "meiryo.ttc", "msgothic.ttc", "malgun.ttf"}},  // CJK punctuation
    {0x3040, 0x30FF, {"YuGothM.ttc", "meiryo.ttc", "msgothic.ttc", "msyh.ttc"}},  // Hiragana, Katakana
    {0x3100, 0x312F, {"msjh.ttc", "msyh.ttc"}},                               // Bopomofo
    {0x3130, 0x318F, {"malgun.ttf", "gulim.ttc"}},                            // Hangul compatibility
    {0x3190, 0x33FF, {"msyh.ttc", "YuGothM.ttc", "msgothic.ttc", "malgun.ttf"}},
    {0x3400, 0x4DBF, {"msyh.ttc", "simsun.ttc", "msjh.ttc", "mingliub.ttc"}},  // CJK extension A
    {0x4E00, 0x9FFF, {"msyh.ttc", "msjh.ttc", "YuGothM.ttc", "meiryo.ttc", "simsun.ttc"}},  // CJK ideographs
    {0xA000, 0xA4CF, {"msyi.ttf"}},                                           // Yi
    {0xAC00, 0xD7FF, {"malgun.ttf", "gulim.ttc"}},                            // Hangul syllables
    {0xF900, 0xFAFF, {"msyh.ttc", "msjh.ttc", "YuGothM.ttc", "malgun.ttf"}},  // CJK compatibility
    {0xFB1D, 0xFB4F, {"segoeui.ttf", "arial.ttf"}},                           // Hebrew presentation forms
    {0xFB50, 0xFDFF, {"segoeui.ttf", "arial.ttf", "tahoma.ttf"}},             // Arabic presentation forms A
    {0xFE30, 0xFE4F, {"msyh.ttc", "msjh.ttc", "YuGothM.ttc"}},                // CJK compatibility forms
    {0xFE70, 0xFEFF, {"segoeui.ttf", "arial.ttf", "tahoma.ttf"}},             // Arabic presentation forms B
    {0xFF00, 0xFFEF, {"msyh.ttc", "YuGothM.ttc", "meiryo.ttc", "malgun.ttf"}},  // half- and full-width forms
};

// Anything else: Segoe UI and its symbol face, then Arial and Tahoma, which
// between them hold most of the remaining alphabets and the replacement mark.
constexpr const char* kDefaultFiles[] = {"segoeui.ttf", "seguisym.ttf", "arial.ttf", "tahoma.ttf"};

std::string fontsFolder() {
  wchar_t windows[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return "C:\\Windows\\Fonts\\";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, windows, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return "C:\\Windows\\Fonts\\";
  std::string folder(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, windows, static_cast<int>(length), folder.data(), bytes, nullptr, nullptr);
  return folder + "\\Fonts\\";
}

class WinFontFallbackPort final : public IFontFallbackPort {
 public:
  WinFontFallbackPort() : folder_(fontsFolder()) {}

  std::vector<FontFile> fontsFor(char32_t character) override {
    std::vector<FontFile> out;
    const auto add = [&](const char* file) {
      if (file == nullptr) return;
      FontFile candidate{folder_ + file, 0};
      for (const FontFile& f : out) {
        if (f == candidate) return;
      }
      out.push_back(std::move(candidate));
    };
    for (const ScriptFonts& script : kScripts) {
      if (character < script.first || character > script.last) continue;
      for (const char* file : script.files) add(file);
    }
    for (const char* file : kDefaultFiles) add(file);
    return out;
  }

 private:
  std::string folder_;
};

}  // namespace

std::unique_ptr<IFontFallbackPort> makeFontFallbackPort() { return std::make_unique<WinFontFallbackPort>(); }

}  // namespace zorvane::ui
