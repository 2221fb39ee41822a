/*
 * Tests base64Encode, base64Decode and base64EncodedSize. base64Decode gives a result that is
 * false when it refuses the text and otherwise dereferences to the decoded bytes. Tests cover
 * known pairs, texts the decoder must refuse, and round trips of random data at every length up to
 * 300.
 */
#include "configdb/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace dalv::configdb;

namespace {

// Inputs with 0x00 and high bytes are given explicit string_view lengths, so the encoder is tested
// on an embedded zero byte rather than stopping at it.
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

// Each text differs from encoder output in one way: padding inside or past a group, a blank, a
// character outside the alphabet, or nonzero leftover bits in a padded group.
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

// A fixed seed keeps the data reproducible; lengths 0 to 300 hit every remainder modulo 3 many
// times, and base64EncodedSize must predict each encoded length exactly.
TEST(Base64, RoundTripsEveryLength) {
    std::mt19937 rng(54);
    for (std::size_t n = 0; n <= 300; ++n) {
        std::vector<std::uint8_t> data(n);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        const std::string text = base64Encode(data);
        ASSERT_EQ(text.size(), base64EncodedSize(n));
        ASSERT_EQ(base64Decode(text), data) << "length " << n;
    }
}

}  // namespace
