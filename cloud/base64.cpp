/*
 * Implements the base64 declared in the header. The encoder packs each three input bytes into a
 * 24-bit value and emits four six-bit indices into kAlphabet, padding a one- or two-byte tail with
 * "=". The decoder maps each character through kDecode, a 256-entry table built at compile time.
 * The string overloads size a buffer, then forward to the pointer versions.
 */
#include "cloud/base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// "=" decodes to this marker; it still takes part in the bit arithmetic of
// the bytes its group yields.
constexpr std::uint8_t kPad = 255;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> t{};  // characters outside the alphabet count as 0
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    // For "QQ==": a and b are 16, so the first byte is (16<<2)|(16>>4) = 65, and c is kPad, so the
    // group yields only that byte.
    t['='] = kPad;
    return t;
}
constexpr auto kDecode = makeDecodeTable();

}  // namespace

std::size_t B64Encode(const std::uint8_t* in, std::size_t size, char* out, std::size_t outCapacity) {
    const std::size_t need = B64EncodedSize(size);
    // The check comes before any write, so a short buffer is left untouched.
    if (need > outCapacity) return 0;
    std::size_t o = 0;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
    }
    // rest is 1 or 2. For the single byte 0xFF, v is 0xFF0000, giving indices 63 and 48 followed
    // by "==".
    if (const std::size_t rest = size - i; rest > 0) {
        std::uint32_t v = std::uint32_t{in[i]} << 16;
        if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = '=';
    }
    return o;
}

std::string B64Encode(std::span<const std::uint8_t> in) {
    std::string s(B64EncodedSize(in.size()), '\0');
    // The buffer is exactly B64EncodedSize long, so the capacity check always passes and the count
    // is not needed.
    B64Encode(in.data(), in.size(), s.data(), s.size());
    return s;
}

std::string B64Encode(std::string_view in) {
    return B64Encode(std::span(reinterpret_cast<const std::uint8_t*>(in.data()), in.size()));
}

std::size_t B64Decode(const char* in, std::size_t size, std::uint8_t* out, std::size_t outCapacity) {
    std::size_t o = 0;
    // put refuses a byte once outCapacity is reached; the loop then breaks, dropping the rest of
    // the input.
    const auto put = [&](unsigned v) {
        if (o >= outCapacity) return false;
        out[o++] = static_cast<std::uint8_t>(v);
        return true;
    };
    for (std::size_t g = 0; g + 4 <= size; g += 4) {
        const unsigned a = kDecode[static_cast<unsigned char>(in[g])];
        const unsigned b = kDecode[static_cast<unsigned char>(in[g + 1])];
        const unsigned c = kDecode[static_cast<unsigned char>(in[g + 2])];
        const unsigned d = kDecode[static_cast<unsigned char>(in[g + 3])];
        if (!put((a << 2) | (b >> 4))) break;
        // When the third character is "=", the fourth is not examined.
        if (c == kPad) continue;
        if (!put((b << 4) | (c >> 2))) break;
        if (d == kPad) continue;
        if (!put((c << 6) | d)) break;
    }
    return o;
}

std::vector<std::uint8_t> B64Decode(std::string_view in) {
    // size/4*3 bounds the bytes whole groups can give; resize trims it to what was written, and
    // empty input gives an empty vector.
    std::vector<std::uint8_t> out(in.size() / 4 * 3);
    out.resize(B64Decode(in.data(), in.size(), out.data(), out.size()));
    return out;
}
