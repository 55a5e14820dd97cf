// Whether a PDF is locked by a user password, told from its standard security
// handler without the PDF engine: the empty password is tried the way the
// engine tries it (revisions 2 to 4: MD5 and RC4). Only a clean answer counts;
// whatever this does not follow is left to the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trawlet::textcache {

enum class PdfLock { Unknown, Open, Locked };

PdfLock pdfLock(const std::u16string& path);

// The same on the file's bytes (tests give them directly).
PdfLock pdfLockOf(std::string_view file);

// The MD5 digest of bytes (RFC 1321).
void md5(const void* data, size_t n, unsigned char out[16]);

}  // namespace trawlet::textcache
