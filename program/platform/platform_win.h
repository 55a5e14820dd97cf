// Windows-only parts of the platform layer: the shell's "open" verb, Explorer's
// "/e,/select," and the folder context-menu keys under HKEY_CLASSES_ROOT.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <stdexcept>
#include <string>

namespace platform::win {

// The shell's "open" verb on a file, in a normal window. False when the shell refuses.
bool shellOpen(const std::u16string& path);
// Explorer with the file selected in its folder ("explorer.exe /e,/select,<path>").
bool showInExplorer(const std::u16string& path);

inline constexpr const char16_t* kContextMenuCaption = u"用“Trawlet”搜索";
inline constexpr const char16_t* kFolderKey = u"Directory\\shell\\Trawlet";
inline constexpr const char16_t* kBackgroundKey = u"Directory\\Background\\shell\\Trawlet";

// The command line Explorer runs: the program in double quotes, a blank, then
// %1 (a folder) or %V (a folder's background) in double quotes.
std::u16string contextMenuCommand(const std::u16string& programPath, bool background);

// Replaces both keys (with their subkeys) under `root`; throws
// std::runtime_error with the system's message at the first failure, keys
// written before it stay.
void addContextMenu(const std::u16string& programPath, HKEY root = HKEY_CLASSES_ROOT);
// Deletes both keys with their subkeys where they exist; throws on failure.
void removeContextMenu(HKEY root = HKEY_CLASSES_ROOT);

// The system's text of an error code, without the trailing line end.
std::string systemMessage(DWORD code);

}  // namespace platform::win
#endif
