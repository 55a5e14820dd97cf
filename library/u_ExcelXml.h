// Excel XML workbook reader (zip packages): ".xlsx" through a small DOM-style
// XML reader, ".xlsb", ".xltb" and ".xlab" through the binary record walk.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "u_ExcelBin.h"
#include "shared/zip/zip.h"

namespace quillon {

using Bytes = std::string;

class TMSExcelX : public TCustomMSExcel {
public:
    void Load(const std::u16string& fileName) override;
    // The package's bytes already in memory; `binary` picks the binary-workbook path.
    void LoadFromBytes(const std::string& bytes, bool binary);
    int formatClass() const { return class_; }

private:
    void loadXml(const zip::Archive& zip);
    void loadBinary(const zip::Archive& zip);
    void walkRecords(const Bytes& content, bool sharedStringPart);
    int class_ = 8;
};

// Minimal DOM-style XML reading for the workbook parts: checks that the part
// is well-formed and collects, in document order, the elements below the
// document element whose name equals `name` ignoring ASCII case, with their
// first attribute value and their text value (first text or CDATA child).
struct XmlElementInfo {
    std::u16string firstAttribute;
    std::u16string text;
};
// Throws EExcelError with the reader's message for a part that is not well-formed.
std::vector<XmlElementInfo> xmlFindElements(const std::string& part, const std::string& name);
// The same, each element handed to `f` as soon as it is complete, in document order;
// elements handed on before a failure further on stay with the caller.
void xmlEachElement(const std::string& part, const std::string& name, const std::function<void(XmlElementInfo&)>& f);

}  // namespace quillon
