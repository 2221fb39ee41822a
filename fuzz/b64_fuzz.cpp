// Decodes arbitrary text and encodes arbitrary bytes.
//
// Input: the text, which is also taken as the bytes to encode. The decoder
// takes only what the encoder makes: what it accepts encodes back to the
// very text, and whole groups of the alphabet alone are always accepted.
// The encoder's text uses the alphabet, padded to whole groups, and decodes
// to the bytes it was made of.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "configdb/base64.h"

using namespace dalv::configdb;

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto decoded = base64Decode(text);
    if (decoded) check(decoded->size() <= size / 4 * 3 && base64Encode(*decoded) == text);
    if (size % 4 == 0 && text.find_first_not_of(kAlphabet) == std::string_view::npos)
        check(decoded && decoded->size() == size / 4 * 3);

    const std::span<const std::uint8_t> bytes(data, size);
    const std::string encoded = base64Encode(bytes);
    check(encoded.size() == base64EncodedSize(size));
    check(encoded.find_first_not_of(std::string(kAlphabet) + "=") == std::string::npos);
    const auto back = base64Decode(encoded);
    check(back && std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));
    return 0;
}
