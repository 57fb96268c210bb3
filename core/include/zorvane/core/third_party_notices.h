#pragma once
// The copyright notices and licence texts of the libraries the programs are
// built with, as one NUL-terminated UTF-8 text for the About view.

namespace zorvane::core {

const char* thirdPartyNotices();

}  // namespace zorvane::core
