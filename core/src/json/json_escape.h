#pragma once

#include <string>
#include <string_view>

namespace zorvane::json {

// Appends text as the inside of a JSON string: \b \t \n \f \r \" \\, other
// control bytes as \u00xx; every byte from 0x20 up (UTF-8 included) is kept,
// so a stored file and a log line say exactly what they were given.
void appendEscaped(std::string& out, std::string_view text);

}  // namespace zorvane::json
