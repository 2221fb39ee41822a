// Fixed strings of the configuration record: one length byte followed by N
// single-byte Windows-1252 characters. Bytes behind the length are not part
// of the value but belong to the record: they are saved and sent unchanged.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "configdb/codepage.h"

namespace dalv::configdb {

#pragma pack(push, 1)
template <std::size_t N>
struct FixedString {
    static_assert(N > 0 && N <= 255, "the length byte holds at most 255");
    static constexpr std::size_t capacity = N;

    std::uint8_t Len;
    char Data[N];

    // The stored characters. A length byte beyond the capacity (a damaged
    // file or a board answer) is bounded by the capacity.
    std::string_view bytes() const { return {Data, std::min<std::size_t>(Len, N)}; }

    // The value as program text (UTF-8).
    std::string text() const { return cp1252ToUtf8(bytes()); }

    // Store rule of the factory values, the cloud login and the file path:
    // the bytes behind the new value keep whatever they held.
    void assignKeep(std::string_view utf8) { storeBytes(utf8ToCp1252(utf8)); }

    // Store rule of an edited row: the whole field is cleared first, so the
    // bytes behind the value are zero.
    void assignClear(std::string_view utf8) {
        Len = 0;
        std::memset(Data, 0, N);
        storeBytes(utf8ToCp1252(utf8));
    }

    // Same rules for text already in the code page (no conversion).
    void assignRawKeep(std::string_view cp) { storeBytes(cp); }

private:
    void storeBytes(std::string_view cp) {
        const std::size_t n = std::min(cp.size(), N);
        std::memcpy(Data, cp.data(), n);
        Len = static_cast<std::uint8_t>(n);
    }
};
#pragma pack(pop)

static_assert(sizeof(FixedString<33>) == 34);
static_assert(sizeof(FixedString<255>) == 256);

// The fixed string of capacity 255 that holds the first `len` bytes of `arr`;
// a `len` of 0 or less gives the empty string, more than 255 is cut to 255.
FixedString<255> arrayByteToString(const std::uint8_t* arr, int len);

}  // namespace dalv::configdb
