#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Names are UTF-8 by convention but may hold any bytes. A byte that does not start a valid
// UTF-8 sequence is read as a character of its own, outside the range of code points, so it
// compares only with the same byte.
namespace platform {

inline constexpr char32_t kFirstRawByte = 0x110000;

// Decodes the character at text[pos] and moves pos past it. pos must be < text.size().
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);

// Simple (one to one) upper-casing of one character: "ä" gives "Ä", "ß" stays "ß". Raw bytes
// and characters without an upper-case form are returned unchanged.
char32_t ToUpper(char32_t c);

// Upper-cases every character of a text; bytes that are not valid UTF-8 are kept as they are.
std::string ToUpper(std::string_view text);

} // namespace platform
