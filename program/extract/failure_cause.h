// A failure's detail as a person reads it: the cause in plain Chinese where the
// reader's or engine's words tell it, with those words after it.
#pragma once
#include <string>
#include <string_view>

namespace trawlet {

inline constexpr const char16_t* kCauseLocked = u"文档有密码保护";
inline constexpr const char16_t* kCauseDamaged = u"文件已损坏";
inline constexpr const char16_t* kCauseWrongType = u"文件内容不是这种文档（已损坏，或扩展名与内容不符）";
inline constexpr const char16_t* kCauseUnsupported = u"不支持的文件格式或版本";
inline constexpr const char16_t* kCauseUnreadable = u"无法读取文件";
inline constexpr const char16_t* kCauseNoPermission = u"没有读取权限";
inline constexpr const char16_t* kCauseTooLarge = u"文档中的部分过大";
inline constexpr const char16_t* kCauseNoEngine = u"没有可用的PDF读取引擎";

// The cause the engine's words tell, or none (words already in Chinese tell their own).
const char16_t* failureCause(std::u16string_view engineWords);
// "cause（engine words）" when the cause is known, else the words as they are.
std::u16string explainDetail(std::u16string_view engineWords);

}  // namespace trawlet
