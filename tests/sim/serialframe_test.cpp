#include "sim/serialframe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "configdb/sections.h"

using namespace dalv::configdb;
using namespace dalv::sim;

namespace {

std::string hexDump(const std::vector<Bytes>& requests) {
    std::string s;
    for (const auto& r : requests) {
        s += "[";
        for (auto b : r) {
            char h[4];
            std::snprintf(h, sizeof h, "%02X ", b);
            s += h;
        }
        s += "] ";
    }
    return s;
}

// A write record of `field` whose bytes after the Field byte alternate 0x03
// and 0x02, the envelope's own end and start bytes.
Bytes EnvelopeLookalike(TField field) {
    Bytes r(sectionInfo(field)->size);
    r[0] = underlying(field);
    for (std::size_t i = 1; i < r.size(); ++i) r[i] = (i % 2) ? 0x03 : 0x02;
    return r;
}

Bytes wrapFrame(const Bytes& record) {
    Bytes out{0x02};
    out.insert(out.end(), record.begin(), record.end());
    out.push_back(0x03);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(SerialRequestParser, TakesRequestsBySizeAndSkipsWhatBeginsNone) {
    const Bytes output = EnvelopeLookalike(TField::OUTPUT1_);
    const Bytes cidEvents = EnvelopeLookalike(TField::ADEMCO_EVENTS_);
    Bytes plain(output.size(), 'A');
    plain[0] = underlying(TField::OUTPUT1_);
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<Bytes> requests;
        std::size_t skipped;
    };
    const Case cases[] = {
        {"read request", {0x02, 0x25, 0x03, 0x03}, {{0x25, 0x03}}, 0},
        {"direct commands back to back",
         {0x02, 0x22, 0x7F, 0x03, 0x02, 0x22, 0x7E, 0x03},
         {{0x22, 0x7F}, {0x22, 0x7E}},
         0},
        {"writes full of 02 and 03, then a read",
         Cat({wrapFrame(output), wrapFrame(cidEvents), {0x02, 0x25, 0x10, 0x03}}),
         {output, cidEvents, {0x25, 0x10}},
         0},
        {"noise before, between and after",
         Cat({{'A', 0x03}, wrapFrame(output), {0xFF}, {0x02, 0x25, 0x01, 0x03}, {'z'}}),
         {output, {0x25, 0x01}},
         4},
        {"a start followed by no request's first byte", {0x02, 0xFF, 0x02, 0x22, 0x7F, 0x03}, {{0x22, 0x7F}}, 2},
        {"a request cut short is found again behind its start",
         {0x02, 0x25, 0x02, 0x25, 0x01, 0x03},
         {{0x25, 0x01}},
         2},
        {"a write without its end byte",
         Cat({{0x02}, plain, {0x02, 0x25, 0x10, 0x03}}),
         {{0x25, 0x10}},
         plain.size() + 1},
    };
    for (const auto& c : cases) {
        SerialRequestParser whole;
        const auto got = whole.feed(c.stream);
        EXPECT_EQ(got, c.requests) << c.what << ": got " << hexDump(got) << " want " << hexDump(c.requests);
        EXPECT_EQ(whole.skipped(), c.skipped) << c.what;

        // Arriving one byte at a time changes nothing.
        SerialRequestParser bytewise;
        std::vector<Bytes> got1;
        for (auto b : c.stream)
            for (auto& r : bytewise.feed(Bytes{b})) got1.push_back(r);
        EXPECT_EQ(got1, c.requests) << c.what << " (byte by byte): got " << hexDump(got1);
        EXPECT_EQ(bytewise.skipped(), c.skipped) << c.what << " (byte by byte)";
    }
}

TEST(SerialRequestParser, QuietLineGivesUpAnIncompleteRequest) {
    // 02 02 begins a SYSTEM_ write of 197 bytes, which would swallow the read
    // behind it; once the line is quiet the read is found.
    SerialRequestParser p;
    EXPECT_TRUE(p.feed(Bytes{0x02, 0x02, 0x25, 0x01, 0x03}).empty());
    EXPECT_TRUE(p.waiting());
    EXPECT_EQ(p.expire(), (std::vector<Bytes>{{0x25, 0x01}}));
    EXPECT_FALSE(p.waiting());
    EXPECT_EQ(p.skipped(), 1u);

    EXPECT_EQ(p.feed(Bytes{0x02, 0x25, 0x01, 0x03}), (std::vector<Bytes>{{0x25, 0x01}}));
}

}  // namespace
