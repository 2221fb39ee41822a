// The one converter between program text (UTF-8) and the 8-bit code page of
// the record (Windows-1252). Every text that enters or leaves a configuration
// passes through here.
#pragma once

#include <string>
#include <string_view>

// UTF-8 to Windows-1252. Characters the code page lacks, and malformed UTF-8,
// become "?".
std::string utf8ToCp1252(std::string_view utf8);

// Windows-1252 to UTF-8. The five bytes that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, so
// every byte survives a round trip.
std::string cp1252ToUtf8(std::string_view cp);

// True when the UTF-8 text holds a control character: a code below 32, DEL,
// or one of the C1 controls U+0080 to U+009F.
bool HasControlCharacter(std::string_view utf8);

// The text with every control character written as an escape, so that it
// stays on one line and in one TAB-separated column: TAB as \t, LF as \n, CR
// as \r, the other codes below 32 and DEL as \xHH, the C1 controls as \u00HH.
// Everything else, backslashes included, is left as it is.
std::string EscapeControlCharacters(std::string_view utf8);
