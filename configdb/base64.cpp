#include "configdb/base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decode table entries that are no value of the alphabet.
constexpr std::uint8_t kNoDigit = 0x40;
constexpr std::uint8_t kPad = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> t{};
    t.fill(kNoDigit);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    t['='] = kPad;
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
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int nbits = 0;
    for (std::size_t i = 0; i < text.size() - pad; ++i) {
        const std::uint8_t d = digitOf(text[i]);
        if (d >= 64) return std::nullopt;
        bits = (bits << 6) | d;
        nbits += 6;
        if (nbits >= 8) {
            nbits -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> nbits));
            bits &= (1u << nbits) - 1;
        }
    }
    // The bits a padded group leaves over must be zero (RFC 4648, 3.5).
    if (bits != 0) return std::nullopt;
    return out;
}

std::size_t base64DecodeLenient(const char* in, std::size_t size, std::uint8_t* out, std::size_t outCapacity) {
    // A character outside the alphabet counts as 0; "=" keeps its marker,
    // which still takes part in the bit arithmetic of the bytes its group
    // yields.
    const auto value = [](char c) -> unsigned {
        const std::uint8_t d = digitOf(c);
        return d == kNoDigit ? 0 : d;
    };
    std::size_t o = 0;
    const auto put = [&](unsigned v) {
        if (o >= outCapacity) return false;
        out[o++] = static_cast<std::uint8_t>(v);
        return true;
    };
    for (std::size_t g = 0; g + 4 <= size; g += 4) {
        const unsigned a = value(in[g]);
        const unsigned b = value(in[g + 1]);
        const unsigned c = value(in[g + 2]);
        const unsigned d = value(in[g + 3]);
        if (!put((a << 2) | (b >> 4))) break;
        if (c == kPad) continue;
        if (!put((b << 4) | (c >> 2))) break;
        if (d == kPad) continue;
        if (!put((c << 6) | d)) break;
    }
    return o;
}
