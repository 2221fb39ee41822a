#include "configdb/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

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

std::vector<std::uint8_t> lenient(std::string_view text) {
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    out.resize(base64DecodeLenient(text.data(), text.size(), out.data(), out.size()));
    return out;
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
        {std::string_view("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(base64Encode(in), out) << "input \"" << in << "\"";
        const auto back = base64Decode(out);
        ASSERT_TRUE(back) << out;
        EXPECT_EQ(std::string(back->begin(), back->end()), in) << out;
    }
}

TEST(Base64, StrictDecodingTakesOnlyWhatTheEncoderMakes) {
    for (const char* bad : {
             "Zg=",        // not whole groups
             "Zm9v=",      //
             "QUJD=",      //
             "Z===",       // three "="
             "Q===",       //
             "Zg=a",       // "=" before the end
             "Zg==Zg==",   //
             "QUJ=QUJD",   //
             "Zm9v Yg==",  // a blank
             "QU JD",      //
             "AB$=",       // outside the alphabet
             "QR==",       // leftover bits of a padded group
             "QUK=",       //
         })
        EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST(Base64, LenientDecodingFollowsTheGroupRules) {
    struct Case {
        const char* in;
        const char* bytes;
    };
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
    for (const auto& c : cases) EXPECT_EQ(hex(lenient(c.in)), c.bytes) << "input \"" << c.in << "\"";
}

TEST(Base64, LenientDecodingNeverWritesPastItsCapacity) {
    std::uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(base64DecodeLenient("QUJDREVG", 8, out, 4), 4u);
    EXPECT_EQ(hex({out, out + 8}), "41 42 43 44 EE EE EE EE");
    EXPECT_EQ(base64DecodeLenient("QUJD", 4, out, 0), 0u);
}

TEST(Base64, RoundTripsEveryLength) {
    std::mt19937 rng(54);
    for (std::size_t n = 0; n <= 300; ++n) {
        std::vector<std::uint8_t> data(n);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        const std::string text = base64Encode(data);
        ASSERT_EQ(text.size(), base64EncodedSize(n));
        ASSERT_EQ(base64Decode(text), data) << "length " << n;
        ASSERT_EQ(lenient(text), data) << "length " << n;
    }
}

}  // namespace
