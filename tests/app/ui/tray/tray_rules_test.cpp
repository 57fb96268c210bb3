/*
 * Checks the platform-free rules behind the tray icon, all plain functions of their inputs, so no
 * window or shell is needed. An agent snapshot gives a status line, and UTF-8 text becomes UTF-16.
 * The tooltip and the menu both take a UTF-8 status; the tooltip is cut to 127 UTF-16 units while
 * the menu keeps it whole. Window messages and menu command ids map to tray actions.
 */
#include "app/src/ui/tray/tray_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvane::ui {
namespace {

// Builds a peer with only the fields trayStatusText reads; paired defaults to true.
core::PeerStatus peer(const std::string& id, const std::string& name, core::PeerState state, bool paired = true) {
  core::PeerStatus p;
  p.peerId = id;
  p.name = name;
  p.state = state;
  p.paired = paired;
  return p;
}

// Each id is 32 characters long, and the status shows the first 8 when the focus peer has no name.
const std::string kIdA = "0123456789abcdef0123456789abcdef";
const std::string kIdB = "fedcba9876543210fedcba9876543210";
const std::string kIdC = "aaaabbbbccccddddeeeeffff00001111";

TEST(TrayStatusText, NamesTheKeyboardOwnerAndCountsOnlinePeers) {
  using S = core::PeerState;
  struct Case {
    const char* name;
    std::string displayName;
    std::string focus;
    std::vector<core::PeerStatus> peers;
    std::string want;
  };
  // Only Online peers count, paired or not, and a count of 1 takes the singular. This computer's
  // name loses a trailing .local only when something comes before it. A focus peer's name is shown
  // as given. A focus id with no named peer falls back to its first 8 characters.
  const Case cases[] = {
      {"no peers", "Desk", "", {}, "Keyboard on Desk \u00B7 0 computers connected"},
      {"one online", "Desk", "", {peer(kIdA, "Laptop", S::Online)}, "Keyboard on Desk \u00B7 1 computer connected"},
      {"two online, one offline, one connecting",
       "Desk",
       "",
       {peer(kIdA, "A", S::Online), peer(kIdB, "B", S::Offline), peer(kIdC, "C", S::Online),
        peer("dddd", "D", S::Connecting)},
       "Keyboard on Desk \u00B7 2 computers connected"},
      {"an unpaired online peer counts too", "Desk", "", {peer(kIdA, "A", S::Online, false)},
       "Keyboard on Desk \u00B7 1 computer connected"},
      {"pairing does not count", "Desk", "", {peer(kIdA, "A", S::Pairing)},
       "Keyboard on Desk \u00B7 0 computers connected"},
      {".local stripped from this computer", "desk.local", "", {}, "Keyboard on desk \u00B7 0 computers connected"},
      {"exactly .local stays", ".local", "", {}, "Keyboard on .local \u00B7 0 computers connected"},
      {"x.local loses only the suffix", "x.local", "", {}, "Keyboard on x \u00B7 0 computers connected"},
      {"only the trailing .local", "a.local.box", "", {}, "Keyboard on a.local.box \u00B7 0 computers connected"},
      {"focus peer by its name, .local kept", "Desk", kIdA, {peer(kIdA, "mac.local", S::Online)},
       "Keyboard on mac.local \u00B7 1 computer connected"},
      {"focus peer without a name: short id", "Desk", kIdA, {peer(kIdA, "", S::Online)},
       "Keyboard on 01234567 \u00B7 1 computer connected"},
      {"focus peer not listed: short id", "Desk", kIdB, {peer(kIdA, "A", S::Online)},
       "Keyboard on fedcba98 \u00B7 1 computer connected"},
      {"focus picks the matching peer", "Desk", kIdB,
       {peer(kIdA, "A", S::Online), peer(kIdB, "Bee", S::Online)}, "Keyboard on Bee \u00B7 2 computers connected"},
      {"empty display name", "", "", {}, "Keyboard on  \u00B7 0 computers connected"},
  };
  for (const Case& c : cases) {
    core::AgentSnapshot snap;
    snap.displayName = c.displayName;
    // An empty focusPeer means the keyboard is on this computer, so the display name is shown.
    snap.router.focusPeer = c.focus;
    snap.peers = c.peers;
    EXPECT_EQ(trayStatusText(snap), c.want) << c.name;
  }
}

TEST(TrayText, Utf8ToUtf16ReplacesBrokenSequencesAndStopsAtNul) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string want;
  };
  // A four-byte character becomes a surrogate pair. An overlong, surrogate or out-of-range
  // sequence gives one replacement per byte, not one per sequence. An embedded NUL ends the text.
  const Case cases[] = {
      {"empty", "", u""},
      {"ascii", "abc", u"abc"},
      {"two-byte", "\xC3\xA9", u"\u00E9"},
      {"three-byte", "\xE2\x80\x94", u"\u2014"},
      {"four-byte as a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"stops at NUL", std::string("ab\0cd", 5), u"ab"},
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated at the end", "a\xE2\x80", u"a\uFFFD"},
      {"truncated before ascii", "\xE2\x80z", u"\uFFFDz"},
      {"overlong two-byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead", "\xFF", u"\uFFFD"},
      {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8ToUtf16(c.in), c.want) << c.name;
}

TEST(TrayTooltip, PrefixAndCutAt127Units) {
  const std::u16string prefix = u"Zorvane \u2014 ";  // 10 units
  ASSERT_EQ(prefix.size(), 10u);
  // An empty status still gets the prefix.
  EXPECT_EQ(trayTooltip(""), prefix);
  EXPECT_EQ(trayTooltip("Keyboard on Desk"), prefix + u"Keyboard on Desk");

  // Exactly fills the 127 units: kept whole.
  const std::string fits(117, 'x');
  // 10 + 117 is exactly 127 units.
  EXPECT_EQ(trayTooltip(fits), prefix + std::u16string(117, u'x'));
  // One more: cut to 127.
  EXPECT_EQ(trayTooltip(fits + "y"), prefix + std::u16string(117, u'x'));
  // 400 ASCII bytes are cut to the 127-unit cap, prefix included.
  EXPECT_EQ(trayTooltip(std::string(400, 'z')).size(), 127u);

  // Each emoji is a surrogate pair: two units. 116 ascii + a pair = 128 units
  // would cut the pair in half; the half is dropped instead.
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::u16string split = trayTooltip(std::string(116, 'a') + emoji);
  EXPECT_EQ(split, prefix + std::u16string(116, u'a'));
  // 115 ascii + a pair = 127 units: the pair fits whole.
  const std::u16string whole = trayTooltip(std::string(115, 'a') + emoji);
  EXPECT_EQ(whole.size(), 127u);
  // The pair takes units 125 and 126, the last two.
  EXPECT_EQ(whole.substr(125), u"\U0001F600");
  // Only pairs: 58 pairs take 116 units after the prefix (126); the 59th does not fit.
  std::string pairs;
  // Sixty pairs are more than fit, so the cut is what sets the size.
  for (int i = 0; i < 60; ++i) pairs += emoji;
  EXPECT_EQ(trayTooltip(pairs).size(), 126u);
  // Three-byte characters are one unit each.
  std::string dashes;
  for (int i = 0; i < 200; ++i) dashes += "\xE2\x80\x94";
  // Each of the 200 dashes is one unit, and 117 of them fit after the prefix.
  EXPECT_EQ(trayTooltip(dashes), prefix + std::u16string(117, u'\u2014'));
}

TEST(TrayMenu, ItemsFollowStatusAndVisibility) {
  // The order is fixed at six items: the disabled header and status lines, a separator, the
  // toggle, a separator and quit.
  const std::vector<TrayMenuItem> shown = trayMenu("Keyboard on Desk \u00B7 1 computer connected", true);
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[0].kind, TrayMenuKind::Header);
  EXPECT_EQ(shown[0].text, u"Zorvane");
  EXPECT_FALSE(shown[0].enabled);
  EXPECT_EQ(shown[1].kind, TrayMenuKind::Status);
  EXPECT_EQ(shown[1].text, u"Keyboard on Desk \u00B7 1 computer connected");
  EXPECT_FALSE(shown[1].enabled);
  EXPECT_EQ(shown[2].kind, TrayMenuKind::Separator);
  EXPECT_EQ(shown[3].kind, TrayMenuKind::Command);
  EXPECT_EQ(shown[3].id, kTrayCommandToggle);
  // With the window shown the toggle reads Hide, and with it hidden it reads Show.
  EXPECT_EQ(shown[3].text, u"Hide Zorvane");
  EXPECT_TRUE(shown[3].enabled);
  EXPECT_EQ(shown[4].kind, TrayMenuKind::Separator);
  EXPECT_EQ(shown[5].id, kTrayCommandQuit);
  EXPECT_EQ(shown[5].text, u"Quit Zorvane");
  EXPECT_TRUE(shown[5].enabled);

  const std::vector<TrayMenuItem> hidden = trayMenu("", false);
  // An empty status is replaced by a fallback running line.
  EXPECT_EQ(hidden[1].text, u"Zorvane running");
  EXPECT_EQ(hidden[3].text, u"Show Zorvane");

  // The menu shows the whole status, longer than any tooltip.
  const std::string longStatus(300, 'q');
  EXPECT_EQ(trayMenu(longStatus, true)[1].text, std::u16string(300, u'q'));
}

TEST(TrayActions, WindowMessagesAndMenuCommands) {
  // trayMessageAction takes the registered taskbar-created id as a parameter rather than a
  // constant, so the test picks its own.
  constexpr std::uint32_t taskbarCreated = 0xC123;
  struct Case {
    const char* name;
    std::uint32_t message;
    std::uint64_t lParam;
    TrayAction want;
  };
  // Mouse codes are read only from callback messages, and only from lParam's low 16 bits.
  // Button-down, mouse moves and a mouse code sent as the message itself all fall through to
  // Default.
  const Case cases[] = {
      {"show message", kTrayShowMessage, 0, TrayAction::Show},
      {"left button up toggles", kTrayCallbackMessage, kMouseLeftUp, TrayAction::Toggle},
      {"left double click toggles", kTrayCallbackMessage, kMouseLeftDoubleClick, TrayAction::Toggle},
      {"right button up opens the menu", kTrayCallbackMessage, kMouseRightUp, TrayAction::ShowMenu},
      {"context menu opens the menu", kTrayCallbackMessage, kContextMenu, TrayAction::ShowMenu},
      {"mouse in the low part only", kTrayCallbackMessage, (std::uint64_t{7} << 16) | kMouseLeftUp,
       TrayAction::Toggle},
      {"left button down is not handled", kTrayCallbackMessage, 0x0201, TrayAction::Default},
      {"mouse move is not handled", kTrayCallbackMessage, 0x0200, TrayAction::Default},
      // Also when the first add was refused (the shell was not ready yet).
      {"the shell announcing itself adds the icon", taskbarCreated, 0, TrayAction::Readd},
      // The Restart Manager's or taskkill's close: nobody else can close the hidden window.
      {"a close from outside quits", kCloseMessage, 0, TrayAction::Quit},
      {"other message", 0x0005, 0, TrayAction::Default},
      {"a mouse code sent as a plain message", kMouseLeftUp, 0, TrayAction::Default},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trayMessageAction(c.message, c.lParam, taskbarCreated), c.want) << c.name;
  }
  // Without a registered restart message nothing is taken for it.
  EXPECT_EQ(trayMessageAction(0, 0, 0), TrayAction::Default);

  EXPECT_EQ(trayCommandAction(kTrayCommandToggle), TrayAction::Toggle);
  EXPECT_EQ(trayCommandAction(kTrayCommandQuit), TrayAction::Quit);
  // Unknown command ids, 0 included, give None, which is not the Default that unmatched messages
  // fall back to.
  EXPECT_EQ(trayCommandAction(0), TrayAction::None);
  EXPECT_EQ(trayCommandAction(1003), TrayAction::None);
}

}  // namespace
}  // namespace zorvane::ui
