// Builds small PDF files in tests: one line of Helvetica text per page, with
// chosen pages replaced by an object that is not a page dictionary, and as much
// padding as asked in an object nothing refers to.
#pragma once
#include <set>
#include <string>
#include <vector>

namespace testsupport {

inline std::string makePdf(const std::vector<std::string>& pageTexts, const std::set<int>& brokenPages = {},
                           size_t padding = 0) {
    std::vector<std::string> objs;  // objs[i] is object i + 1
    const int n = int(pageTexts.size());
    std::string kids;
    for (int i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int i = 0; i < n; ++i) {
        if (brokenPages.count(i + 1)) objs.push_back("42");
        else
            objs.push_back(
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                "/Contents " +
                std::to_string(5 + 2 * i) + " 0 R >>");
        std::string content = "BT /F1 12 Tf 72 720 Td (" + pageTexts[size_t(i)] + ") Tj ET";
        objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    if (padding)
        objs.push_back("<< /Length " + std::to_string(padding) + " >>\nstream\n" + std::string(padding, ' ') +
                       "\nendstream");
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objs.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        std::string num = std::to_string(off);
        pdf += std::string(10 - num.size(), '0') + num + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace testsupport
