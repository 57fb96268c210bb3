#pragma once
// Where the reader stopped in a file someone edits by hand, as an editor
// shows it: "line 3, column 14", both counted from 1, columns in characters
// (a tab is one), after a byte-order mark the reader skipped.

#include <string>
#include <string_view>

#include "zorvane/core/json.h"

namespace zorvane::json {

std::string parsePosition(std::string_view text, const ParseError& error);

}  // namespace zorvane::json
