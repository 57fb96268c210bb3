#pragma once
// The widget kit: the program's own cards, headers, buttons, chips, tabs,
// switches, status marks and composite rows, painted into the current
// window's draw list over invisible hit areas. Colours come from palette()
// and faces from fonts() on every call, so a theme switch shows on the next
// frame. Lengths are pixels; "avail" is the content width at the widget's
// start.
//
// Size rule (every widget that takes an ImVec2 size): a width above 0 is used
// as given, below 0 means the full available width, 0 means fit to content
// but no wider than the rest of the line; a height above 0 is used as given,
// otherwise the widget's default height.
//
// Names from outside are long at times: a label, title or value wider than
// the room its widget has is shortened with "..." (whole characters) and
// shown whole in a tooltip while hovered, so no widget runs past its card.
//
// Text passed in is drawn as text, never used as a format, and ids are
// hashed from their bytes (see kit_internal.h), so names from outside can
// neither inject format directives nor collide with widget ids.
//
// Balance: beginCard/endCard and the font push functions/popFont come in
// pairs within a frame; the scope guards in scopes.h make the pairs by
// construction, and every widget leaves the font, style and id stacks as it
// found them.

#include <string>
#include <string_view>
#include <vector>

#include "app/src/ui/icons/icons.h"
#include "imgui.h"

namespace zorvane::ui {

// Fonts: each pushes its face at size (the nearest baked size), or the
// current font when the face is missing; popFont pops one font pushed by
// them (and nothing when none is open).
void pushRegularFont(float size);
void pushSemiboldFont(float size);
void pushBoldFont(float size);
void pushMonoFont(float size);
void popFont();

ImU32 toU32(const ImVec4& color);
ImVec4 withAlpha(const ImVec4& color, float alpha);

// Cards. A height above 0 gives a child window of that fixed height without
// a scroll bar; a height of 0 or less gives a card of the full available
// width whose height follows its content in the same frame. endCard closes
// the card whatever beginCard returned.
bool beginCard(const char* id, float height, float rounding, ImVec2 padding);
void endCard();

void spacedSeparator(float gap);

void pageHeader(const char* eyebrow, const char* title, const char* subtitle);
void cardHeader(int icon, const std::string& title, const std::string& subtitle, const ImVec4& iconColor);
void sectionLabel(const char* text, const ImVec4& color);
void secondaryText(const std::string& text, float size);
// secondaryText on one line: a text that holds a name is shortened to the
// line with "...", keeping its last keepEnd bytes (ellipsizeKeepingEnd),
// whole in its tooltip.
void secondaryLine(const std::string& text, float size, std::size_t keepEnd = 0);
// keepEnd: a value too long for the row is shortened in its middle, so its
// end (where keys sharing a long start differ) stays in view.
void infoRow(const char* label, const std::string& value, bool mono, bool rightAlign, float minValueX,
             bool keepEnd = false);

bool primaryButton(const char* label, ImVec2 size, bool arrow);
bool secondaryButton(const char* label, ImVec2 size, bool withIcon, int icon, bool arrow);
bool dangerButton(const char* label, ImVec2 size);
bool iconButton(const char* id, int icon, const char* tooltip, bool active, float side);
// A maxWidth above 0 caps the chip's width: a longer label is shortened
// with "...", whole in its tooltip.
bool chipButton(const char* id, int icon, const std::string& label, bool active, float maxWidth = 0);
bool linkButton(const char* text);
bool navButton(const char* id, int icon, const char* label, bool selected, bool badge);

// The index of the chip or tab clicked this frame, or -1.
int choiceChips(const char* id, const std::vector<std::string>& labels, int selected, int highlighted, int columns);
int tabBar(const char* id, const std::vector<const char*>& labels, int selected);

// Both flip *value on a click and return whether they did; the new state
// shows in the same frame.
bool toggleSwitch(const char* id, bool* value);
bool toggleRow(const char* id, const char* label, const char* description, bool* value);

void statusDot(const ImVec4& color, bool glow, float radius);
void dotText(const std::string& text, const ImVec4& color);
void statusChip(const std::string& text, const ImVec4& color);
void pillBadge(const std::string& text, const ImVec4& color);

bool listTile(const char* id, int icon, const std::string& title, const std::string& subtitle,
              const std::string& badge, const ImVec4& badgeColor, bool selected);
void connectionCard(int trustedCount, bool networkConnected, const std::string& statusText,
                    const ImVec4& statusColor);
void brandMark(ImVec2 topLeft, float side);

// text shortened with "..." to fit maxWidth in the current font; cut at
// character boundaries, never inside a UTF-8 sequence.
std::string ellipsize(const std::string& text, float maxWidth);
// ellipsize for a text whose last tailBytes tell it apart from others (a
// monitor title's " · <short id>"): the part before them is shortened and
// they stay whole; when even they do not fit, ellipsize of the whole text.
std::string ellipsizeKeepingEnd(const std::string& text, std::size_t tailBytes, float maxWidth);
// text shortened in its middle ("VENDOR-MO...0001") to fit maxWidth in the
// current font, start and end kept whole characters (shortenInMiddle).
std::string ellipsizeMiddle(const std::string& text, float maxWidth);

}  // namespace zorvane::ui
