// Placeholder until this reader lands: every file of this kind fails clearly.
#include "readers.h"

namespace trawlet {

void GetDocxText(const std::u16string& fileName, std::u16string& failText, std::u16string& text) {
    text.clear();
    failText = u"处理docx文件失败。|此版本尚不能读取这种文件|" + fileName;
}

}  // namespace trawlet
