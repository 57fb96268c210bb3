/*
 * Exercises the widget kit through a harness that runs each draw callback as one UI frame, records
 * what was drawn and where, and can move, press and release the mouse between frames. Most tests
 * draw a widget once, then look up its recorded fill, text, circle or hit area by id path and tag.
 * They compare its size, position or colour with numbers derived from the theme's padding, item
 * spacing and palette. Interaction tests pass the same lambda to every frame so that ids stay
 * stable while mouse state changes between frames. The last tests check that widgets leave the
 * kit's and the library's push/pop stacks balanced, and that colours follow the theme in use.
 */
#include "app/src/ui/widgets/widgets.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/src/ui/text/utf8_text.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/scopes.h"
#include "tests/support/ui/ui_harness.h"

namespace zorvane::ui {
namespace {

using test::UiHarness;

// Exact comparison with no tolerance: the widgets are expected to use the palette value itself,
// not one merely close to it.
bool sameColor(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
// Width and height of a recorded rectangle, taken from its min and max corners.
ImVec2 sizeOf(const RecordedItem& item) { return ImVec2(item.max.x - item.min.x, item.max.y - item.min.y); }

// Must run inside ui.frame, as every caller here does, because the text is measured with the font
// the scope selects.
float textWidth(FontFace face, float size, const std::string& text) {
  FontScope font(face, size);
  return ImGui::CalcTextSize(text.c_str()).x;
}

TEST(WidgetKit, ButtonsFollowTheSizeRule) {
  UiHarness ui;
  struct Case {
    const char* name;
    ImVec2 size;
    float width;  // < 0: the available width
    float height;
  };
  const std::string label = "Switch control";
  // The test window's content width: display 1240 less the theme's padding.
  const float avail = 1240.0f - 2 * 16.0f;
  // kind 0 is the primary button, 1 the secondary and 2 the danger button. All three use the
  // semibold face, and the danger button uses 12 px instead of 13.
  for (int kind = 0; kind < 3; ++kind) {
    const FontFace face = FontFace::Semibold;
    const float fontSize = kind == 2 ? 12.0f : 13.0f;
    float fit = 0;
    float defaultHeight = 34;
    // The label is measured in a frame of its own, and the widths below are added to it: 28 + 18
    // for the primary's arrow, 28 + 20 for the secondary's icon, and 24 for the danger button,
    // which is also 2 px shorter by default.
    ui.frame([&] { fit = textWidth(face, fontSize, label); });
    if (kind == 0) fit += 28 + 18;  // primary with arrow
    if (kind == 1) fit += 28 + 20;  // secondary with icon
    if (kind == 2) fit += 24, defaultHeight = 32;
    // In a size argument, 0 means fit or default, a width of -1 means the available 1208, and a
    // positive value is used as given. A negative height falls back to the default, so the
    // primary's "fixed height" case expects fit by 40.
    const Case cases[] = {
        {"fit", ImVec2(0, 0), fit, defaultHeight},
        {"full width", ImVec2(-1, 0), avail, defaultHeight},
        {"fixed width", ImVec2(120, 0), 120, defaultHeight},
        {"fixed height", ImVec2(0, 40), fit, 40},
        {"negative height means default", ImVec2(0, -5), fit, defaultHeight},
    };
    for (const Case& c : cases) {
      ui.frame([&] {
        if (kind == 0) primaryButton(label.c_str(), c.size, true);
        if (kind == 1) secondaryButton(label.c_str(), c.size, true, Handoff, false);
        if (kind == 2) dangerButton(label.c_str(), c.size);
      });
      // Each button's id path is its label here, so the hit area is found by the label.
      const RecordedItem* hit = ui.hit(label);
      ASSERT_NE(hit, nullptr) << kind << " " << c.name;
      EXPECT_FLOAT_EQ(sizeOf(*hit).x, c.width) << kind << " " << c.name;
      EXPECT_FLOAT_EQ(sizeOf(*hit).y, c.height) << kind << " " << c.name;
    }
  }
}

TEST(WidgetKit, AButtonReportsTheClickOnTheReleaseFrameAndShowsItsPressedLook) {
  UiHarness ui;
  int clicks = 0;
  auto draw = [&] {
    if (primaryButton("Codes match", ImVec2(0, 0), false)) ++clicks;
  };
  ui.frame(draw);
  const RecordedItem* hit = ui.hit("Codes match");
  ASSERT_NE(hit, nullptr);
  // Centre of the button's hit area; the next frame draws the hover fill.
  ui.mouseMove(ImVec2((hit->min.x + hit->max.x) / 2, (hit->min.y + hit->max.y) / 2));
  ui.frame(draw);
  EXPECT_TRUE(sameColor(ui.recorded().first(RecordKind::FillRect, "Codes match", "fill")->color, palette().accentHover));
  // Held but not released: the fill's first channel drops to 88 % of the accent's, the fill stays
  // opaque, and no click is counted.
  ui.mouseDown();
  ui.frame(draw);
  const ImVec4 pressed = ui.recorded().first(RecordKind::FillRect, "Codes match", "fill")->color;
  EXPECT_FLOAT_EQ(pressed.x, palette().accent.x * 0.88f);
  EXPECT_FLOAT_EQ(pressed.w, 1.0f);
  EXPECT_EQ(clicks, 0) << "nothing happens until the button is released";
  // Releasing over the button reports exactly one click, in the release frame.
  ui.mouseUp();
  ui.frame(draw);
  EXPECT_EQ(clicks, 1);
}

TEST(WidgetKit, AToggleClickedThisFrameShowsItsNewStateInTheSameFrame) {
  UiHarness ui;
  bool on = false;
  bool flipped = false;
  // Or-ing with the previous value keeps a true from any frame that ui.click runs, whichever frame
  // returns it.
  auto draw = [&] { flipped = toggleSwitch("wifi", &on) || flipped; };
  ui.frame(draw);
  // A toggle's switch lives under its id plus "##sw"; the track is tagged on that path.
  const RecordedItem* track = ui.recorded().first(RecordKind::FillRect, "wifi/##sw", "track");
  ASSERT_NE(track, nullptr);
  EXPECT_TRUE(sameColor(track->color, palette().toggleOff));
  EXPECT_FLOAT_EQ(sizeOf(*track).x, 36);
  EXPECT_FLOAT_EQ(sizeOf(*track).y, 20);

  // ui.click runs the press and release frames through draw itself, and it fails if the item is
  // not found.
  ASSERT_TRUE(ui.click("wifi/##sw", draw));
  EXPECT_TRUE(on);
  EXPECT_TRUE(flipped);
  // The release frame, in which the click was reported, already draws "on".
  const RecordedItem* hit = ui.hit("wifi/##sw");
  ASSERT_NE(hit, nullptr);
  EXPECT_TRUE(hit->clicked);
  track = ui.recorded().first(RecordKind::FillRect, "wifi/##sw", "track");
  EXPECT_TRUE(sameColor(track->color, palette().accent));
  const RecordedItem* knob = ui.recorded().first(RecordKind::FillCircle, "wifi/##sw", "knob");
  ASSERT_NE(knob, nullptr);
  // When on, the knob's centre sits 26 px into the 36 px track, which is 10 px from its right end.
  EXPECT_FLOAT_EQ((knob->min.x + knob->max.x) / 2, track->min.x + 26);

  ASSERT_TRUE(ui.click("wifi/##sw", draw));
  EXPECT_FALSE(on);
  knob = ui.recorded().first(RecordKind::FillCircle, "wifi/##sw", "knob");
  // When off, the centre is 10 px from the left, measured here from the hit area's edge.
  EXPECT_FLOAT_EQ((knob->min.x + knob->max.x) / 2, ui.hit("wifi/##sw")->min.x + 10);
}

TEST(WidgetKit, AToggleRowPutsItsSwitchAtTheRightEdgeUnderItsOwnScope) {
  UiHarness ui;
  bool value = true;
  auto draw = [&] {
    toggleRow("clip", "Share clipboard", "Text copied here can be pasted on the other computer.", &value);
    ImGui::TextUnformatted("next");
  };
  ui.frame(draw);
  // A toggle row nests its switch under "<id>/t", giving the path clip/t/##sw.
  const RecordedItem* hit = ui.hit("clip/t/##sw");
  ASSERT_NE(hit, nullptr);
  // The display width of 1240 less the right padding of 16 puts the switch's right edge at 1224.
  EXPECT_FLOAT_EQ(hit->max.x, 1240.0f - 16.0f) << "36 px switch ending at the content's right edge";
  const RecordedItem* next = ui.recorded().text("Share clipboard");
  ASSERT_NE(next, nullptr);
  // Clicking the switch inside the row flips the bound value from true to false.
  ASSERT_TRUE(ui.click("clip/t/##sw", draw));
  EXPECT_FALSE(value);
}

TEST(WidgetKit, ToggleRowsKeepAGapUnderAHint) {
  UiHarness ui;
  bool a = true;
  bool b = false;
  bool c = false;
  ui.frame([&] {
    // The first row has no hint (nullptr) and the other two have one, so the spacing is measured
    // both with and without a hint.
    toggleRow("tray", "Keep running in system tray when closed", nullptr, &a);
    toggleRow("login", "Open at login", "Start Zorvane in the background.", &b);
    toggleRow("ddc", "Allow DDC/CI monitor switching", "Send input-select commands to connected displays.", &c);
    secondaryText("next", 12);
  });
  const RecordedItem* tray = ui.recorded().text("Keep running in system tray when closed");
  const RecordedItem* login = ui.recorded().text("Open at login");
  const RecordedItem* loginHint = ui.recorded().text("Start Zorvane in the background.");
  const RecordedItem* ddc = ui.recorded().text("Allow DDC/CI monitor switching");
  const RecordedItem* ddcHint = ui.recorded().text("Send input-select commands to connected displays.");
  const RecordedItem* next = ui.recorded().text("next");
  // All six texts must have been drawn before their positions are compared.
  ASSERT_TRUE(tray && login && loginHint && ddc && ddcHint && next);
  // A row without a hint: 26 px and the item spacing.
  EXPECT_FLOAT_EQ(login->min.y - tray->min.y, 26.0f + 8.0f);
  // Under a hint, 8 px of the row's own before the item spacing.
  EXPECT_NEAR(ddc->min.y - loginHint->max.y, 8.0f + 8.0f, 1.0f);
  // The same gap follows the last row, measured to the text drawn after it.
  EXPECT_NEAR(next->min.y - ddcHint->max.y, 8.0f + 8.0f, 1.0f);
  // The switch stays on its label's line.
  EXPECT_FLOAT_EQ(ui.hit("ddc/t/##sw")->min.y, ddc->min.y + 2.0f);
}

TEST(WidgetKit, AnAutoHeightCardGivesItsChildrenItsWidthAndFitsThemInTheFirstFrame) {
  UiHarness ui;
  float innerAvail = -1;
  float nestedAvail = -1;
  float afterCardY = -1;
  ui.frame([&] {
    // A 400 x 500 borderless child gives the cards a known width that does not depend on the
    // display.
    ImGui::BeginChild("##column", ImVec2(400, 500), false);
    const float top = ImGui::GetCursorScreenPos().y;
    {
      // A height of 0 makes the card size itself to its contents. The padding is 18 across and 16
      // down, which the sums below use.
      CardScope card("##ov_comps", 0, 12, ImVec2(18, 16));
      ASSERT_TRUE(card.visible());
      innerAvail = ImGui::GetContentRegionAvail().x;
      ImGui::Dummy(ImVec2(50, 100));
      {
        CardScope nested("##inner", 0, 10, ImVec2(10, 10));
        nestedAvail = ImGui::GetContentRegionAvail().x;
        ImGui::Dummy(ImVec2(20, 30));
      }
    }
    // Read after the card scope has closed, so it shows where layout resumes.
    afterCardY = ImGui::GetCursorScreenPos().y - top;
    ImGui::EndChild();
  });
  // A borderless child of 400 has no padding of its own; the card's padding
  // of 18 on each side leaves 364; the nested card's 10 leaves 344.
  EXPECT_FLOAT_EQ(innerAvail, 364);
  EXPECT_FLOAT_EQ(nestedAvail, 344);
  // Both card backgrounds are FillRects tagged "card".
  const std::vector<const RecordedItem*> cards = ui.recorded().find(RecordKind::FillRect, "", "card");
  ASSERT_EQ(cards.size(), 2u);
  // Recorded when each card ends: the nested one first.
  const RecordedItem& nested = *cards[0];
  const RecordedItem& outer = *cards[1];
  // The nested card fills the 364 px it was given and is 50 px high: 10 px of padding on each side
  // of the 30 px item.
  EXPECT_FLOAT_EQ(sizeOf(nested).x, 364);
  EXPECT_FLOAT_EQ(sizeOf(nested).y, 10 + 30 + 10);
  EXPECT_FLOAT_EQ(sizeOf(outer).x, 400);
  // Padding, the 100 px item, the item spacing (8), the nested card, padding.
  EXPECT_FLOAT_EQ(sizeOf(outer).y, 16 + 100 + 8 + 50 + 16);
  EXPECT_FLOAT_EQ(afterCardY, sizeOf(outer).y + 8) << "the layout continues below the card";
  EXPECT_TRUE(sameColor(outer.color, palette().card));
  // The recorded path carries the outer card's id.
  EXPECT_NE(outer.path.find("##ov_comps"), std::string::npos) << outer.path;
}

TEST(WidgetKit, AFixedHeightCardIsAChildWindowOfThatHeight) {
  UiHarness ui;
  bool visible = false;
  ImVec2 size;
  ui.frame([&] {
    // With a fixed height of 120 the card is a child window, so GetWindowSize inside it gives the
    // card's own size: 120 high and 1240 - 32 = 1208 wide.
    visible = beginCard("##mon_row", 120, 12, ImVec2(16, 14));
    size = ImGui::GetWindowSize();
    ImGui::TextUnformatted("inside");
    endCard();
  });
  EXPECT_TRUE(visible);
  EXPECT_FLOAT_EQ(size.y, 120);
  EXPECT_FLOAT_EQ(size.x, 1240.0f - 32.0f);
}

TEST(WidgetKit, EllipsizeShortensWholeCharactersToFit) {
  UiHarness ui;
  ui.frame([] {
    FontScope font(FontFace::Regular, 13);
    struct Case {
      const char* name;
      std::string text;
      float maxWidth;
      std::string expected;  // empty with check: computed below
    };
    // Texts returned unchanged: empty text, text that fits, and any width of 12 px or less,
    // including negative widths.
    const Case unchanged[] = {
        {"empty", "", 50, ""},
        {"fits", "Desk", 200, "Desk"},
        {"12 px or less never shortens", "A very long computer name", 12, "A very long computer name"},
        {"negative width never shortens", "A very long computer name", -5, "A very long computer name"},
    };
    for (const Case& c : unchanged) EXPECT_EQ(ellipsize(c.text, c.maxWidth), c.expected) << c.name;

    {
      // A 25 px bold W is wider than 13 px, so one pixel less than its width is above the 12 px
      // floor but still too narrow for it.
      FontScope big(FontFace::Bold, 25);
      const float w = ImGui::CalcTextSize("W").x;
      ASSERT_GT(w - 1.0f, 12.0f);
      EXPECT_EQ(ellipsize("W", w - 1.0f), "W...") << "one character that does not fit keeps it and gets the dots";
      // 12.5 is just above the floor; the character is kept whole and the dots are appended after
      // it.
      EXPECT_EQ(ellipsize("\xC3\x86", 12.5f), "\xC3\x86...") << "also when the one character is two bytes";
    }

    const std::string name = "Studio workstation by the window";
    // The budget is exactly the width of the expected result, so the longest prefix that fits with
    // its dots is "Studio wor".
    const float budget = ImGui::CalcTextSize("Studio wor...").x;
    const std::string cut = ellipsize(name, budget);
    EXPECT_EQ(cut, "Studio wor...");
    EXPECT_LE(ImGui::CalcTextSize(cut.c_str()).x, budget);

    // Multi-byte names are cut between characters, never inside one.
    for (const std::string& text : {std::string("B\xC3\xBCro-Rechner \xC3\x9C\xC3\x9C\xC3\x9C"),
                                    std::string("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"),
                                    std::string("\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94"),
                                    std::string("Mac \xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80 mini")}) {
      // Widths from 13 to 118 in steps of 3, all above the 12 px floor.
      for (float width = 13; width < 120; width += 3) {
        const std::string out = ellipsize(text, width);
        // Every result, cut or not, has at least three bytes, so taking the last three for the
        // dots is in range.
        ASSERT_GE(out.size(), 3u);
        const std::string body = out.substr(0, out.size() - 3);
        // A text that fits comes back as it is and has no dots to check.
        if (out == text) continue;
        EXPECT_EQ(out.substr(out.size() - 3), "...");
        EXPECT_EQ(text.compare(0, body.size(), body), 0) << "a prefix of the text";
        // The body must equal utf8Prefix at its own length, which is the check used here that the
        // cut fell between characters.
        EXPECT_EQ(std::string(utf8Prefix(text, body.size())), body)
            << "cut inside a character at width " << width << ": " << out;
      }
    }
  });
}

// The two in-font shortenings that keep a text's end: a monitor title's
// tag, and a key's differing end.
TEST(WidgetKit, ShorteningsThatKeepTheEnd) {
  UiHarness ui;
  ui.frame([] {
    FontScope font(FontFace::Regular, 13);
    const std::string tag = " \xC2\xB7 54769da1";
    // The title ends in a tag, and the tag's byte length is passed as the part to keep.
    const std::string title = "Unknown monitor" + tag;
    const float tagWidth = ImGui::CalcTextSize(tag.c_str()).x;
    // The cases are room for everything, room for exactly a shortened name plus the whole tag, and
    // too little room beside the tag, where the result must equal ellipsize of the whole title.
    const struct {
      const char* name;
      float width;
      std::string expected;
    } cases[] = {
        {"fits", 500, title},
        {"the name gives way, the tag stays", ImGui::CalcTextSize(("Unknown m..." + tag).c_str()).x,
         "Unknown m..." + tag},
        {"no room beside the tag: shortened as a whole", tagWidth + 5, ellipsize(title, tagWidth + 5)},
    };
    for (const auto& c : cases) EXPECT_EQ(ellipsizeKeepingEnd(title, tag.size(), c.width), c.expected) << c.name;
    EXPECT_EQ(ellipsizeKeepingEnd(title, 0, 100), ellipsize(title, 100)) << "no tag: as ellipsize";

    // Twenty-four zeros leave only the final "42" to tell this key from others. Every width from
    // 40 to 380 must fit the middle-shortened key and keep that end.
    const std::string key = "VENDOR-MODEL-SERIAL-" + std::string(24, '0') + "42";
    for (float width = 40; width < 400; width += 20) {
      const std::string out = ellipsizeMiddle(key, width);
      EXPECT_LE(ImGui::CalcTextSize(out.c_str()).x, width) << out;
      EXPECT_EQ(out.substr(out.size() - 2), "42") << "the end that differs stays: " << out;
    }
  });
}

TEST(WidgetKit, ChoiceChipsShowSelectedOverHighlightedAndReportTheClickedChip) {
  UiHarness ui;
  const std::vector<std::string> labels = {"HDMI 1", "HDMI 2", "DisplayPort 1", "USB-C"};
  int selected = 1;
  int highlighted = 1;
  int clicked = -2;
  // The last argument, 3, is the column count. The return value is the clicked index, or -1.
  auto draw = [&] { clicked = choiceChips("dd_chips", labels, selected, highlighted, 3); };
  ui.frame(draw);
  // No click yet, so the result is -1 even though an index is selected.
  EXPECT_EQ(clicked, -1);
  auto labelColor = [&](const std::string& label) {
    const RecordedItem* t = ui.recorded().text(label);
    return t != nullptr ? t->color : ImVec4(-1, -1, -1, -1);
  };
  EXPECT_TRUE(sameColor(labelColor("HDMI 2"), palette().onAccent)) << "selected wins over highlighted";
  EXPECT_TRUE(sameColor(labelColor("HDMI 1"), palette().text));

  // With 7 no chip is selected, so only chip 2 shows the highlight colour.
  selected = 7;
  highlighted = 2;
  ui.frame(draw);
  EXPECT_TRUE(sameColor(labelColor("DisplayPort 1"), palette().accent)) << "highlighted";
  EXPECT_TRUE(sameColor(labelColor("HDMI 2"), palette().text));

  // With both at -1, every label uses the plain text colour.
  selected = highlighted = -1;
  ui.frame(draw);
  for (const std::string& label : labels) EXPECT_TRUE(sameColor(labelColor(label), palette().text)) << label;

  // Three columns: the fourth chip starts a new row, each chip is a third
  // of the width less the gaps.
  const std::vector<const RecordedItem*> chips = ui.recorded().find(RecordKind::HitArea, "##chip");
  ASSERT_EQ(chips.size(), 4u);
  // 1208 of content width less two 8 px gaps, split in three, gives about 397.33 px per chip.
  EXPECT_FLOAT_EQ(sizeOf(*chips[0]).x, (1208.0f - 16.0f) / 3.0f);
  EXPECT_FLOAT_EQ(sizeOf(*chips[0]).y, 32);
  EXPECT_FLOAT_EQ(chips[3]->min.x, chips[0]->min.x);
  EXPECT_GT(chips[3]->min.y, chips[0]->min.y);

  // A chip's path is <id>/<index>/##chip.
  ASSERT_TRUE(ui.click("dd_chips/2/##chip", draw));
  EXPECT_EQ(clicked, 2);
}

TEST(WidgetKit, TabBarReportsOnlyTheClickedTab) {
  UiHarness ui;
  int selected = 0;
  int result = -2;
  auto draw = [&] {
    result = tabBar("set_tabs", {"General", "Diagnostics", "Logs"}, selected);
    // tabBar only reports the click; applying it to the selection is up to the caller.
    if (result >= 0) selected = result;
  };
  ui.frame(draw);
  EXPECT_EQ(result, -1) << "no click, although a tab is selected";
  // The selected tab draws its underline even before any click.
  const RecordedItem* underline = ui.recorded().first(RecordKind::FillRect, "set_tabs/0/##tab", "underline");
  ASSERT_NE(underline, nullptr);
  ASSERT_TRUE(ui.click("set_tabs/2/##tab", draw));
  EXPECT_EQ(result, 2);
  // The next frame returns -1 again, because a click is reported only once.
  ui.frame(draw);
  EXPECT_EQ(result, -1);
  EXPECT_NE(ui.recorded().first(RecordKind::FillRect, "set_tabs/2/##tab", "underline"), nullptr);
  // The underline has moved: the old tab no longer draws one.
  EXPECT_EQ(ui.recorded().first(RecordKind::FillRect, "set_tabs/0/##tab", "underline"), nullptr);
}

TEST(WidgetKit, TheConnectionCardCountsInTheSingularOnlyForOne) {
  UiHarness ui;
  for (const auto& [count, text] : std::vector<std::pair<int, std::string>>{
           {0, "0 trusted computers"}, {1, "1 trusted computer"}, {2, "2 trusted computers"}}) {
    // The init-capture copies the structured binding, which a C++17 lambda cannot capture
    // directly.
    ui.frame([&, count = count] { connectionCard(count, true, "Online", palette().success); });
    // 0 and 2 take the plural, and only 1 takes the singular.
    EXPECT_NE(ui.recorded().text(text), nullptr) << count;
    EXPECT_NE(ui.recorded().text("Connection status: Online"), nullptr);
    EXPECT_NE(ui.recorded().text("Local network connected"), nullptr);
  }
}

TEST(WidgetKit, TheConnectionStatusGivesWayWhenTheCardIsNarrow) {
  // A 420 px display leaves the card too narrow for the status text and its dot.
  UiHarness ui(ImVec2(420, 300));
  ui.frame([] { connectionCard(3, false, "Waiting for a computer", palette().warning); });
  // false as the second argument gives the "idle" wording, which still shows.
  EXPECT_NE(ui.recorded().text("Local network idle"), nullptr);
  EXPECT_EQ(ui.recorded().text("Connection status: Waiting for a computer"), nullptr);
  EXPECT_EQ(ui.recorded().first(RecordKind::FillCircle, "##connection", "status-dot"), nullptr);
}

TEST(WidgetKit, AListTileWithoutABadgeGivesItsTextsTheWidthLess64) {
  UiHarness ui;
  // 200 M's are far wider than the budget, so the title must be cut.
  const std::string title(200, 'M');
  float twoM = 0;
  ui.frame([&] {
    listTile("##comp_peer", Laptop, title, "Online", "", ImVec4(0, 0, 0, 0), false);
    twoM = textWidth(FontFace::Semibold, 13, "MM");
  });
  const RecordedItem* drawn = ui.recorded().first(RecordKind::Text, "##comp_peer", "title");
  ASSERT_NE(drawn, nullptr);
  // The content width of 1208 less the 64 px the tile keeps when it has no badge gives 1144.
  const float budget = 1208.0f - 64.0f;
  EXPECT_LE(sizeOf(*drawn).x, budget);
  // The cut title is wider than the budget less two M's, so it uses nearly all the room.
  EXPECT_GT(sizeOf(*drawn).x, budget - twoM);
  EXPECT_EQ(ui.recorded().first(RecordKind::FillCircle, "##comp_peer", "badge-dot"), nullptr);

  // Giving a badge text shows the badge and its dot.
  ui.frame([&] { listTile("##comp_peer", Laptop, "Desk", "Online", "Online", palette().success, true); });
  EXPECT_NE(ui.recorded().first(RecordKind::FillCircle, "##comp_peer", "badge-dot"), nullptr);
  EXPECT_NE(ui.recorded().first(RecordKind::Text, "##comp_peer", "badge"), nullptr);
}

TEST(WidgetKit, TextFromOutsideIsDrawnVerbatimAndNeverAsAFormat) {
  UiHarness ui;
  // Printf directives, id operators and a multi-byte tail: any widget that formats the text or
  // trims it at "##" would record something different.
  const std::string hostile = "%s%s%n%d ## ###x \xC3\xA9";
  bool value = false;
  ui.frame([&] {
    secondaryText(hostile, 12);
    infoRow(hostile.c_str(), hostile, true, true, 120);
    listTile(hostile.c_str(), Display, hostile, hostile, hostile, palette().warning, false);
    dotText(hostile, palette().danger);
    pillBadge(hostile, palette().accent);
    statusChip(hostile, palette().accent);
    chipButton(hostile.c_str(), Keyboard, hostile, true);
    toggleRow(hostile.c_str(), hostile.c_str(), hostile.c_str(), &value);
    cardHeader(Gear, hostile, hostile, ImVec4(0, 0, 0, 0));
    secondaryButton(hostile.c_str(), ImVec2(0, 0), false, 0, false);
    choiceChips("c", {hostile}, 0, 0, 1);
  });
  int verbatim = 0;
  for (const RecordedItem& item : ui.recorded().items()) {
    if (item.kind == RecordKind::Text && item.text == hostile) ++verbatim;
  }
  EXPECT_GE(verbatim, 12) << "every widget draws the whole text, \"##\" included";

  // Hovering an icon button whose tooltip holds directives shows it as text.
  auto draw = [&] { iconButton("##tb_bell", Bell, hostile.c_str(), false, 34); };
  ui.frame(draw);
  const RecordedItem* bell = ui.hit("##tb_bell");
  ASSERT_NE(bell, nullptr);
  ui.mouseMove(ImVec2(bell->min.x + 5, bell->min.y + 5));
  ui.frame(draw);
  ui.frame(draw);
}

TEST(WidgetKit, NamesThatLookLikeIdOperatorsDoNotShareAnId) {
  UiHarness ui;
  int first = 0;
  int second = 0;
  // Dear ImGui's string ids read "###" as "hash only what follows", so these
  // two scene names would be one button to it.
  auto draw = [&] {
    if (secondaryButton("Morning###scene", ImVec2(0, 32), false, 0, false)) ++first;
    if (secondaryButton("Evening###scene", ImVec2(0, 32), false, 0, false)) ++second;
  };
  ui.frame(draw);
  const RecordedItem* a = ui.hit("Morning###scene");
  const RecordedItem* b = ui.hit("Evening###scene");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Distinct ids show that the kit does not hash only the part after "###".
  EXPECT_NE(a->id, b->id);
  // Clicking the second button counts for it alone.
  ASSERT_TRUE(ui.click("Evening###scene", draw));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST(WidgetKit, NavigationShowsSelectionBadgeAndHover) {
  UiHarness ui(ImVec2(224, 600));
  ui.frame([] {
    // Home is selected with no badge; Computers is unselected and has a badge.
    navButton("##nav_home", Home, "Home", true, false);
    navButton("##nav_comp", Laptop, "Computers", false, true);
  });
  const RecordedItem* selection = ui.recorded().first(RecordKind::Gradient, "##nav_home", "selection");
  ASSERT_NE(selection, nullptr);
  // The selection gradient fades from 22 % to 6 % opacity.
  EXPECT_FLOAT_EQ(selection->color.w, 0.22f);
  EXPECT_FLOAT_EQ(selection->color2.w, 0.06f);
  EXPECT_NE(ui.recorded().first(RecordKind::FillCircle, "##nav_comp", "badge"), nullptr);
  EXPECT_EQ(ui.recorded().first(RecordKind::FillCircle, "##nav_home", "badge"), nullptr);
  const RecordedItem* label = ui.recorded().first(RecordKind::Text, "##nav_comp", "label");
  ASSERT_NE(label, nullptr);
  // An unselected label is drawn in the muted text colour at 14 px.
  EXPECT_TRUE(sameColor(label->color, palette().textMuted));
  EXPECT_EQ(label->fontSize, 14.0f);
  EXPECT_FLOAT_EQ(sizeOf(*ui.hit("##nav_home")).y, 38);
}

TEST(WidgetKit, TheWidgetsLeaveEveryStackAsTheyFoundIt) {
  UiHarness ui;
  bool value = true;
  // Calls nearly every widget in one frame, including an auto-height card scope and a fixed card
  // opened and closed.
  ui.frame([&] {
    pageHeader("WORKSPACE", "Home", "Your workstation at a glance");
    pageHeader("WORKSPACE", "Home", nullptr);
    {
      CardScope card("##c", 0, 12, ImVec2(18, 16));
      cardHeader(Display, "Displays", "", palette().accent);
      sectionLabel("WORKSPACE", palette().textFaint);
      infoRow("Peer ID", "0123abcd", true, true, 120);
      spacedSeparator(6);
      primaryButton("Run", ImVec2(0, 0), true);
      secondaryButton("Refresh displays", ImVec2(0, 32), true, Refresh, true);
      dangerButton("Forget", ImVec2(0, 0));
      iconButton("##m_close", Close, "Close", true, 30);
      chipButton("##owner_chip", Keyboard, "Keyboard here", false);
      linkButton("Reset shortcuts to defaults");
      navButton("##nav_set", Gear, "Settings", false, false);
      choiceChips("chips", {"a", "b"}, 0, 1, 0);
      tabBar("tabs", {"One", "Two"}, 1);
      toggleSwitch("sw", &value);
      toggleRow("row", "Label", nullptr, &value);
      statusDot(palette().success, false, 3);
      ImGui::NewLine();
      dotText("ready", palette().success);
      statusChip("Local ready", palette().accent);
      pillBadge("ONLINE", palette().success);
      listTile("##tile", Laptop, "Desk", "", "", palette().warning, true);
      connectionCard(1, true, "Online", palette().success);
    }
    brandMark(ImVec2(10, 10), 30);
    beginCard("##fixed", 80, 12, ImVec2(10, 10));
    endCard();
  });
  // A default KitBalance is the balanced state the frame must end in.
  EXPECT_EQ(kitBalance(), KitBalance{});
  EXPECT_FALSE(ui.recorded().items().empty());
}

TEST(WidgetKit, TheHarnessFailsAFrameThatLeavesAScopeOpenAndRecovers) {
  UiHarness ui;
  // Each frame leaves a different push open: a kit font, a card, and a raw style colour. The
  // harness must report each one with a message containing the given words.
  EXPECT_NONFATAL_FAILURE(ui.frame([] { pushBoldFont(15); }), "left kit scopes open");
  EXPECT_NONFATAL_FAILURE(ui.frame([] { beginCard("##open", 0, 12, ImVec2(10, 10)); }), "1 card");
  EXPECT_NONFATAL_FAILURE(ui.frame([] { ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1)); }),
                          "Dear ImGui stacks");
  // Popping more than was pushed is ignored rather than tripping an assert.
  ui.frame([] {
    popFont();
    endCard();
  });
  // A normal frame afterwards draws and records as usual, so the harness has recovered.
  ui.frame([] { primaryButton("still drawing", ImVec2(0, 0), false); });
  EXPECT_NE(ui.hit("still drawing"), nullptr);
}

TEST(WidgetKit, ColoursComeFromThePaletteOfTheThemeInUse) {
  // false starts the harness in the light theme, as the check on palette().dark confirms.
  UiHarness ui(ImVec2(800, 600), false);
  ui.frame([] { secondaryButton("Cancel", ImVec2(0, 0), false, 0, false); });
  EXPECT_TRUE(sameColor(ui.recorded().first(RecordKind::FillRect, "Cancel", "fill")->color, palette().control));
  EXPECT_FALSE(palette().dark);
  // After switching to dark between frames, the fill is the dark palette's control colour.
  applyTheme(true);
  ui.frame([] { secondaryButton("Cancel", ImVec2(0, 0), false, 0, false); });
  EXPECT_TRUE(sameColor(ui.recorded().first(RecordKind::FillRect, "Cancel", "fill")->color,
                        makePalette(true).control));
}

}  // namespace
}  // namespace zorvane::ui
