// The one converter between program text (UTF-8) and the 8-bit code page of
// the record (Windows-1252). Every text that enters or leaves a configuration
// passes through here. Also the one UTF-8 decoder and encoder of the
// programs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dalv::configdb {

// One character of UTF-8 text as utf8CharAt reads it.
struct Utf8Char {
    char32_t code = 0;       // its value; the byte itself when it starts no sequence
    std::size_t length = 1;  // bytes it takes (1 when it starts no sequence)
    bool valid = false;      // false: the byte at `at` starts no sequence
};

// Reads the character that starts at byte `at` (< text.size()) of UTF-8
// text. A byte below 0x80 is a character of its own. A lead byte 0xC0-0xDF,
// 0xE0-0xEF or 0xF0-0xF7 with one, two or three continuation bytes
// (0x80-0xBF) after it forms a sequence, whose value is taken as the bits
// give it: overlong forms, surrogates and values above U+10FFFF are not
// refused here, each caller decides about them. Any other byte, and a lead
// byte whose continuation bytes are missing, starts no sequence.
Utf8Char utf8CharAt(std::string_view text, std::size_t at);

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF).
void appendUtf8(std::string& out, char32_t c);

// UTF-8 to Windows-1252. Characters the code page lacks, and malformed UTF-8,
// become "?".
std::string utf8ToCp1252(std::string_view utf8);

// Windows-1252 to UTF-8. The five bytes that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, so
// every byte survives a round trip.
std::string cp1252ToUtf8(std::string_view cp);

// True when the UTF-8 text holds a control character: a code below 32, DEL,
// or one of the C1 controls U+0080 to U+009F.
bool hasControlCharacter(std::string_view utf8);

// The text with every control character written as an escape, so that it
// stays on one line and in one TAB-separated column: TAB as \t, LF as \n, CR
// as \r, the other codes below 32 and DEL as \xHH, the C1 controls as \u00HH.
// Everything else, backslashes included, is left as it is.
std::string escapeControlCharacters(std::string_view utf8);

}  // namespace dalv::configdb
