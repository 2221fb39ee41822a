/*
 * Converts bytes to base64 text and back. Encoding turns each three input bytes into four alphabet
 * characters and pads the tail; decoding looks each character up in a table built at compile time
 * from the same alphabet, so both directions share one character order.
 */
#include "configdb/base64.h"

#include <array>

namespace dalv::configdb {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The decode table's entry for a character outside the alphabet.
constexpr std::uint8_t kNoDigit = 0xFF;

// Every entry starts as kNoDigit and only the 64 alphabet characters get their index, so '=' and
// every other byte look up as kNoDigit.
constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> t{};
    t.fill(kNoDigit);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return t;
}
constexpr auto kDecode = makeDecodeTable();

std::uint8_t digitOf(char c) { return kDecode[static_cast<unsigned char>(c)]; }

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> in) {
    std::string out;
    out.reserve(base64EncodedSize(in.size()));
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
    }
    // One leftover byte gives two characters and "=="; two give three characters and "=". Example:
    // "M" (0x4D) gives "TQ==".
    if (const std::size_t rest = in.size() - i; rest > 0) {
        std::uint32_t v = std::uint32_t{in[i]} << 16;
        if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64Encode(std::string_view in) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(in.data()), in.size()));
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two trailing '=' are counted; any other '=' then fails the digit lookup below.
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int nbits = 0;
    for (std::size_t i = 0; i < text.size() - pad; ++i) {
        const std::uint8_t d = digitOf(text[i]);
        if (d == kNoDigit) return std::nullopt;
        bits = (bits << 6) | d;
        nbits += 6;
        if (nbits >= 8) {
            nbits -= 8;
            // The top eight held bits form a byte and are dropped. For "TQ==" the twelve bits
            // yield 0x4D and four zero bits remain, which passes the check below; "TR==" leaves a
            // set bit and is rejected.
            out.push_back(static_cast<std::uint8_t>(bits >> nbits));
            bits &= (1u << nbits) - 1;
        }
    }
    // The bits a padded group leaves over must be zero (RFC 4648, 3.5).
    if (bits != 0) return std::nullopt;
    return out;
}

}  // namespace dalv::configdb
