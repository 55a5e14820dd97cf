// The quillon call contract, declared once for the library and the program.
//
// doc2str(result, path): `path` is the document's full path as a NUL-terminated
// UTF-16 string, never changed or freed by the library. On success the library
// assigns the document's text to *result as an OLE-layout string; on any failure
// it assigns the empty string (nullptr); for an extension it does not know it
// leaves *result as it was. The caller owns what it gets and frees it with
// quillon_free_string.
//
// The incoming value of *result is released: whenever the library assigns
// (success or failure, every extension it knows), it frees what *result
// held with quillon_free_string. So *result must be nullptr or a string of
// quillon_alloc_string that the caller gives up; passing a string the caller
// still frees, or one from another allocator, frees it twice or wrongly. Only
// for an extension it does not know is *result left alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <oleauto.h>
typedef BSTR quillon_string;
typedef const wchar_t* quillon_path;
#define QUILLON_CALL __stdcall
inline quillon_string quillon_alloc_string(const wchar_t* text, uint32_t units) {
    return SysAllocStringLen(text, units);
}
inline quillon_string quillon_alloc_string(const char16_t* text, uint32_t units) {
    return SysAllocStringLen(reinterpret_cast<const wchar_t*>(text), units);
}
inline void quillon_free_string(quillon_string s) { SysFreeString(s); }
inline uint32_t quillon_string_units(quillon_string s) { return SysStringLen(s); }
#else
#include <cstdlib>
// Off Windows the OLE layout is kept in UTF-16: a 32-bit byte length, the units,
// a NUL unit; the pointer handed out points at the first unit. Allocated with
// malloc so that whoever receives it frees it with free() of the block start.
typedef char16_t* quillon_string;
typedef const char16_t* quillon_path;
#define QUILLON_CALL
inline quillon_string quillon_alloc_string(const char16_t* text, uint32_t units) {
    if (units > (UINT32_MAX - 8) / 2) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(4 + size_t(units) * 2 + 2));
    if (!block) return nullptr;
    uint32_t bytes = units * 2;
    std::memcpy(block, &bytes, 4);
    auto* s = reinterpret_cast<char16_t*>(block + 4);
    if (text && units) std::memcpy(s, text, size_t(units) * 2);
    s[units] = 0;
    return s;
}
inline void quillon_free_string(quillon_string s) {
    if (s) std::free(reinterpret_cast<unsigned char*>(s) - 4);
}
inline uint32_t quillon_string_units(quillon_string s) {
    if (!s) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(s) - 4, 4);
    return bytes / 2;
}
#endif

extern "C" {
typedef void(QUILLON_CALL* doc2str_fn)(quillon_string* result, quillon_path path);
}
