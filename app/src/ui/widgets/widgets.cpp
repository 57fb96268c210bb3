/*
 * Draws the app's widget kit on top of Dear ImGui: buttons, chips, tabs, toggles, info rows,
 * badges, headers and cards. Interactive widgets take their rectangle and hover, press and click
 * state from kit::hitArea, then paint through the kit's fillRect, strokeRect, text and icon calls,
 * which carry an id and a leaf name, in colours from the theme palette. Fonts go through pushFace,
 * which counts pushes in gFontDepth so popFont never pops more than was pushed. Cards live on a
 * process-wide stack: beginCard pushes one entry on every path and endCard pops it. Text too wide
 * for its room is cut by the ellipsize family, and several widgets then show the whole text in a
 * tooltip on hover.
 */
#include "app/src/ui/widgets/widgets.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "app/src/ui/fonts/fonts.h"
#include "app/src/ui/text/middle_ellipsis.h"
#include "app/src/ui/text/utf8_text.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/scopes.h"
#include "imgui_internal.h"

namespace zorvane::ui {

namespace {

// Used where a look needs no colour: as a button outline it fails the alpha check in textButton,
// so nothing is stroked, and as a chip border it draws nothing.
const ImVec4 kTransparent(0, 0, 0, 0);

// The least room a shortened label keeps: a few characters and the dots.
constexpr float kMinLabelRoom = 40.0f;

// Every const char* parameter passes through this, so a null label, id or subtitle is treated as
// empty text rather than dereferenced.
std::string_view view(const char* s) { return s != nullptr ? std::string_view(s) : std::string_view(); }

// The number of fonts pushed by pushFace and not yet popped. popFont returns early at zero, so a
// stray pop never reaches ImGui::PopFont. openScopes reports it.
int gFontDepth = 0;

// False outside a frame, where Dear ImGui has no window to push a font on.
bool pushFace(FontFace face, float size) {
  // Outside a frame there is no current window. The push is skipped and false is returned, so
  // FontScope records that it has nothing to pop.
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (context == nullptr || context->CurrentWindow == nullptr) return false;
  ImFont* font = fontAt(face, size);
  // When fontAt has no font for this face and size, the current font is pushed again. The push,
  // the count and the later pop then still pair up.
  ImGui::PushFont(font != nullptr ? font : ImGui::GetFont());
  ++gFontDepth;
  return true;
}

// A card is either a real child window (fixed height) or a group drawn over
// a background that is filled in once the content's height is known: Dear
// ImGui 1.86 cannot size a bordered child to its content in the frame it
// first appears, a group can. The group's content goes to channel 1 of a
// split draw list and the background to channel 0 behind it; the window's
// content region is narrowed to the card for the content's widths.
enum class CardKind { Child, Group, Skipped };

// One entry per open card. Only Group cards fill in the geometry, saved edges, window and
// splitter. Child and Skipped entries exist so that endCard knows which closing call the entry
// needs.
struct Card {
  CardKind kind = CardKind::Skipped;
  ImVec2 pos{};
  float width = 0;
  ImVec2 padding{};
  float rounding = 0;
  // The window's content-region and work-rect right edges from before beginCard narrowed them to
  // the card. endCard writes them back after EndGroup.
  float savedContentMaxX = 0;
  float savedWorkMaxX = 0;
  ImGuiWindow* window = nullptr;
  ImDrawListSplitter* splitter = nullptr;
};

// Cards nest, so the cards vector is a stack. Its size at beginCard is the new card's depth and
// the index of its splitter.
struct CardStack {
  std::vector<Card> cards;
  // One splitter per nesting depth, kept across frames.
  std::vector<std::unique_ptr<ImDrawListSplitter>> splitters;
};

// A function-local static: built on first use and shared by every frame and window for the life of
// the process.
CardStack& cardStack() {
  static CardStack stack;
  return stack;
}

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

// The size rule shared by the widgets that take a size.
ImVec2 resolveSize(ImVec2 size, float fitWidth, float defaultHeight) {
  // Width rule: negative fills the rest of the content region, zero takes fitWidth, and positive
  // is used as given. For example, {-1, 0} in a 300 px region with a default of 34 gives 300 x 34.
  float w = size.x;
  if (w < 0) {
    w = ImGui::GetContentRegionAvail().x;
  } else if (w == 0) {
    w = fitWidth;
  }
  // A height of zero or less takes the widget's default.
  const float h = size.y > 0 ? size.y : defaultHeight;
  return ImVec2(w, h);
}

// The full-width line of spacedSeparator and tabBar: from the cursor across
// the available width (which a group card narrows to itself), taking no
// height but the item spacing, as Dear ImGui's separator does.
void separatorLine(std::string_view leaf) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float avail = ImGui::GetContentRegionAvail().x;
  // The line is drawn straight onto the window, so a negative available width is clamped to zero
  // length instead of running left of the cursor.
  kit::line(pos, ImVec2(pos.x + ImMax(avail, 0.0f), pos.y), palette().border, 1.0f, leaf, "separator");
  // An empty item makes the layout advance only by the item spacing, so the line adds no height of
  // its own.
  ImGui::Dummy(ImVec2(0, 0));
}

// The colours textButton paints with. The look callback picks them from the hit state each frame.
struct ButtonLook {
  ImVec4 fill;
  ImVec4 outline;  // alpha 0: none
  float outlineThickness = 1.0f;
  ImVec4 label;
  ImVec4 decoration;
};

// The shared body of the three text buttons: hit area with the label as id,
// rounded fill and outline, then icon, label and arrow centred as a group.
bool textButton(const char* label, ImVec2 size, float fitExtra, float defaultHeight, int leadingIcon,
                float iconSize, float iconThickness, bool arrow, float arrowThickness,
                ButtonLook (*look)(const kit::Hit&)) {
  // The label is both what is drawn and the hit area's id, so two buttons with the same label on
  // one id level share their hover and click state.
  const std::string_view text = view(label);
  const float fullWidth = kit::textSize(text).x;
  // Fitted to its label, a button still ends where the line does: a long
  // name in it is shortened rather than pushing it, or what follows it on
  // the line, past the card or the window.
  ImVec2 box = resolveSize(size, fullWidth + fitExtra, defaultHeight);
  // Only a fitted button (size.x == 0) is capped by the line, and never below fitExtra plus
  // kMinLabelRoom. For example, a primary button with an arrow (fitExtra 46) and a 100 px label
  // fits to 146. With 120 px left on the line it becomes 120; with 50 px left it still takes 86.
  if (size.x == 0) box.x = ImMin(box.x, ImMax(ImGui::GetContentRegionAvail().x, fitExtra + kMinLabelRoom));
  // The label may reach into the padding, but stays 6 px off each edge.
  const std::string shown = ellipsize(std::string(text), box.x - fitExtra + 16.0f);
  const float labelWidth = kit::textSize(shown).x;
  const kit::Hit hit = kit::hitArea(text, box);
  // When the hit area is clipped, nothing is drawn, but the click result is still returned.
  if (!hit.visible) return hit.clicked;
  // The sizes differ only when ellipsize shortened the label, so the tooltip appears only on a cut
  // label.
  if (hit.hovered && shown.size() != text.size()) kit::tooltip(text);
  const ButtonLook l = look(hit);
  kit::fillRect(hit.min, hit.max, l.fill, 8.0f, text, "fill");
  if (l.outline.w > 0) kit::strokeRect(hit.min, hit.max, l.outline, 8.0f, l.outlineThickness, text, "outline");

  const float iconRoom = leadingIcon >= 0 ? 20.0f : 0.0f;
  const float groupWidth = iconRoom + labelWidth + (arrow ? 18.0f : 0.0f);
  // Icon, label and arrow are centred as one block. For example, a 120 px box holding a 60 px
  // label and an arrow (groupWidth 78) starts the block 21 px in from the left edge.
  const float groupX = hit.min.x + (box.x - groupWidth) * 0.5f;
  const float midY = hit.min.y + box.y * 0.5f;
  if (leadingIcon >= 0) {
    kit::icon(leadingIcon, ImVec2(groupX + 6.5f, midY), iconSize, l.decoration, iconThickness, text, "icon");
  }
  const float labelX = groupX + iconRoom;
  // The label's top is half a font height above the box's middle, which centres it vertically.
  kit::text(ImVec2(labelX, midY - ImGui::GetFontSize() * 0.5f), l.label, shown, text, "label");
  if (arrow) {
    kit::icon(ArrowRight, ImVec2(labelX + labelWidth + 12.0f, midY), 12.0f, l.decoration, arrowThickness, text,
              "arrow");
  }
  return hit.clicked;
}

}  // namespace

namespace kit {

// Reports how many cards are open on the card stack and how many fonts pushFace has pushed, at the
// moment of the call.
KitBalance openScopes() {
  KitBalance b;
  b.cards = static_cast<int>(cardStack().cards.size());
  b.fonts = gFontDepth;
  return b;
}

}  // namespace kit

// These push helpers discard pushFace's result. Outside a frame nothing is pushed and gFontDepth
// is unchanged.
void pushRegularFont(float size) { (void)pushFace(FontFace::Regular, size); }
void pushSemiboldFont(float size) { (void)pushFace(FontFace::Semibold, size); }
void pushBoldFont(float size) { (void)pushFace(FontFace::Bold, size); }
void pushMonoFont(float size) { (void)pushFace(FontFace::Mono, size); }

void popFont() {
  // A pop with no counted push is ignored rather than passed on to Dear ImGui.
  if (gFontDepth <= 0) return;
  --gFontDepth;
  ImGui::PopFont();
}

ImU32 toU32(const ImVec4& color) { return ImGui::ColorConvertFloat4ToU32(color); }

ImVec4 withAlpha(const ImVec4& color, float alpha) { return ImVec4(color.x, color.y, color.z, alpha); }

// pushed_ holds whether pushFace actually pushed, so the destructor pops only a font this scope
// pushed.
FontScope::FontScope(FontFace face, float size) : pushed_(pushFace(face, size)) {}
FontScope::~FontScope() {
  if (pushed_) popFont();
}

IdScope::IdScope(std::string_view id) {
  // The id is hashed by kit::plainId, the same hashing the kit's own ids use, and pushed as is. It
  // is also added to the recorder's path so both id stacks grow together.
  ImGui::PushOverrideID(kit::plainId(id));
  pushPathScope(id);
}

IdScope::IdScope(int index) {
  ImGui::PushID(index);
  // 16 bytes hold any 32-bit int in decimal, including the sign and the terminator.
  char name[16];
  std::snprintf(name, sizeof(name), "%d", index);
  pushPathScope(name);
}

IdScope::~IdScope() {
  // Pops in the reverse order of the constructor: the path scope first, then Dear ImGui's id.
  popPathScope();
  ImGui::PopID();
}

CardScope::CardScope(const char* id, float height, float rounding, ImVec2 padding)
    : visible_(beginCard(id, height, rounding, padding)) {}
CardScope::~CardScope() { endCard(); }

bool beginCard(const char* id, float height, float rounding, ImVec2 padding) {
  CardStack& stack = cardStack();
  const Palette& p = palette();
  Card card;
  // A positive height selects a real child window. Zero or less selects the self-sizing group card
  // below.
  if (height > 0) {
    card.kind = CardKind::Child;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, p.card);
    ImGui::PushStyleColor(ImGuiCol_Border, p.border);
    // Dear ImGui requires EndChild after every BeginChild, even when it returns false. The entry
    // pushed below makes endCard call it in both cases.
    const bool visible = ImGui::BeginChild(id != nullptr ? id : "##card", ImVec2(0, height), true,
                                           ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
    // The child window reads its padding, rounding, border and colours when it begins. Popping
    // them right away keeps them off the content drawn inside the card.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    stack.cards.push_back(card);
    return visible;
  }

  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // In a window that is collapsed or clipped away, nothing is laid out. A Skipped entry keeps the
  // stack balanced, and endCard returns at once for it.
  if (window->SkipItems) {
    stack.cards.push_back(card);
    return false;
  }
  card.kind = CardKind::Group;
  card.window = window;
  card.pos = ImGui::GetCursorScreenPos();
  // A card always spans the whole remaining width of the line, at least 1 px. Only its height
  // follows the content.
  card.width = ImMax(ImGui::GetContentRegionAvail().x, 1.0f);
  card.padding = padding;
  card.rounding = rounding;
  card.savedContentMaxX = window->ContentRegionRect.Max.x;
  card.savedWorkMaxX = window->WorkRect.Max.x;
  const std::size_t depth = stack.cards.size();
  while (stack.splitters.size() <= depth) stack.splitters.push_back(std::make_unique<ImDrawListSplitter>());
  card.splitter = stack.splitters[depth].get();
  card.splitter->Split(window->DrawList, 2);
  // Content goes to channel 1 now; endCard draws the background into channel 0 once the height is
  // known. Merge then puts the background under the content.
  card.splitter->SetCurrentChannel(window->DrawList, 1);

  const std::string_view idText = view(id);
  // The card's id scope and recorder path stay open until endCard, so ids inside one card do not
  // clash with the same ids in another.
  ImGui::PushOverrideID(kit::plainId(idText));
  pushPathScope(idText);
  // For example, a card at x 100 that is 400 px wide with 18 px padding gives content a right edge
  // of 482. Widgets that ask for the available width then stop at the card's inner edge.
  const float innerMaxX = card.pos.x + card.width - padding.x;
  window->ContentRegionRect.Max.x = innerMaxX;
  window->WorkRect.Max.x = innerMaxX;
  ImGui::SetCursorScreenPos(add(card.pos, padding));
  ImGui::BeginGroup();
  // Stock widgets without a width take 65% of the card's inner width, as in
  // a child window of that width.
  ImGui::PushItemWidth(std::floor(ImMax(card.width - 2 * padding.x, 1.0f) * 0.65f));
  stack.cards.push_back(card);
  return true;
}

void endCard() {
  CardStack& stack = cardStack();
  // An endCard with no open card is ignored, so an extra call cannot pop below the bottom of the
  // stack.
  if (stack.cards.empty()) return;
  const Card card = stack.cards.back();
  stack.cards.pop_back();
  if (card.kind == CardKind::Child) {
    ImGui::EndChild();
    return;
  }
  if (card.kind == CardKind::Skipped) return;

  ImGuiWindow* window = card.window;
  // These undo beginCard's PushItemWidth and BeginGroup in reverse order. The group's item
  // rectangle then gives the content's bottom edge.
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  const ImVec2 contentMax = ImGui::GetItemRectMax();
  // The saved right edges are restored before anything else in the window lays out, so later
  // widgets see the full width again.
  window->ContentRegionRect.Max.x = card.savedContentMaxX;
  window->WorkRect.Max.x = card.savedWorkMaxX;

  // The bottom is the content's bottom plus the bottom padding, and at least top padding plus
  // bottom padding. For example, with 16 px padding and content ending 100 px below the card top,
  // the card is 116 px tall; an empty card is 32 px tall.
  const ImVec2 max(card.pos.x + card.width, ImMax(contentMax.y, card.pos.y + card.padding.y) + card.padding.y);
  card.splitter->SetCurrentChannel(window->DrawList, 0);
  const Palette& p = palette();
  kit::fillRect(card.pos, max, p.card, card.rounding, {}, "card");
  kit::strokeRect(card.pos, max, p.border, card.rounding, 1.0f, {}, "card-border");
  // Merge runs after the background is drawn into channel 0 and leaves the draw list unsplit,
  // ready for this depth's next card.
  card.splitter->Merge(window->DrawList);
  popPathScope();
  ImGui::PopID();

  // The group was only as wide as its content. Going back to the card's corner and placing a dummy
  // of the card's full size makes the layout advance past the whole card.
  ImGui::SetCursorScreenPos(card.pos);
  ImGui::Dummy(ImVec2(card.width, max.y - card.pos.y));
}

void spacedSeparator(float gap) {
  // The gap is added both above and below the line, on top of the item spacing separatorLine's
  // empty item brings.
  ImGui::Dummy(ImVec2(0, gap));
  separatorLine("##separator");
  ImGui::Dummy(ImVec2(0, gap));
}

void pageHeader(const char* eyebrow, const char* title, const char* subtitle) {
  const Palette& p = palette();
  {
    // Each font lives in its own block, so it is popped before the next line picks its size.
    FontScope font(FontFace::Bold, 11);
    kit::layoutText(view(eyebrow), p.accent, "eyebrow");
  }
  ImGui::Dummy(ImVec2(0, 2));
  {
    FontScope font(FontFace::Bold, 25);
    kit::layoutText(view(title), ImGui::GetStyleColorVec4(ImGuiCol_Text), "title");
  }
  // A null or empty subtitle skips both the line and its 1 px gap.
  if (!view(subtitle).empty()) {
    ImGui::Dummy(ImVec2(0, 1));
    FontScope font(FontFace::Regular, 12.5f);
    kit::layoutText(view(subtitle), p.textMuted, "subtitle");
  }
  ImGui::Dummy(ImVec2(0, 14));
}

void cardHeader(int icon, const std::string& title, const std::string& subtitle, const ImVec4& iconColor) {
  const Palette& p = palette();
  // A colour with zero alpha stands for no colour given, and the header then uses the palette's
  // accent.
  const ImVec4 color = iconColor.w > 0 ? iconColor : p.accent;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  kit::icon(icon, ImVec2(pos.x + 8.5f, pos.y + 10.0f), 16.0f, color, 1.65f, {}, "header-icon");
  // The icon is centred 8.5 px in and is 16 px across, so the title starts 25 px in, clear of it.
  // The room measured below is what is left after this shift.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 25.0f);
  {
    FontScope font(FontFace::Bold, 15);
    // A title that is a name stays on its line, shortened, whole in its
    // tooltip.
    const std::string shown = ellipsize(title, ImGui::GetContentRegionAvail().x);
    kit::layoutText(shown, ImGui::GetStyleColorVec4(ImGuiCol_Text), "title");
    // IsItemHovered refers to the title just laid out, so the tooltip follows the visible,
    // shortened text.
    if (shown.size() != title.size() && ImGui::IsItemHovered()) kit::tooltip(title);
  }
  if (!subtitle.empty()) {
    ImGui::Dummy(ImVec2(0, 1));
    secondaryText(subtitle, 12);
  }
  ImGui::Dummy(ImVec2(0, 4));
}

void sectionLabel(const char* text, const ImVec4& color) {
  FontScope font(FontFace::Bold, 11);
  kit::layoutText(view(text), color, "section");
}

void secondaryText(const std::string& text, float size) {
  FontScope font(FontFace::Regular, size);
  kit::layoutText(text, palette().textMuted, "secondary");
}

void secondaryLine(const std::string& text, float size, std::size_t keepEnd) {
  FontScope font(FontFace::Regular, size);
  // keepEnd counts bytes at the end of the text that stay visible when the rest is cut;
  // ellipsizeKeepingEnd shows how.
  const std::string shown = ellipsizeKeepingEnd(text, keepEnd, ImGui::GetContentRegionAvail().x);
  kit::layoutText(shown, palette().textMuted, "secondary");
  if (shown.size() != text.size() && ImGui::IsItemHovered()) kit::tooltip(text);
}

void infoRow(const char* label, const std::string& value, bool mono, bool rightAlign, float minValueX,
             bool keepEnd) {
  const Palette& p = palette();
  const float startX = ImGui::GetCursorPosX();
  const float avail = ImGui::GetContentRegionAvail().x;
  float valueWidth = 0;
  {
    FontScope font(mono ? FontFace::Mono : FontFace::Semibold, 12);
    // The value is measured in the font it is drawn in, mono or semibold, before the label is laid
    // out, so the label's cut can leave room for it.
    valueWidth = kit::textSize(value).x;
  }
  float labelWidth = 0;
  {
    FontScope font(FontFace::Regular, 12);
    std::string shownLabel(view(label));
    // A label that is a name (the route map's computers) leaves the value
    // at least half the row.
    if (kit::textSize(shownLabel).x + 12.0f + valueWidth > avail) shownLabel = ellipsize(shownLabel, avail * 0.5f);
    labelWidth = kit::textSize(shownLabel).x;
    kit::layoutText(shownLabel, p.textMuted, "label");
    if (shownLabel.size() != view(label).size() && ImGui::IsItemHovered()) kit::tooltip(view(label));
  }
  FontScope font(mono ? FontFace::Mono : FontFace::Semibold, 12);
  float x = 0;
  // Right alignment is kept only for values under 65% of the row, and never closer than 12 px to
  // the label. For example, with avail 300, a 100 px label and an 80 px value, x is startX + 220.
  // Otherwise the value follows the label, or starts at minValueX if that is further right.
  if (rightAlign && valueWidth < 0.65f * avail) {
    x = ImMax(startX + avail - valueWidth, startX + labelWidth + 12.0f);
  } else {
    x = ImMax(startX + labelWidth + 12.0f, minValueX);
  }
  // The value ends at the row's end: a longer one is shortened, whole in
  // its tooltip.
  const std::string shown =
      keepEnd ? ellipsizeMiddle(value, startX + avail - x) : ellipsize(value, startX + avail - x);
  // SameLine is called before SetCursorPosX so the value lands on the label's line at the computed
  // column.
  ImGui::SameLine();
  ImGui::SetCursorPosX(x);
  kit::layoutText(shown, ImGui::GetStyleColorVec4(ImGuiCol_Text), "value");
  if (shown.size() != value.size() && ImGui::IsItemHovered()) kit::tooltip(value);
}

bool primaryButton(const char* label, ImVec2 size, bool arrow) {
  FontScope font(FontFace::Semibold, 13);
  // The fit padding is 28 px, plus 18 for the arrow, and the default height is 34. An icon index
  // of -1 draws no leading icon.
  return textButton(label, size, 28.0f + (arrow ? 18.0f : 0.0f), 34.0f, -1, 0, 0, arrow, 1.7f,
                    [](const kit::Hit& hit) {
                      const Palette& p = palette();
                      ButtonLook l;
                      if (hit.active) {
                        // The pressed fill is the accent darkened to 88% per channel, at full
                        // opacity.
                        l.fill = ImVec4(p.accent.x * 0.88f, p.accent.y * 0.88f, p.accent.z * 0.88f, 1.0f);
                      } else {
                        l.fill = hit.hovered ? p.accentHover : p.accent;
                      }
                      l.outline = kTransparent;
                      l.label = p.onAccent;
                      l.decoration = p.onAccent;
                      return l;
                    });
}

bool secondaryButton(const char* label, ImVec2 size, bool withIcon, int icon, bool arrow) {
  FontScope font(FontFace::Semibold, 13);
  // The extra width covers the padding plus room for the icon and the arrow. These are the same 20
  // and 18 px that textButton leaves for them.
  const float extra = 28.0f + (withIcon ? 20.0f : 0.0f) + (arrow ? 18.0f : 0.0f);
  return textButton(label, size, extra, 34.0f, withIcon ? icon : -1, 13.5f, 1.5f, arrow, 1.6f,
                    [](const kit::Hit& hit) {
                      const Palette& p = palette();
                      ButtonLook l;
                      l.fill = hit.active ? p.border : (hit.hovered ? p.controlHover : p.control);
                      l.outline = hit.hovered ? withAlpha(p.textMuted, 0.45f) : p.border;
                      l.label = p.text;
                      l.decoration = p.textMuted;
                      return l;
                    });
}

bool dangerButton(const char* label, ImVec2 size) {
  FontScope font(FontFace::Semibold, 12);
  return textButton(label, size, 24.0f, 32.0f, -1, 0, 0, false, 0, [](const kit::Hit& hit) {
    const Palette& p = palette();
    ButtonLook l;
    // No pressed look of its own: pressed is normally hovered as well.
    l.fill = withAlpha(p.danger, (hit.hovered || hit.active) ? 0.22f : 0.12f);
    l.outline = withAlpha(p.danger, 0.42f);
    l.label = p.danger;
    l.decoration = p.danger;
    return l;
  });
}

// Square, sized by side, with its id as the hit id. active gives it the accent look regardless of
// hover.
bool iconButton(const char* id, int icon, const char* tooltip, bool active, float side) {
  const Palette& p = palette();
  const std::string_view idText = view(id);
  const kit::Hit hit = kit::hitArea(idText, ImVec2(side, side));
  if (!hit.visible) return hit.clicked;
  // The tooltip goes through "%s", so a percent sign in it is shown as is, not read as a format.
  if (hit.hovered && !view(tooltip).empty()) ImGui::SetTooltip("%s", tooltip);
  ImVec4 iconColor;
  if (active) {
    kit::fillRect(hit.min, hit.max, withAlpha(p.accent, 0.14f), 8.0f, idText, "fill");
    kit::strokeRect(hit.min, hit.max, p.accent, 8.0f, 1.5f, idText, "outline");
    iconColor = p.accent;
  } else {
    kit::fillRect(hit.min, hit.max, hit.hovered ? p.controlHover : p.control, 8.0f, idText, "fill");
    kit::strokeRect(hit.min, hit.max, hit.hovered ? withAlpha(p.textMuted, 0.45f) : p.border, 8.0f, 1.0f, idText,
                    "outline");
    iconColor = hit.hovered ? p.text : p.textMuted;
  }
  kit::icon(icon, ImVec2((hit.min.x + hit.max.x) * 0.5f, (hit.min.y + hit.max.y) * 0.5f), 15.0f, iconColor, 1.55f,
            idText, "icon");
  return hit.clicked;
}

bool chipButton(const char* id, int icon, const std::string& label, bool active, float maxWidth) {
  const Palette& p = palette();
  FontScope font(FontFace::Semibold, 13);
  const std::string_view idText = view(id);
  // 42 px holds the icon, centred 17 px in, with the label at 30 px and 12 px after it. A positive
  // maxWidth caps the chip, but not below 82 px. For example, a 200 px label with maxWidth 150
  // makes a 150 px chip with 108 px for the label.
  float width = kit::textSize(label).x + 42.0f;
  if (maxWidth > 0) width = ImMin(width, ImMax(maxWidth, 42.0f + kMinLabelRoom));
  const std::string shown = ellipsize(label, width - 42.0f);
  // The id and the label are passed separately, so renaming the label keeps the chip's id.
  const kit::Hit hit = kit::hitArea(idText, ImVec2(width, 34.0f), label);
  if (!hit.visible) return hit.clicked;
  if (hit.hovered && shown.size() != label.size()) kit::tooltip(label);
  ImVec4 content;
  if (active) {
    kit::fillRect(hit.min, hit.max, withAlpha(p.accent, hit.hovered ? 0.17f : 0.10f), 8.0f, idText, "fill");
    kit::strokeRect(hit.min, hit.max, withAlpha(p.accent, 0.38f), 8.0f, 1.0f, idText, "outline");
    content = p.accent;
  } else {
    kit::fillRect(hit.min, hit.max, hit.hovered ? p.controlHover : p.control, 8.0f, idText, "fill");
    kit::strokeRect(hit.min, hit.max, p.border, 8.0f, 1.0f, idText, "outline");
    content = p.text;
  }
  kit::icon(icon, ImVec2(hit.min.x + 17.0f, hit.min.y + 17.0f), 14.0f, content, 1.5f, idText, "icon");
  kit::text(ImVec2(hit.min.x + 30.0f, hit.min.y + (34.0f - ImGui::GetFontSize()) * 0.5f), content, shown, idText,
            "label");
  return hit.clicked;
}

bool linkButton(const char* text) {
  const Palette& p = palette();
  FontScope font(FontFace::Semibold, 12);
  const std::string_view s = view(text);
  // The hit area is exactly the text's size, so only the text itself is clickable.
  const kit::Hit hit = kit::hitArea(s, kit::textSize(s));
  if (!hit.visible) return hit.clicked;
  kit::text(hit.min, hit.hovered ? p.accentHover : p.accent, s, s, "label");
  return hit.clicked;
}

bool navButton(const char* id, int icon, const char* label, bool selected, bool badge) {
  const Palette& p = palette();
  const std::string_view idText = view(id);
  const float avail = ImGui::GetContentRegionAvail().x;
  // The row takes the full available width and is 38 px tall.
  const kit::Hit hit = kit::hitArea(idText, ImVec2(avail, 38.0f), view(label));
  if (!hit.visible) return hit.clicked;
  const ImVec2 pos = hit.min;
  const float width = hit.max.x - hit.min.x;
  ImVec4 iconColor;
  ImVec4 labelColor;
  if (selected) {
    // The gradient starts 2 px in, leaving the left edge to the 2.5 px accent bar drawn below.
    kit::gradientRect(ImVec2(pos.x + 2.0f, pos.y), ImVec2(pos.x + width, pos.y + 38.0f),
                      withAlpha(p.accent, p.dark ? 0.22f : 0.16f), withAlpha(p.accent, p.dark ? 0.06f : 0.04f), idText,
                      "selection");
    kit::strokeRect(pos, hit.max, withAlpha(p.accent, 0.25f), 8.0f, 1.0f, idText, "outline");
    kit::fillRect(ImVec2(pos.x, pos.y + 4.0f), ImVec2(pos.x + 2.5f, pos.y + 34.0f), p.accent, 2.0f, idText, "bar");
    iconColor = p.accent;
    labelColor = p.text;
  } else {
    if (hit.hovered) kit::fillRect(pos, hit.max, withAlpha(p.control, 0.65f), 8.0f, idText, "hover");
    iconColor = hit.hovered ? p.text : p.textMuted;
    labelColor = iconColor;
  }
  kit::icon(icon, ImVec2(pos.x + 20.0f, pos.y + 19.0f), 15.5f, iconColor, 1.6f, idText, "icon");
  {
    FontScope font(selected ? FontFace::Semibold : FontFace::Regular, 14);
    kit::text(ImVec2(pos.x + 38.0f, pos.y + (38.0f - ImGui::GetFontSize()) * 0.5f), labelColor, view(label), idText,
              "label");
  }
  // The badge is an unlabelled warning-coloured dot, 14 px in from the right edge.
  if (badge) kit::fillCircle(ImVec2(pos.x + width - 14.0f, pos.y + 19.0f), 4.0f, p.warning, 12, idText, "badge");
  return hit.clicked;
}

int choiceChips(const char* id, const std::vector<std::string>& labels, int selected, int highlighted, int columns) {
  const Palette& p = palette();
  // A column count below 1 would divide by zero; one column is the sane read.
  const int cols = columns > 0 ? columns : 1;
  IdScope scope(view(id));
  FontScope font(FontFace::Semibold, 12);
  const float avail = ImGui::GetContentRegionAvail().x;
  // Columns share the width with 8 px gaps. For example, 400 px in 3 columns gives chips of (400 -
  // 16) / 3 = 128 px, and never less than 1 px.
  const float chipWidth = ImMax((avail - static_cast<float>(cols - 1) * 8.0f) / static_cast<float>(cols), 1.0f);
  const ImVec2 size(chipWidth, 32.0f);
  int result = -1;
  for (int i = 0; i < static_cast<int>(labels.size()); ++i) {
    // Every index that is not a multiple of cols continues the current line, so the chips wrap
    // into rows of cols.
    if (i % cols != 0) ImGui::SameLine(0, 8.0f);
    // The per-index id scope lets every chip use the same "##chip" id without a clash.
    IdScope item(i);
    ImVec4 colors[5];  // Button, ButtonHovered, ButtonActive, Text, Border
    // When an index is both selected and highlighted, the selected look wins, because it is tested
    // first.
    if (i == selected) {
      colors[0] = p.accent, colors[1] = p.accentHover, colors[2] = p.accent, colors[3] = p.onAccent;
      colors[4] = kTransparent;
    } else if (i == highlighted) {
      colors[0] = colors[1] = colors[2] = p.accentSoft;
      colors[3] = p.accent;
      colors[4] = p.accent;
    } else {
      colors[0] = p.control, colors[1] = p.controlHover, colors[2] = p.border, colors[3] = p.text;
      colors[4] = p.border;
    }
    const ImGuiCol slots[5] = {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive, ImGuiCol_Text,
                               ImGuiCol_Border};
    // The five colours are pushed per chip and popped after it, so each chip's look ends with it.
    for (int s = 0; s < 5; ++s) ImGui::PushStyleColor(slots[s], colors[s]);
    // The stock button brings the theme's frame rounding and border; its
    // label is drawn here, whole, because the stock one would read "##" in
    // a scene or device name as the start of a hidden id.
    const bool clicked = ImGui::Button("##chip", size);
    kit::recordLastItem("##chip", labels[static_cast<std::size_t>(i)], clicked);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const std::string& label = labels[static_cast<std::size_t>(i)];
    const ImVec2 textSize = kit::textSize(label);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // The label is centred, but starts no further left than the frame padding. A label wider than
    // the chip starts at the padding and is clipped to the padded rectangle.
    const float x = min.x + ImMax(pad.x, (max.x - min.x - textSize.x) * 0.5f);
    const float y = min.y + (max.y - min.y - textSize.y) * 0.5f;
    kit::textClipped(ImVec2(x, y), colors[3], label, ImVec2(min.x + pad.x, min.y), ImVec2(max.x - pad.x, max.y),
                     "##chip", "label");
    ImGui::PopStyleColor(5);
    // Only one chip can be clicked in a frame, so the result is that chip's index, or -1 when none
    // was clicked.
    if (clicked) result = i;
  }
  return result;
}

int tabBar(const char* id, const std::vector<const char*>& labels, int selected) {
  const Palette& p = palette();
  IdScope scope(view(id));
  int result = -1;
  for (int i = 0; i < static_cast<int>(labels.size()); ++i) {
    if (i > 0) ImGui::SameLine(0, 20.0f);
    IdScope item(i);
    const bool isSelected = i == selected;
    FontScope font(isSelected ? FontFace::Semibold : FontFace::Regular, 13);
    const std::string_view label = view(labels[static_cast<std::size_t>(i)]);
    const ImVec2 textSize = kit::textSize(label);
    // The hit area is the text plus 2 px on each side, and 12 px of height that hold the
    // underline.
    const kit::Hit hit = kit::hitArea("##tab", ImVec2(textSize.x + 4.0f, textSize.y + 12.0f), label);
    // The click is taken before the visibility check, so a clipped tab still reports it.
    if (hit.clicked) result = i;
    if (!hit.visible) continue;
    kit::text(ImVec2(hit.min.x + 2.0f, hit.min.y + 1.0f), (isSelected || hit.hovered) ? p.text : p.textMuted, label,
              "##tab", "label");
    if (isSelected) {
      // The underline runs under the text's full hit width, 8 to 10.5 px below the text's height.
      kit::fillRect(ImVec2(hit.min.x, hit.min.y + textSize.y + 8.0f),
                    ImVec2(hit.min.x + textSize.x + 4.0f, hit.min.y + textSize.y + 10.5f), p.accent, 1.5f, "##tab",
                    "underline");
    }
  }
  // After the tabs, a line across the whole width separates the bar from the content under it.
  separatorLine("##tabs-line");
  ImGui::Dummy(ImVec2(0, 10));
  return result;
}

bool toggleSwitch(const char* id, bool* value) {
  const Palette& p = palette();
  IdScope scope(view(id));
  const kit::Hit hit = kit::hitArea("##sw", ImVec2(36.0f, 20.0f));
  // The flip happens before the visibility check, so a click is applied even when drawing is
  // skipped. A null value only reports the click.
  if (hit.clicked && value != nullptr) *value = !*value;
  if (!hit.visible) return hit.clicked;
  const bool on = value != nullptr && *value;
  // A 20 px high track with 10 px rounding makes a pill. The knob's centre sits at 10 px when off
  // and 26 px when on, 10 px in from either end.
  kit::fillRect(hit.min, ImVec2(hit.min.x + 36.0f, hit.min.y + 20.0f), on ? p.accent : p.toggleOff, 10.0f, "##sw",
                "track");
  kit::fillCircle(ImVec2(hit.min.x + (on ? 26.0f : 10.0f), hit.min.y + 10.0f), 7.6f, ImVec4(1, 1, 1, 0.98f), 18,
                  "##sw", "knob");
  return hit.clicked;
}

// Below a toggle row's hint, before the next item's own spacing.
constexpr float kHintGap = 8.0f;

bool toggleRow(const char* id, const char* label, const char* description, bool* value) {
  const Palette& p = palette();
  IdScope scope(view(id));
  const float startX = ImGui::GetCursorPosX();
  const float startY = ImGui::GetCursorPosY();
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::BeginGroup();
  // The label and hint wrap 50 px short of the row's end, which leaves room for the 36 px switch.
  // They always keep at least 120 px, even when the row is narrower.
  ImGui::PushTextWrapPos(startX + ImMax(avail - 50.0f, 120.0f));
  {
    FontScope font(FontFace::Semibold, 12.5f);
    kit::layoutText(view(label), ImGui::GetStyleColorVec4(ImGuiCol_Text), "label");
  }
  if (!view(description).empty()) {
    FontScope font(FontFace::Regular, 11.5f);
    kit::layoutText(view(description), p.textMuted, "description");
  }
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The group's bottom is in screen space. Subtracting the window position and adding the scroll
  // turns it into the window-local space that SetCursorPos uses.
  const float belowY = ImGui::GetItemRectMax().y - window->Pos.y + window->Scroll.y;
  // The switch goes at the row's right edge, 2 px below the label's top, after which the cursor is
  // set back for the row's own bottom.
  ImGui::SetCursorPos(ImVec2(startX + avail - 36.0f, startY + 2.0f));
  const bool clicked = toggleSwitch("t", value);
  // A row's own height is its label's line and the switch (26 px); a hint
  // below the label makes it taller, and then the row keeps a gap of its
  // own under the hint, so the next row does not touch it.
  const float bottom = view(description).empty() ? ImMax(startY + 26.0f, belowY)
                                                 : ImMax(startY + 26.0f, belowY + kHintGap);
  ImGui::SetCursorPos(ImVec2(startX, bottom));
  // An empty item at the new position makes the layout count the cursor moved there, so the next
  // widget starts below the row.
  ImGui::Dummy(ImVec2(0, 0));
  return clicked;
}

void statusDot(const ImVec4& color, bool glow, float radius) {
  const float fontSize = ImGui::GetFontSize();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The dummy reserves the dot's width plus 4 px, and a font's height, so the dot sits on the
  // text's line.
  ImGui::Dummy(ImVec2(2 * radius + 4.0f, fontSize));
  const ImVec2 center(pos.x + radius + 1.5f, pos.y + fontSize * 0.5f);
  // The halo is just under twice the radius, at 24% of the colour's alpha level.
  if (glow) kit::fillCircle(center, 1.95f * radius, withAlpha(color, 0.24f), 16, "##dot", "halo");
  kit::fillCircle(center, radius, color, 16, "##dot", "dot");
  // The text that follows goes on the same line, 4 px after the dot.
  ImGui::SameLine(0, 4.0f);
}

void dotText(const std::string& text, const ImVec4& color) {
  // The dot is drawn first and then, through statusDot's SameLine, the text on its line.
  statusDot(color, true, 3.5f);
  FontScope font(FontFace::Regular, 12);
  kit::layoutText(text, palette().text, "label");
}

void statusChip(const std::string& text, const ImVec4& color) {
  FontScope font(FontFace::Regular, 13);
  const float width = kit::textSize(text).x;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The 26 extra px are the 21 px offset of the text plus 5 px after it.
  ImGui::Dummy(ImVec2(width + 26.0f, 28.0f));
  const ImVec2 center(pos.x + 11.0f, pos.y + 14.0f);
  kit::fillCircle(center, 6.0f, withAlpha(color, 0.22f), 14, "##chip", "halo");
  kit::fillCircle(center, 3.4f, color, 14, "##chip", "dot");
  kit::text(ImVec2(pos.x + 21.0f, pos.y + (28.0f - ImGui::GetFontSize()) * 0.5f), palette().textMuted, text,
            "##chip", "label");
}

void pillBadge(const std::string& text, const ImVec4& color) {
  FontScope font(FontFace::Bold, 11);
  const float width = kit::textSize(text).x;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width + 34.0f, 28.0f));
  const ImVec2 max(pos.x + width + 34.0f, pos.y + 28.0f);
  // A rounding of 99 is more than half the 28 px height, so the pill ends are fully round.
  kit::fillRect(pos, max, withAlpha(color, 0.10f), 99.0f, "##pill", "fill");
  kit::strokeRect(pos, max, withAlpha(color, 0.34f), 99.0f, 1.0f, "##pill", "outline");
  const ImVec2 center(pos.x + 14.0f, pos.y + 14.0f);
  kit::fillCircle(center, 5.5f, withAlpha(color, 0.25f), 14, "##pill", "halo");
  kit::fillCircle(center, 3.0f, color, 14, "##pill", "dot");
  kit::text(ImVec2(pos.x + 23.0f, pos.y + (28.0f - ImGui::GetFontSize()) * 0.5f), color, text, "##pill", "label");
}

bool listTile(const char* id, int icon, const std::string& title, const std::string& subtitle,
              const std::string& badge, const ImVec4& badgeColor, bool selected) {
  const Palette& p = palette();
  const std::string_view idText = view(id);
  const float avail = ImGui::GetContentRegionAvail().x;
  // The tile takes the full width and is 54 px tall. Its hit id is the id, with the title passed
  // as the recorded label.
  const kit::Hit hit = kit::hitArea(idText, ImVec2(avail, 54.0f), title);
  if (!hit.visible) return hit.clicked;
  const ImVec2 pos = hit.min;
  const float width = hit.max.x - hit.min.x;
  if (selected) {
    kit::fillRect(pos, hit.max, withAlpha(p.accent, p.dark ? 0.09f : 0.10f), 8.0f, idText, "fill");
    kit::strokeRect(pos, hit.max, withAlpha(p.accent, 0.30f), 8.0f, 1.0f, idText, "outline");
  } else {
    kit::fillRect(pos, hit.max, withAlpha(p.control, hit.hovered ? 0.85f : 0.45f), 8.0f, idText, "fill");
    kit::strokeRect(pos, hit.max, withAlpha(p.border, 0.65f), 8.0f, 1.0f, idText, "outline");
  }
  kit::fillRect(ImVec2(pos.x + 12.0f, pos.y + 12.0f), ImVec2(pos.x + 42.0f, pos.y + 42.0f), p.control, 6.0f, idText,
                "icon-box");
  kit::strokeRect(ImVec2(pos.x + 12.0f, pos.y + 12.0f), ImVec2(pos.x + 42.0f, pos.y + 42.0f), p.border, 6.0f, 1.0f,
                  idText, "icon-box-outline");
  kit::icon(icon, ImVec2(pos.x + 27.0f, pos.y + 27.0f), 15.0f, selected ? p.accent : p.textMuted, 1.55f, idText,
            "icon");

  // Room for the badge is kept even when badgeColor's alpha is zero. The badge itself is drawn
  // only when that alpha is above zero.
  float badgeRoom = 0;
  if (!badge.empty()) {
    FontScope font(FontFace::Semibold, 11);
    badgeRoom = kit::textSize(badge).x + 24.0f;
  } else if (badgeColor.w > 0) {
    badgeRoom = 24.0f;
  }
  // Title and subtitle start 54 px in and share one width that leaves space for the badge, never
  // less than 60 px.
  const float textWidth = ImMax(width - 64.0f - badgeRoom, 60.0f);
  {
    FontScope font(FontFace::Semibold, 13);
    kit::text(ImVec2(pos.x + 54.0f, pos.y + 9.0f), p.text, ellipsize(title, textWidth), idText, "title");
  }
  {
    FontScope font(FontFace::Regular, 12);
    kit::text(ImVec2(pos.x + 54.0f, pos.y + 29.0f), p.textMuted, ellipsize(subtitle, textWidth), idText,
              "subtitle");
  }
  if (badgeColor.w > 0) {
    if (badge.empty()) {
      kit::fillCircle(ImVec2(pos.x + width - 16.0f, pos.y + 27.0f), 3.0f, badgeColor, 12, idText, "badge-dot");
    } else {
      FontScope font(FontFace::Semibold, 12);
      // The badge text ends 14 px before the tile's right edge, with its dot 9 px to the left of
      // it.
      const float x = pos.x + width - 14.0f - kit::textSize(badge).x;
      kit::fillCircle(ImVec2(x - 9.0f, pos.y + 27.0f), 3.0f, badgeColor, 12, idText, "badge-dot");
      kit::text(ImVec2(x, pos.y + (54.0f - ImGui::GetFontSize()) * 0.5f), p.textMuted, badge, idText, "badge");
    }
  }
  return hit.clicked;
}

void connectionCard(int trustedCount, bool networkConnected, const std::string& statusText,
                    const ImVec4& statusColor) {
  const Palette& p = palette();
  const float avail = ImGui::GetContentRegionAvail().x;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The bar reserves the full width, 42 px tall. All the parts below are drawn on the line at y,
  // its vertical middle.
  ImGui::Dummy(ImVec2(ImMax(avail, 0.0f), 42.0f));
  const ImVec2 max(pos.x + avail, pos.y + 42.0f);
  kit::fillRect(pos, max, p.card, 10.0f, "##connection", "fill");
  kit::strokeRect(pos, max, p.border, 10.0f, 1.0f, "##connection", "outline");
  const float y = pos.y + 21.0f;
  FontScope font(FontFace::Regular, 11.5f);
  const float textY = y - ImGui::GetFontSize() * 0.5f;

  const float x = pos.x + 16.0f;
  kit::icon(Shield, ImVec2(x + 7.0f, y), 14.0f, p.accent, 1.55f, "##connection", "trust-icon");
  const std::string trusted =
      std::to_string(trustedCount) + (trustedCount == 1 ? " trusted computer" : " trusted computers");
  kit::text(ImVec2(x + 20.0f, textY), p.textMuted, trusted, "##connection", "trusted");
  // The network part follows the trusted text 24 px after its end, and its own end is kept for the
  // check below.
  const float wifiX = x + 20.0f + kit::textSize(trusted).x + 24.0f;
  kit::icon(Wifi, ImVec2(wifiX + 7.0f, y), 14.0f, networkConnected ? p.accent : p.textMuted, 1.55f, "##connection",
            "network-icon");
  const std::string network = networkConnected ? "Local network connected" : "Local network idle";
  kit::text(ImVec2(wifiX + 20.0f, textY), p.textMuted, network, "##connection", "network");
  const float networkEnd = wifiX + 20.0f + kit::textSize(network).x;

  const std::string status = "Connection status: " + statusText;
  const float statusX = max.x - 16.0f - kit::textSize(status).x;
  // The status is right-aligned. It is drawn only if it keeps 24 px clear of the network text;
  // otherwise it is left out, not shortened.
  if (statusX > networkEnd + 24.0f) {
    kit::fillCircle(ImVec2(statusX - 10.0f, y), 5.0f, withAlpha(statusColor, 0.25f), 12, "##connection",
                    "status-halo");
    kit::fillCircle(ImVec2(statusX - 10.0f, y), 3.0f, statusColor, 12, "##connection", "status-dot");
    kit::text(ImVec2(statusX, textY), p.textMuted, status, "##connection", "status");
  }
}

// Draws at a given screen position and submits no item, so the cursor does not move.
void brandMark(ImVec2 topLeft, float side) {
  const Palette& p = palette();
  const ImVec2 max(topLeft.x + side, topLeft.y + side);
  kit::fillRect(topLeft, max, withAlpha(p.accent, p.dark ? 0.08f : 0.10f), 6.0f, "##brand", "fill");
  kit::strokeRect(topLeft, max, p.accent, 6.0f, 1.5f, "##brand", "outline");
  kit::icon(Devices, ImVec2(topLeft.x + side * 0.5f, topLeft.y + side * 0.5f), 0.58f * side, p.accent, 1.6f,
            "##brand", "icon");
}

std::string ellipsize(const std::string& text, float maxWidth) {
  // A room of 12 px or less, or text that already fits, returns the text unchanged.
  if (maxWidth <= 12.0f || kit::textSize(text).x <= maxWidth) return text;
  // Shortened a whole character at a time: a byte at a time would measure
  // (and could return) a text ending inside a UTF-8 sequence, and a code
  // point at a time could leave a letter without its marks.
  const std::vector<std::size_t> bounds = utf8ClusterBounds(text);
  std::string candidate;
  // The loop reads bounds[kept] as the byte length of the first kept characters. Starting one
  // character short of the whole text, it drops one more character each pass until text plus dots
  // fits.
  for (std::size_t kept = bounds.size() - 2; kept >= 1; --kept) {
    candidate.assign(text, 0, bounds[kept]);
    candidate += "...";
    if (kit::textSize(candidate).x <= maxWidth) return candidate;
  }
  // One character left (or none).
  return text.substr(0, bounds.size() > 1 ? bounds[1] : 0) + "...";
}

std::string ellipsizeKeepingEnd(const std::string& text, std::size_t tailBytes, float maxWidth) {
  // With no tail, a tail as long as the text, or text that fits, the plain end-cut is used
  // instead.
  if (tailBytes == 0 || tailBytes >= text.size() || kit::textSize(text).x <= maxWidth) return ellipsize(text, maxWidth);
  // The tail is measured in bytes, and the head gets what the tail leaves. For example, with a 200
  // px room and a 40 px tail, the head is cut to fit 160 px.
  const std::string tail = text.substr(text.size() - tailBytes);
  const float room = maxWidth - kit::textSize(tail).x;
  const std::string head = text.substr(0, text.size() - tailBytes);
  const std::string shortHead = ellipsize(head, room);
  // If the tail leaves the head 12 px or less, or the head cannot be cut to fit, the whole text is
  // cut from the end instead, and the tail is dropped.
  if (room <= 12.0f || kit::textSize(shortHead).x > room) return ellipsize(text, maxWidth);
  return shortHead + tail;
}

std::string ellipsizeMiddle(const std::string& text, float maxWidth) {
  // Measuring goes through kit::textSize, so the cut follows the font pushed when this is called.
  return shortenInMiddle(text, maxWidth, [](std::string_view s) { return kit::textSize(s).x; });
}

}  // namespace zorvane::ui
