#include "devicelink/frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "configdb/configtree.h"
#include "configdb/sections.h"

using namespace dalv::configdb;
using namespace dalv::link;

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

TEST(DeviceFrame, WorkedExamples) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> payload;
        std::uint8_t field;
        int rw;
        const char* frame;
    };
    const Case cases[] = {
        {"restart", {0x7F}, underlying(TField::DIRECT_COMMAND_), 1, "02 00 01 A2 D1 7F 01 F5 03"},
        {"cloud resync", {0x7E}, underlying(TField::DIRECT_COMMAND_), 1, "02 00 01 A2 D1 7E 01 F4 03"},
        {"read NETWORK_", {0x00}, underlying(TField::NETWORK_), 0, "02 00 01 03 D1 00 00 D7 03"},
        {"empty payload", {}, underlying(TField::CONFIGURATION_), 0, "02 00 00 01 D1 00 D4 03"},
    };
    for (const auto& c : cases) {
        const auto f =
            buildDeviceFrame(c.payload.empty() ? nullptr : c.payload.data(), c.payload.size(), c.field, c.rw);
        EXPECT_EQ(hex(f), c.frame) << c.what;
    }
}

TEST(DeviceFrame, SectionWritesAndTheChecksumWrap) {
    auto rec = newConfiguration();
    stampFields(*rec);
    const auto* out1 = sectionPtr(*rec, TField::OUTPUT1_);
    const auto serial = serialEnvelope(out1, 40);
    ASSERT_EQ(serial.size(), 42u);
    EXPECT_EQ(serial.front(), 0x02);
    EXPECT_EQ(serial[1], 16);
    EXPECT_EQ(serial.back(), 0x03);

    const auto cloud = buildDeviceFrame(out1 + 1, 39, underlying(TField::OUTPUT1_), 1);
    ASSERT_EQ(cloud.size(), 47u);
    EXPECT_EQ(hex({cloud.begin(), cloud.begin() + 5}), "02 00 27 90 D1");
    EXPECT_EQ(std::memcmp(cloud.data() + 5, out1 + 1, 39), 0);

    // 290 bytes of 0xFF pass 65535 before the header is added: low 16 bits.
    std::vector<std::uint8_t> ff(290, 0xFF);
    const auto big = buildDeviceFrame(ff.data(), ff.size(), underlying(TField::ADEMCO_EVENTS_), 1);
    ASSERT_EQ(big.size(), 298u);
    const unsigned sum = (0x02 + 0x01 + 0x22 + 0xA0 + 0xD1 + 290 * 0xFF) & 0xFFFF;
    EXPECT_EQ(big[295] * 256u + big[296], sum);
    EXPECT_EQ(frameChecksum(big.data(), big.size()), sum);
    EXPECT_EQ(serialEnvelope(sectionPtr(*rec, TField::ADEMCO_EVENTS_), 291).size(), 293u);
}

// Whole section frames spelled out byte for byte, their checksums added up
// by hand: the end-to-end tests cannot catch a mistake the tool and the
// simulator would share, so the frames are pinned here.
TEST(DeviceFrame, SectionFramesByteForByte) {
    const auto zeros = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += " 00";
        return s;
    };
    auto rec = newConfiguration();
    stampFields(*rec);
    rec->Outputs[1].Name.assignClear("Siren");
    rec->Outputs[1].Polarity_Int = 1;
    rec->Outputs[1].pulse_Int = 0x0302;  // frame marks inside the payload travel as they are
    struct Case {
        const char* what;
        TField field;
        int rw;
        std::string frame;
    };
    // OUTPUT1_: "Output #1" (length 9, 24 bytes behind), NORMAL, active,
    // pulse 0, no push. 02+27+10+D1 = 0x10A, the payload 0x30F: 04 19.
    // OUTPUT2_: "Siren", REVERSED, active, pulse 0x0302 (low byte first):
    // 02+27+11+D1 = 0x10B, the payload 0x20D: 03 18. A write sets bit 7 of
    // the section byte: 0x10A + 0x80 + 0x30F = 04 99.
    const Case cases[] = {
        {"answer OUTPUT1_", TField::OUTPUT1_, 0,
         "02 00 27 10 D1 09 4F 75 74 70 75 74 20 23 31" + zeros(24) + " 00 01 00 00 00 04 19 03"},
        {"answer OUTPUT2_", TField::OUTPUT2_, 0,
         "02 00 27 11 D1 05 53 69 72 65 6E" + zeros(28) + " 01 01 02 03 00 03 18 03"},
        {"write OUTPUT1_", TField::OUTPUT1_, 1,
         "02 00 27 90 D1 09 4F 75 74 70 75 74 20 23 31" + zeros(24) + " 00 01 00 00 00 04 99 03"},
    };
    for (const auto& c : cases) {
        const std::uint8_t* section = sectionPtr(*rec, c.field);
        EXPECT_EQ(hex(buildDeviceFrame(section + 1, sectionInfo(c.field)->size - 1, underlying(c.field), c.rw)),
                  c.frame)
            << c.what;
    }
}

TEST(DeviceFrame, AnswersAreReadByLengthAndSectionOnly) {
    struct Case {
        std::vector<std::uint8_t> msg;
        bool ok;
        std::uint8_t section;
        std::size_t declared, payload;
    };
    const Case cases[] = {
        {{0x02, 0x00, 0x01, 0xA2, 0xD1, 0x7F, 0, 0, 3}, true, underlying(TField::DIRECT_COMMAND_), 1, 1},
        {{0x00, 0x00, 0x02, 0x81, 0x00, 0xAA, 0xBB},
         true,
         underlying(TField::CONFIGURATION_),
         2,
         2},  // wrong start and command
        {{0x02, 0x00, 0x00, 0x7E, 0xD1}, true, 62, 0, 0},
        {{0x02, 0x01, 0x22, 0x20, 0xD1, 1, 2, 3},
         true,
         underlying(TField::ADEMCO_EVENTS_),
         290,
         3},  // length beyond the message
        {{0x02, 0x00, 0x01, 0x03}, false, 0, 0, 0},
        {{}, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto a = parseDeviceFrame(c.msg);
        ASSERT_EQ(a.has_value(), c.ok) << hex(c.msg);
        if (!a) continue;
        EXPECT_EQ(a->section, c.section) << hex(c.msg);
        EXPECT_EQ(a->declaredLength, c.declared) << hex(c.msg);
        EXPECT_EQ(a->payload.size(), c.payload) << hex(c.msg);
    }
}

}  // namespace
