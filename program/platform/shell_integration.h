// Entries in the folder context menus of the common Linux file managers that
// start the program with the clicked folder: a Dolphin service menu, a Nautilus
// script and a FileManager-Actions desktop file (read by caja-actions and the
// FileManager-Actions extensions). On Windows the same entries are the keys
// Directory\shell\Trawlet and Directory\Background\shell\Trawlet under
// HKEY_CLASSES_ROOT, and dataHome is not used.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace trawlet::shell {

inline constexpr const char* kCaption = "用“Trawlet”搜索";

// $XDG_DATA_HOME, else $HOME/.local/share.
std::string defaultDataHome();
// The files the entries live in, under dataHome.
std::vector<std::string> entryFiles(const std::string& dataHome);

// Writes (replacing) every entry; throws std::runtime_error with the reason.
void addContextMenu(const std::string& programPath, const std::string& dataHome = defaultDataHome());
// Removes the entries that exist; none existing is no error.
void removeContextMenu(const std::string& dataHome = defaultDataHome());

}  // namespace trawlet::shell
