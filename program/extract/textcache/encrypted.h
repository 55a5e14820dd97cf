// Whether a document that could not be read is locked by a password.
#pragma once
#include <string>

namespace platform {
class File;
}

namespace trawlet::textcache {

// A compound file with an encrypted package (Word/Excel 2007 and later), a
// Word or WPS file whose header says "encrypted", a workbook with a password
// record, or a PDF with an encryption dictionary.
bool looksEncrypted(const std::u16string& path);

// A compound file the Word library can only fail on for its lock: an encrypted
// package without a WordDocument stream, or a WordDocument whose header says
// "encrypted" (the library refuses those). Its failure needs no library.
bool lockedWordDocument(const std::u16string& path);

// Whether the end of an open PDF file names an encryption dictionary.
bool pdfTailNamesEncryption(platform::File& f);

}  // namespace trawlet::textcache
