// TPdf: the PDF component the text path uses, over the PDF engine's C interface.
// The engine library is loaded by name on the first opening in the process and
// stays loaded; on Linux a real "libpdfium.so" (beside the program, then on the
// library path) is preferred to our adapter "libtrawlet-pdfengine.so".
// A real PDFium is not thread-safe: callers serialise all use unless the engine
// says it serves several threads at once (see GetPdfText).
#pragma once
#include <climits>
#include <exception>
#include <string>
#include <vector>

#include "platform/no_copy.h"

struct fpdf_document_t__;
struct fpdf_page_t__;
struct fpdf_textpage_t__;

namespace trawlet {

// The failure detail of a document that needs a password.
inline constexpr const char16_t* kPdfPasswordError = u"Password required or incorrect password";
// The reason given when a PDF file cannot be opened; the detail says why.
inline constexpr const char16_t* kPdfOpenFailed = u"处理pdf文件失败。";

class EPdfError : public std::exception {
public:
    explicit EPdfError(std::u16string message);
    const std::u16string& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    std::u16string message_;
    std::string utf8_;
};

class TPdf : platform::NoCopy {
public:
    ~TPdf();

    std::u16string FileName;

    bool Active() const { return document_ != nullptr; }
    void setActive(bool active);  // true opens FileName, false closes it; throws EPdfError
    int PageCount() const;
    int PageNumber() const { return pageNumber_; }
    void setPageNumber(int page);  // 0 closes the current page; throws EPdfError
    // Text of the current page from a character index, up to count characters.
    std::u16string Text(int start = 0, int count = INT_MAX);

private:
    void closePage();
    fpdf_document_t__* document_ = nullptr;
    fpdf_page_t__* page_ = nullptr;
    fpdf_textpage_t__* textPage_ = nullptr;
    int pageNumber_ = 0;
};

// Whether the engine reads documents on several threads at once (each document on
// one thread). Loads the engine; throws EPdfError when none loads.
bool pdfEngineServesThreadsAtOnce();

// The library names tried in order; the default list when never set. For tests and packaging.
void setPdfEngineLibraryNames(std::vector<std::u16string> names);
std::vector<std::u16string> pdfEngineLibraryNames();

}  // namespace trawlet
