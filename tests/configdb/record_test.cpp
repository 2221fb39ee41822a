/*
 * Tests the configuration record layer: the factory record is checked byte for byte against an
 * image built here from absolute offsets, and the section table's offsets and sizes are checked.
 * The fixed-length string store rules, Windows-1252 conversion and single-character UTF-8 decoding
 * are tested too. Each test zeroes its own record or buffer. The only shared state is
 * ConfigurationCounter, which setFactoryValues advances, so a test reads the counter relative to
 * its own calls.
 */
#include "configdb/record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "configdb/codepage.h"
#include "configdb/defaults.h"
#include "configdb/fixedstring.h"
#include "configdb/sections.h"

using namespace dalv::configdb;

namespace {

// Formats n bytes as two lowercase hex digits each followed by a space, e.g. {0x0A, 0xFF} gives
// "0a ff ", to show the bytes around a mismatch.
std::string hex(const std::uint8_t* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
        s += ' ';
    }
    return s;
}

// The factory record written out independently of the code under test: every
// item at its absolute offset in the record, as the layout tables give it.
std::vector<std::uint8_t> expectedFactoryImage(int boardNumber) {
    // 15940 is the BOARD_ size from the section table test; every byte not set below must stay
    // zero in the real record.
    std::vector<std::uint8_t> img(15940, 0);
    // Writes a length-prefixed string, with its length byte at off and its characters from off+1;
    // nothing checks the slot's capacity, so each string must fit where it is placed.
    auto str = [&](std::size_t off, const std::string& s) {
        img[off] = static_cast<std::uint8_t>(s.size());
        std::memcpy(&img[off + 1], s.data(), s.size());
    };
    str(1, "BOARD " + std::to_string(boardNumber));
    str(35, "1.00");
    str(326, "System Configuration");
    str(360, "Ver.1.00");
    str(396, "SYSTEM");
    str(430, "Ver.1.00");
    str(440, "Ver.1.00");
    str(450, "cloud.dalv-54.example:443");
    str(516, "ws/v2/central?centralID=");
    str(582, "735184");
    str(593, "192.168.2.100");
    str(612, "255.255.255.0");
    str(631, "192.168.2.1");
    str(650, "192.168.2.1");
    str(669, "192.168.2.1");
    str(722, "administrator");
    str(756, "qvelt");
    img[790] = 1;
    const char* codes[4] = {"402958", "613047", "859216", "270681"};
    for (int i = 0; i < 4; ++i) {
        // User blocks are 52 bytes apart from 791, so user 4 starts at 791+156=947, as USER4_ does
        // in the section table; inside a block the name is at +1, the code at +35, and the nine
        // bytes +43..+51 are set to 1.
        const std::size_t u = 791 + 52 * i;
        str(u + 1, "User #" + std::to_string(i + 1));
        str(u + 35, codes[i]);
        for (int k = 43; k <= 51; ++k) img[u + k] = 1;
    }
    for (int i = 0; i < 5; ++i) {
        // Input blocks are 41 bytes apart, so the fifth one starts at 999+164=1163, the INPUT_ARM_
        // offset in the section table.
        const std::size_t in = 999 + 41 * i;
        str(in + 1, "Input #" + std::to_string(i + 1));
        img[in + 35] = 1;
        img[in + 36] = 1;
    }
    for (int i = 0; i < 4; ++i) {
        const std::size_t o = 1204 + 40 * i;
        str(o + 1, "Output #" + std::to_string(i + 1));
        img[o + 36] = 1;
    }
    for (int i = 0; i < 8; ++i) {
        // Camera blocks are 233 bytes apart, so camera 8 starts at 1364+7*233=2995, the IPCAMERA8_
        // offset.
        const std::size_t c = 1364 + 233 * i;
        str(c + 1, "IPCamera #" + std::to_string(i + 1));
        str(c + 35, "OFF");
        img[c + 230] = 2;
        img[c + 231] = 3;
    }
    for (int i = 0; i < 2; ++i) {
        const std::size_t p = 3228 + 65 * i;
        str(p + 1, "CID PARAMETERS #" + std::to_string(i + 1));
        str(p + 35, "192.168.2.100");
        str(p + 53, "996931");
        // Only the first of the two blocks gets 1 at +63 and +64; the second keeps zeros there.
        img[p + 63] = i == 0 ? 1 : 0;
        img[p + 64] = i == 0 ? 1 : 0;
    }
    const std::string empty = "                ,[A-CID]   ,[DCS]     /     ,     /     ";
    // Each entry starts 58 bytes after the last; the fifth lands at 3359+232=3591, which the
    // offsetof check in the section table test pins down.
    for (int i = 0; i < 5; ++i) str(3359 + 58 * i, empty);
    return img;
}

TEST(FactoryDefaults, RecordMatchesTheFactoryTablesByteForByte) {
    TDataRec rec;
    // The zero fill makes padding and untouched bytes match the zero-filled expected image.
    std::memset(&rec, 0, sizeof rec);
    setFactoryValues(&rec);
    // The counter is read after setFactoryValues, so it already holds the number that went into
    // the name.
    const auto expected = expectedFactoryImage(ConfigurationCounter);
    const auto* actual = reinterpret_cast<const std::uint8_t*>(&rec);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i]) {
            // The dump starts 8 bytes before the difference, or at 0 near the start. FAIL ends the
            // test, so only the first difference is reported.
            const std::size_t from = i < 8 ? 0 : i - 8;
            FAIL() << "first difference at offset " << i << "\n expected: " << hex(&expected[from], 16)
                   << "\n actual:   " << hex(actual + from, 16);
        }
    }
}

// Two calls in a row give consecutive numbers, so each call raises the counter once before writing
// the name.
TEST(FactoryDefaults, RunningNameCountsEveryNewAndNothingElse) {
    TDataRec a, b;
    std::memset(&a, 0, sizeof a);
    std::memset(&b, 0, sizeof b);
    const int before = ConfigurationCounter;
    setFactoryValues(&a);
    setFactoryValues(&b);
    EXPECT_EQ(a.Name.text(), "BOARD " + std::to_string(before + 1));
    EXPECT_EQ(b.Name.text(), "BOARD " + std::to_string(before + 2));
    EXPECT_EQ(underlying(a.Field), 0) << "Field bytes are stamped on attaching, not by the factory values";
    EXPECT_EQ(a.Inputs[4].Name.text(), "Input #5");
    // "cloud.dalv-54.example:443" is 25 characters.
    EXPECT_EQ(a.Sys.Cloud.text().size(), 25u);
}

TEST(SectionTable, OffsetsAndSizesOfEverySection) {
    struct Case {
        TField f;
        std::size_t offset, size;
    };
    static const Case cases[] = {
        {TField::BOARD_, 0, 15940},          {TField::CONFIGURATION_, 325, 70}, {TField::SYSTEM_, 395, 197},
        {TField::NETWORK_, 592, 199},        {TField::USER1_, 791, 52},         {TField::USER4_, 947, 52},
        {TField::INPUT1_, 999, 41},          {TField::INPUT4_, 1122, 41},       {TField::INPUT_ARM_, 1163, 41},
        {TField::OUTPUT1_, 1204, 40},        {TField::OUTPUT4_, 1324, 40},      {TField::IPCAMERA1_, 1364, 233},
        {TField::IPCAMERA8_, 2995, 233},     {TField::ADEMCO1_, 3228, 65},      {TField::ADEMCO2_, 3293, 65},
        {TField::ADEMCO_EVENTS_, 3358, 291},
    };
    // Each listed section must be found with that offset and size. The group and marker fields in
    // the second loop must give no entry.
    for (const auto& c : cases) {
        const auto s = sectionInfo(c.f);
        ASSERT_TRUE(s) << fieldTag(c.f);
        EXPECT_EQ(s->offset, c.offset) << fieldTag(c.f);
        EXPECT_EQ(s->size, c.size) << fieldTag(c.f);
    }
    for (TField none : {TField::USERS_, TField::INPUTS_, TField::OUTPUTS_, TField::IPCAMERAS_, TField::ADEMCOS_,
                        TField::EVENTS_, TField::DIRECT_COMMAND_, TField::END_FIELD_})
        EXPECT_FALSE(sectionInfo(none)) << fieldTag(none);
    // Offset 3358 plus a 1-byte lead plus four 58-byte entries gives 3591, the start of the fifth
    // event-text entry.
    EXPECT_EQ(offsetof(TDataRec, AdemcoEvent) + offsetof(TCidEventsRec, Events) + 4 * sizeof(TCidSia), 3591u);
    // These two checks place the last of the event entries and the index inside the 15940-byte
    // record.
    EXPECT_EQ(offsetof(TDataRec, Events) + offsetof(CallbackLog, EventsArray) + 1023 * sizeof(TEvents_t), 15926u);
    EXPECT_EQ(offsetof(TDataRec, Events) + offsetof(CallbackLog, idx), 15938u);
}

TEST(FixedString, TheTwoStoreRules) {
    FixedString<33> s;
    // Filling with 0xAA makes any byte the store leaves untouched visible.
    std::memset(&s, 0xAA, sizeof s);

    // A 40-character input is cut to the capacity of 33.
    s.assignKeep(std::string(40, 'x'));
    EXPECT_EQ(s.Len, 33);
    EXPECT_EQ(s.text(), std::string(33, 'x'));

    s.assignKeep("abc");
    EXPECT_EQ(s.text(), "abc");
    // assignKeep writes only the new characters and the length, so Data[3] still holds 'x' from
    // the earlier store.
    EXPECT_EQ(static_cast<unsigned char>(s.Data[3]), 'x') << "the keep rule leaves the old bytes behind";

    s.assignClear("abc");
    EXPECT_EQ(s.text(), "abc");
    for (std::size_t i = 3; i < 33; ++i) ASSERT_EQ(s.Data[i], 0) << "byte " << i;
}

TEST(FixedString, LengthBeyondCapacityIsBounded) {
    FixedString<7> s;
    std::memset(&s, 'z', sizeof s);
    // A length byte larger than the capacity is bounded when read: text() yields at most 7 bytes.
    s.Len = 200;
    EXPECT_EQ(s.text(), std::string(7, 'z'));
}

TEST(CodePage, Windows1252BothWays) {
    struct Case {
        const char* utf8;
        const char* cp;
    };
    static const Case cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"Caf\xC3\xA9", "Caf\xE9"},
        {"\xE2\x82\xAC 5", "\x80 5"},        // euro sign
        {"\xC5\x93uvre", "\x9Cuvre"},        // oe ligature
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},  // no such characters in the code page
        {"bad \xC3", "bad ?"},               // cut UTF-8 sequence
        {"\xA9\xC3x", "??x"},                // stray continuation byte, broken sequence
        {"\xED\xA0\x80!", "?!"},             // a surrogate: one character the code page lacks
    };
    // The reverse trip is checked only where no '?' was produced, because '?' replaces the
    // original character.
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp) << c.utf8;
        if (std::string(c.cp).find('?') == std::string::npos) {
            EXPECT_EQ(cp1252ToUtf8(c.cp), c.utf8) << c.utf8;
        }
    }
    // Every byte survives a trip to program text and back.
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
}

TEST(CodePage, Utf8CharAtReadsOneCharacter) {
    struct Case {
        std::string_view text;
        char32_t code;
        std::size_t length;
        bool valid;
    };
    const Case cases[] = {
        {"A", U'A', 1, true},
        {"\xC3\xA9x", 0xE9, 2, true},
        {"\xE2\x82\xAC", 0x20AC, 3, true},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
        // Taken as the bits give it; the caller judges.
        {"\xC0\x80", 0, 2, true},                 // overlong
        {"\xED\xA0\x80", 0xD800, 3, true},        // surrogate
        {"\xF7\xBF\xBF\xBF", 0x1FFFFF, 4, true},  // above U+10FFFF
        // No sequence: the byte itself, one byte long.
        {"\xA9", 0xA9, 1, false},                  // continuation byte
        {"\xF8\x80\x80\x80\x80", 0xF8, 1, false},  // no lead byte
        {"\xE2\x82", 0xE2, 1, false},              // cut short
        {"\xE2(\xAC", 0xE2, 1, false},             // not a continuation byte
    };
    for (const auto& c : cases) {
        // A byte that starts no valid sequence is reported as its own code with length 1, so a
        // caller can step over it one byte at a time.
        const Utf8Char got = utf8CharAt(c.text, 0);
        EXPECT_EQ(got.code, c.code) << c.text;
        EXPECT_EQ(got.length, c.length) << c.text;
        EXPECT_EQ(got.valid, c.valid) << c.text;
    }
    std::string out;
    // The four code points need 1, 2, 3 and 4 bytes in turn.
    for (char32_t c : {U'A', char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}}) appendUtf8(out, c);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(arrayByteToString, TakesTheFirstBytes) {
    const std::uint8_t bytes[] = {'#', 'O', 'K', 'x'};
    EXPECT_EQ(std::string(arrayByteToString(bytes, 3).bytes()), "#OK");
    EXPECT_EQ(arrayByteToString(bytes, 0).Len, 0);
    // A negative count gives an empty string, as a count of zero does.
    EXPECT_EQ(arrayByteToString(bytes, -5).Len, 0);
}

}  // namespace
