#pragma once
// Where the agent keeps its files (settings, peers, identity key, logs).
//
// Windows: %LOCALAPPDATA%\Zorvane, the variable read as UTF-16.
// Linux:   $LOCALAPPDATA/Zorvane when set, else $XDG_DATA_HOME/Zorvane, else
//          $HOME/.local/share/Zorvane.
// Both:    the relative folder "ZorvaneData" when none of those is known.
// The folder is not created here.

#include <filesystem>

namespace zorvane::core {

std::filesystem::path defaultDataDir();

}  // namespace zorvane::core
