// The readers behind GetFileText. Each fills the failure (empty on success)
// and the text (CR LF line ends).
#pragma once
#include <atomic>
#include <exception>
#include <string>

#include "extract/failure.h"

namespace trawlet {

// The stop flag of the run this thread reads for (none outside a run). A reader
// that can take long on one file (a PDF of thousands of pages) looks at it between
// pages and throws ReaderStopped, so a stop does not wait for the whole file.
inline thread_local const std::atomic<bool>* readerStopFlag = nullptr;
struct ReaderStopped : std::exception {
    const char* what() const noexcept override { return "stopped"; }
};
inline void throwIfReaderStopped() {
    if (readerStopFlag && readerStopFlag->load(std::memory_order_relaxed)) throw ReaderStopped();
}

void GetDocxText(const std::u16string& fileName, Failure& fail, std::u16string& text);  // docx/
void GetPdfText(const std::u16string& fileName, Failure& fail, std::u16string& text);   // pdf/
// Whether the PDF engine is loaded: a failure without it says nothing about the file.
bool pdfEngineLoaded();                                                                // pdf/
void GetXlsText(const std::u16string& fileName, Failure& fail, std::u16string& text);  // xls/
void GetWpsText(const std::u16string& fileName, Failure& fail, std::u16string& text);  // wps/

}  // namespace trawlet
