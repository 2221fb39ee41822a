/*
 * Converts text between UTF-8 and a single-byte code page that matches Latin-1 except for the
 * bytes 0x80 to 0x9F, and finds and escapes control characters. utf8CharAt decodes one character
 * and appendUtf8 encodes one; the two bulk converters loop over these, mapping each character
 * through byteToUnicode or unicodeToByte. controlAt spots a C0 control, DEL or a UTF-8 encoded C1
 * control, and serves both hasControlCharacter and escapeControlCharacters.
 */
#include "configdb/codepage.h"

#include <array>
#include <cstdint>

namespace dalv::configdb {

namespace {

// Unicode code points of the bytes 0x80 to 0x9F; the rest of the code page
// equals Latin-1.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t byteToUnicode(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F) return kHigh[b - 0x80];
    return b;
}

// Returns -1 for a character the code page cannot hold. For example, U+20AC is found at index 0 of
// kHigh and becomes byte 0x80.
int unicodeToByte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == c) return static_cast<int>(0x80 + i);
    return -1;
}

}  // namespace

// The caller must keep `at` below text.size(). A bad lead byte, a truncated sequence or a bad
// continuation byte yields length 1 and invalid, so a scan moves on by a single byte.
Utf8Char utf8CharAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1, true};
    const std::size_t n = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || at + n > text.size()) return {lead, 1, false};
    // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    char32_t c = lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[at + k]);
        if ((b & 0xC0) != 0x80) return {lead, 1, false};
        c = (c << 6) | (b & 0x3F);
    }
    return {c, n, true};
}

// The branches pick the one to four byte form from the code point's range.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf8ToCp1252(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        // Malformed UTF-8 becomes "?", one for each byte that starts no
        // sequence; so does a character the code page lacks.
        const Utf8Char c = utf8CharAt(in, i);
        const int byte = c.valid ? unicodeToByte(c.code) : -1;
        out += byte < 0 ? '?' : static_cast<char>(byte);
        i += c.length;
    }
    return out;
}

std::string cp1252ToUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (char ch : in) appendUtf8(out, byteToUnicode(static_cast<unsigned char>(ch)));
    return out;
}

namespace {

// The length of the control character at `i` (1, or 2 for a C1 control), or 0.
std::size_t controlAt(std::string_view t, std::size_t i) {
    const auto b = static_cast<unsigned char>(t[i]);
    if (b < 0x20 || b == 0x7F) return 1;
    // A C1 control arrives in UTF-8 as 0xC2 followed by 0x80 to 0x9F, so both bytes are taken
    // together.
    if (b == 0xC2 && i + 1 < t.size()) {
        const auto c = static_cast<unsigned char>(t[i + 1]);
        if (c >= 0x80 && c <= 0x9F) return 2;
    }
    return 0;
}

}  // namespace

bool hasControlCharacter(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if (controlAt(utf8, i) != 0) return true;
    return false;
}

std::string escapeControlCharacters(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = controlAt(utf8, i);
        if (n == 0) {
            out += utf8[i++];
            continue;
        }
        const auto code = n == 1 ? static_cast<unsigned char>(utf8[i]) : static_cast<unsigned char>(utf8[i + 1]);
        if (code == '\t')
            out += "\\t";
        else if (code == '\n')
            out += "\\n";
        else if (code == '\r')
            out += "\\r";
        else
            out += std::string(n == 1 ? "\\x" : "\\u00") + kHex[code >> 4] + kHex[code & 15];
        i += n;
    }
    return out;
}

}  // namespace dalv::configdb
