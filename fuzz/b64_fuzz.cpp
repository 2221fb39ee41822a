// Decodes arbitrary text, strictly and leniently into an output of a given
// capacity, and encodes arbitrary bytes.
//
// Input: the capacity (16 bits, high byte first; at most the input's size),
// then the text. The strict decoder takes only what the encoder makes: what
// it accepts encodes back to the very text. The lenient decoder writes no
// more than the capacity (the output is allocated at exactly that size), its
// result is the start of what an unbounded output receives, and it agrees
// with the strict one wherever that one accepts. Decoding what the encoder
// made gives back the bytes it was made of.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "configdb/base64.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t capacity = std::min<std::size_t>(std::size_t{data[0]} << 8 | data[1], size);
    const char* text = reinterpret_cast<const char*>(data + 2);
    const std::size_t textLen = size - 2;
    const std::string_view textView(text, textLen);

    const auto bounded = std::make_unique<std::uint8_t[]>(capacity);
    const std::size_t n = base64DecodeLenient(text, textLen, bounded.get(), capacity);
    check(n <= capacity);

    std::vector<std::uint8_t> whole(textLen / 4 * 3);
    const std::size_t m = base64DecodeLenient(text, textLen, whole.data(), whole.size());
    check(m <= whole.size());
    check(n == std::min(m, capacity));
    check(std::equal(bounded.get(), bounded.get() + n, whole.begin()));

    if (const auto strict = base64Decode(textView)) {
        check(base64Encode(*strict) == textView);
        check(
            std::equal(strict->begin(), strict->end(), whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(m)));
    }

    // Whole groups of the alphabet alone use every bit: encoding what they
    // decode to gives them back.
    if (textLen % 4 == 0 && textView.find_first_not_of(kAlphabet) == std::string_view::npos) {
        check(m == textLen / 4 * 3);
        check(base64Encode(std::span<const std::uint8_t>(whole.data(), m)) == textView);
    }

    // The same bytes as data: the encoder's text uses the alphabet, padded
    // to whole groups, and decodes to them again.
    const std::span<const std::uint8_t> bytes(data + 2, textLen);
    const std::string encoded = base64Encode(bytes);
    check(encoded.size() == base64EncodedSize(textLen));
    check(encoded.find_first_not_of(std::string(kAlphabet) + "=") == std::string::npos);
    const auto back = base64Decode(encoded);
    check(back && std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));
    return 0;
}
