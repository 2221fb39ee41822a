/*
 * Checks the base64 codec in cloud/base64.h: the standard encoding vectors, the decoder's rules
 * for padding, stray characters and partial groups, and that neither direction writes past the
 * capacity it is given.
 */
#include "cloud/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Formats bytes as uppercase hex pairs joined by single spaces, so decoded output compares as
// readable text; no bytes give the empty string.
std::string hex(const std::vector<std::uint8_t>& v) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (auto b : v) {
        if (!s.empty()) s += ' ';
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

TEST(Base64, EncodesTheStandardVectors) {
    const std::pair<std::string_view, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string_view("\xFF\xFE\x00", 3), "//4A"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(B64Encode(in), out) << "input \"" << in << "\"";
}

// Four bytes encode as two padded groups, eight characters: with room for only seven the encoder
// returns 0 and leaves every byte of the buffer as it was.
TEST(Base64, EncoderRefusesATooSmallOutput) {
    const std::uint8_t in[4] = {1, 2, 3, 4};
    char out[8];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(B64Encode(in, 4, out, 7), 0u);
    EXPECT_EQ(std::string(out, 8), "########");
    EXPECT_EQ(B64Encode(in, 4, out, 8), 8u);
}

TEST(Base64, DecodesByTheGroupRules) {
    struct Case {
        const char* in;
        const char* bytes;
    };
    // For "Q!JD" the values are Q=16, !=0, J=9, D=3, whose 24 bits 010000 000000 001001 000011
    // regroup into the bytes 40 02 43.
    const Case cases[] = {
        {"QUJD", "41 42 43"},
        {"QUI=", "41 42"},                  // fourth "=": two bytes
        {"QQ==", "41"},                     // third "=": one byte
        {"QQ=x", "41"},                     // third "=": one byte whatever the fourth
        {"QUJDREU", "41 42 43"},            // 7 characters: the remainder is ignored
        {"QUJ", ""},                        // no whole group
        {"Q!JD", "40 02 43"},               // outside the alphabet counts as 0
        {"QU\r\nJD", "41 40 00"},           // line breaks are not skipped
        {"QUJDREVG", "41 42 43 44 45 46"},  //
        {"Zm9vYmFy", "66 6F 6F 62 61 72"},  //
    };
    for (const auto& c : cases) EXPECT_EQ(hex(B64Decode(c.in)), c.bytes) << "input \"" << c.in << "\"";
}

// "QUJDREVG" decodes to six bytes, but with capacity 4 only the first four are written and the
// 0xEE guard bytes after them stay.
TEST(Base64, DecoderNeverWritesPastItsCapacity) {
    std::uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(B64Decode("QUJDREVG", 8, out, 4), 4u);
    EXPECT_EQ(hex({out, out + 8}), "41 42 43 44 EE EE EE EE");
    EXPECT_EQ(B64Decode("QUJD", 4, out, 0), 0u);
}

TEST(Base64, RoundTripsEveryLength) {
    // A fixed seed keeps the data reproducible; lengths 0 to 300 cover every remainder modulo 3
    // and check B64EncodedSize against the real output length.
    std::mt19937 rng(54);
    for (std::size_t n = 0; n <= 300; ++n) {
        std::vector<std::uint8_t> data(n);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        const std::string text = B64Encode(data);
        ASSERT_EQ(text.size(), B64EncodedSize(n));
        ASSERT_EQ(B64Decode(text), data) << "length " << n;
    }
}

}  // namespace
