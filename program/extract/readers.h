// The readers behind GetFileText. Each fills the failure text (empty on
// success; reason "|" detail "|" path) and the text (CR LF line ends).
#pragma once
#include <string>

namespace trawlet {

void GetDocxText(const std::u16string& fileName, std::u16string& failText, std::u16string& text);  // docx/
void GetPdfText(const std::u16string& fileName, std::u16string& failText, std::u16string& text);   // pdf/
void GetXlsText(const std::u16string& fileName, std::u16string& failText, std::u16string& text);   // xls/
void GetWpsText(const std::u16string& fileName, std::u16string& failText, std::u16string& text);   // wps/

}  // namespace trawlet
