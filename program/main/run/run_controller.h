// The window-free half of starting a run: input checks with their messages,
// normalisation of the search text, the folder list and the name pattern.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace trawlet {

inline constexpr const char16_t* kMsgCopyFailed =
    u"使用多线程需要创建临时文件。创建失败！\r\n请重启软件后重试或使用单线程。";
inline constexpr const char16_t* kMsgNoText = u"没有输入要查找的文本！";
inline constexpr const char16_t* kMsgBadRegex = u"正则表达式输入错误！请检查";
inline constexpr const char16_t* kMsgNoPath = u"没有搜索路径！";
inline constexpr const char16_t* kMsgNoType = u"没有勾选文件类型！";
inline constexpr const char16_t* kMsgNoFolder = u"目录不存在！\r\n";
inline constexpr const char16_t* kMsgNoSuchPath = u"文件或文件夹不存在！\r\n";
inline constexpr const char16_t* kMsgBadFileName = u"文件名中不能包含“ \\:\"<>| ”字符";
inline constexpr const char16_t* kMsgCollecting = u"正在搜索符合条件的文件...";
inline constexpr const char16_t* kMsgDone = u"搜索完毕";
// A run stopped before its end: what was searched of what was found to search, and the finds.
inline constexpr const char16_t* kMsgStopped = u"搜索已停止：已搜索 %1 / %2 个文件，找到 %3 个";

// Trim, then full-width commas become commas.
std::u16string normaliseSearchText(std::u16string_view text);
// ";"-separated folders: not trimmed, quoted pieces, empty pieces kept.
std::vector<std::u16string> splitPaths(std::u16string_view pathText);
// The first piece that is not an existing folder, if any.
std::optional<std::u16string> firstMissingFolder(const std::vector<std::u16string>& folders);
// True when the (trimmed) file-name text holds a forbidden character.
bool hasForbiddenNameChar(std::u16string_view trimmedName);
// "/" anchors, "*" added at free ends; "" gives "*".
std::u16string buildNamePattern(std::u16string_view trimmedName);

}  // namespace trawlet
