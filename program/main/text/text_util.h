// Small string helpers shared by the core and both front ends.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trawlet {

// Removes every character with a code of 32 or less from both ends.
std::u16string trimText(std::u16string_view s);
// One-character upper-casing that never changes the length (surrogates stay).
char16_t upcaseChar(char16_t c);
std::u16string upcaseText(std::u16string_view s);
// A-Z / a-z only.
char16_t asciiUpper(char16_t c);
bool equalsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);
bool startsWithIgnoreAsciiCase(std::u16string_view s, std::u16string_view prefix);

// Delimited list splitting with quoted pieces ("a;b" style): a piece that begins
// with a double quote runs to the next undoubled quote, "" stands for one quote,
// the delimiter inside belongs to the piece. Characters after the closing quote up
// to the next delimiter are kept with the piece, or form a piece of their own when
// restIsOwnPiece. Pieces are not trimmed, empty pieces stay.
std::vector<std::u16string> splitDelimited(std::u16string_view s, char16_t delimiter, bool restIsOwnPiece = false);

std::u16string toU16(std::string_view ascii);  // UTF-8 input
std::string toU8(std::u16string_view s);
std::u16string decimalU16(int64_t n);

}  // namespace trawlet
