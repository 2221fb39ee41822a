/*
 * Exercises the WebSocket framing layer. wsEncode turns a Twsc (datain, len, TypeCode) into a
 * masked client frame in dataout, and wsEncodeControl builds masked control frames.
 * WsStreamDecoder collects reads of any size through feed() and hands out whole frames through
 * next(). decodeFrames and decodeWs turn received bytes or frames into Twsc and TWSdata results.
 * Encoded frames are checked by reading the masking key back out of the frame and XOR-ing the
 * payload with it. Received frames are built unmasked by serverFrame, the way the relay sends
 * them.
 */
#include "cloud/wsframe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configdb/base64.h"

using namespace dalv::configdb;
using namespace dalv::cloud;

namespace {

using toBytes = std::vector<std::uint8_t>;

// Upper-case hex pairs joined by single spaces, e.g. {0x82, 0x7E} gives "82 7E"; an empty vector
// gives "", which the tests compare against to expect no bytes.
std::string hex(const toBytes& v) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (auto b : v) {
        if (!s.empty()) s += ' ';
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// Byte i is seed + 7*i cut to 8 bits, e.g. pattern(3, 5) is 05 0C 13; neighbouring bytes always
// differ, so a payload shifted by one byte or XOR-ed with the wrong key byte fails the comparison.
toBytes pattern(std::size_t n, std::uint8_t seed = 0) {
    toBytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// An unmasked frame as the relay sends it.
toBytes serverFrame(std::uint8_t head, const toBytes& payload) {
    // The head byte (FIN, RSV and opcode bits) is passed through as given, so tests can build
    // reserved or continuation frames too.
    toBytes f{head};
    // The length form follows the size: up to 125 sits in the second byte, up to 65535 is marker
    // 126 plus a big-endian 16-bit length (256 gives 7E 01 00), and anything larger is 127 plus a
    // 64-bit length; the mask bit is never set.
    if (payload.size() <= 125) {
        f.push_back(static_cast<std::uint8_t>(payload.size()));
    } else if (payload.size() <= 65535) {
        f.push_back(126);
        f.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
        f.push_back(static_cast<std::uint8_t>(payload.size()));
    } else {
        f.push_back(127);
        // Widening to uint64 first keeps the shifts by 32 to 56 bits defined even where size_t is
        // 32 bits.
        for (int i = 7; i >= 0; --i) f.push_back(static_cast<std::uint8_t>(std::uint64_t{payload.size()} >> (8 * i)));
    }
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// Runs a complete buffer through a fresh decoder and expects exactly a frame; on failure the
// expectation is non-fatal, the bytes are printed in hex, and a default WsFrame comes back.
WsFrame frameOf(const toBytes& wire) {
    WsStreamDecoder d;
    d.feed(wire);
    WsFrame f;
    EXPECT_EQ(d.next(f), WsStreamDecoder::DecodeResult::Frame) << hex(wire);
    return f;
}

// Byte 0x82 is FIN plus binary opcode 2; the second byte is mask bit 0x80 plus the length, so 125
// gives FD, while 126 switches to FE and a 16-bit length (1017 is 03 F9, and 4 header + 4 key +
// 1017 = 1025 bytes).
TEST(WsFrame, EncodesMaskedFramesInBothLengthForms) {
    struct Case {
        std::size_t len;
        TCode type;
        std::size_t frameLen;
        const char* header;  // before the masking key
    };
    // The ping case expects head 80, FIN with opcode 0, because wsEncode writes an opcode only for
    // text and binary.
    const Case cases[] = {
        {0, TCode::BinaryFrame, 6, "82 80"},
        {3, TCode::BinaryFrame, 9, "82 83"},
        {125, TCode::BinaryFrame, 131, "82 FD"},
        {126, TCode::BinaryFrame, 134, "82 FE 00 7E"},
        {1017, TCode::BinaryFrame, 1025, "82 FE 03 F9"},
        {65535, TCode::BinaryFrame, 65543, "82 FE FF FF"},
        {4, TCode::TextFrame, 10, "81 84"},
        {2, TCode::PingFrame, 8, "80 82"},  // only text and binary have an opcode
    };
    for (const auto& c : cases) {
        Twsc ws;
        ws.datain = pattern(c.len, 5);
        ws.len = static_cast<std::int32_t>(c.len);
        ws.TypeCode = c.type;
        ASSERT_EQ(wsEncode(ws), static_cast<std::int32_t>(c.frameLen)) << "length " << c.len;
        ASSERT_EQ(ws.dataout.size(), c.frameLen);
        // The key follows 2 header bytes in the short form and 4 in the 16-bit form; no case
        // reaches the 64-bit form.
        const std::size_t keyAt = c.len <= 125 ? 2 : 4;
        EXPECT_EQ(hex(toBytes(ws.dataout.begin(), ws.dataout.begin() + keyAt)), c.header) << "length " << c.len;
        const std::uint8_t* key = &ws.dataout[keyAt];
        toBytes unmasked(ws.dataout.begin() + keyAt + 4, ws.dataout.end());
        // XOR-ing with key[i % 4] undoes the masking, so a match proves the four bytes at keyAt
        // are the key actually used.
        for (std::size_t i = 0; i < unmasked.size(); ++i) unmasked[i] ^= key[i % 4];
        EXPECT_EQ(unmasked, ws.datain) << "length " << c.len;
        // Payload byte 5 must be XOR-ed with key byte 5 % 4 = 1, which ties the key rotation to
        // the payload offset rather than the frame offset.
        if (c.len > 5) {
            EXPECT_EQ(ws.dataout[keyAt + 4 + 5], ws.datain[5] ^ key[1]);
        }
    }
}

// 65536 is one past what the 16-bit length holds; wsEncode returns 0 and must also empty dataout,
// so the earlier {1, 2, 3} may not survive.
TEST(WsFrame, RefusesWhatOneFrameCannotCarry) {
    Twsc ws;
    ws.datain = pattern(65536);
    ws.len = 65536;
    ws.TypeCode = TCode::BinaryFrame;
    ws.dataout = {1, 2, 3};
    EXPECT_EQ(wsEncode(ws), 0);
    EXPECT_TRUE(ws.dataout.empty());

    // A len larger than datain.size() is refused with 0 as well.
    ws.datain = pattern(10);  // a length the input does not hold
    ws.len = 11;
    EXPECT_EQ(wsEncode(ws), 0);
}

// Opcodes 0x88, 0x89 and 0x8A are close, ping and pong with FIN set; since a control payload is at
// most 125 bytes, a frame is always 2 header bytes plus a 4-byte key plus the payload.
TEST(WsFrame, ControlFramesCarryTheirDataMasked) {
    struct Case {
        TOtp op;
        std::size_t len;
        const char* header;  // empty: refused
    };
    const Case cases[] = {
        {TOtp::PONG_OP, 0, "8A 80"},   {TOtp::PONG_OP, 2, "8A 82"},
        {TOtp::PONG_OP, 125, "8A FD"}, {TOtp::PING_OP, 1, "89 81"},
        {TOtp::CLOSE_OP, 2, "88 82"},  {TOtp::PONG_OP, 126, ""},  // over a control frame's limit
        {TOtp::BINARY_OP, 1, ""},                                 // no control opcode
    };
    for (const auto& c : cases) {
        const toBytes payload = pattern(c.len, 9);
        const toBytes f = wsEncodeControl(c.op, payload);
        if (*c.header == 0) {
            EXPECT_TRUE(f.empty()) << int(c.op) << " " << c.len;
            continue;
        }
        // 6 = 2 header bytes + 4 key bytes.
        ASSERT_EQ(f.size(), c.len + 6) << int(c.op) << " " << c.len;
        EXPECT_EQ(hex(toBytes(f.begin(), f.begin() + 2)), c.header);
        toBytes unmasked(f.begin() + 6, f.end());
        // The key sits at bytes 2 to 5, right after the short header.
        for (std::size_t i = 0; i < unmasked.size(); ++i) unmasked[i] ^= f[2 + i % 4];
        EXPECT_EQ(unmasked, payload) << int(c.op) << " " << c.len;
    }
}

// The same input encoded twice must carry different keys in bytes 2 to 5, which a fixed key would
// fail.
TEST(WsFrame, MaskingKeysDiffer) {
    Twsc a, b;
    a.datain = b.datain = pattern(8);
    a.len = b.len = 8;
    a.TypeCode = b.TypeCode = TCode::BinaryFrame;
    wsEncode(a);
    wsEncode(b);
    EXPECT_NE(toBytes(a.dataout.begin() + 2, a.dataout.begin() + 6),
              toBytes(b.dataout.begin() + 2, b.dataout.begin() + 6));
}

TEST(WsFrame, StreamYieldsWholeFramesWhereverTheReadsSplit) {
    // The four frames are a short binary frame, a 256-byte binary frame in the 16-bit form, an
    // empty ping and a 4-byte text frame, laid end to end.
    const toBytes a{0x82, 0x03, 0x01, 0x02, 0x03};
    const toBytes b = serverFrame(0x82, pattern(256));  // 16-bit length form
    const toBytes c = serverFrame(0x89, {});            // ping
    const toBytes d = serverFrame(0x81, {'Q', 'U', 'J', 'D'});
    toBytes wire;
    for (const toBytes* f : {&a, &b, &c, &d}) wire.insert(wire.end(), f->begin(), f->end());

    // Every way of cutting the stream into two reads gives the same frames.
    for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
        // Each cut gets a new decoder so no state carries over; cut 0 and cut equal to the size
        // cover an empty first or second read.
        WsStreamDecoder dec;
        std::vector<WsFrame> got;
        WsFrame f;
        dec.feed({wire.data(), cut});
        while (dec.next(f) == WsStreamDecoder::DecodeResult::Frame) got.push_back(f);
        dec.feed({wire.data() + cut, wire.size() - cut});
        while (dec.next(f) == WsStreamDecoder::DecodeResult::Frame) got.push_back(f);

        ASSERT_EQ(got.size(), 4u) << "cut at " << cut;
        EXPECT_EQ(got[0].head, 0x82);
        EXPECT_EQ(hex(got[0].payload), "01 02 03");
        EXPECT_EQ(got[1].payload, pattern(256));
        EXPECT_EQ(got[2].opcode(), underlying(TOtp::PING_OP));
        EXPECT_TRUE(got[2].payload.empty());
        EXPECT_EQ(got[3].opcode(), underlying(TOtp::TEXT_OP));
        // Zero buffered bytes after four frames shows that consumed input is dropped, not kept.
        EXPECT_EQ(dec.buffered(), 0u);
    }

    // Byte by byte.
    WsStreamDecoder dec;
    // Feeding single bytes and draining next() after each one forces every header and length field
    // to arrive in pieces.
    int frames = 0;
    WsFrame f;
    for (std::uint8_t byte : wire) {
        dec.feed({&byte, 1});
        while (dec.next(f) == WsStreamDecoder::DecodeResult::Frame) ++frames;
    }
    EXPECT_EQ(frames, 4);
}

// A 70000-byte payload is over 65535, so serverFrame uses the 64-bit form. In the masked frame,
// 0x83 is the mask bit plus length 3, followed by 4 key bytes and 3 payload bytes. The plain frame
// 82 01 09 only decodes if all 9 of those bytes were consumed.
TEST(WsFrame, StreamReadsThe64BitLengthAndSkipsMaskedFramesWhole) {
    WsStreamDecoder dec;
    dec.feed(serverFrame(0x82, pattern(70000)));
    // A masked frame: length 3 with a key, then a plain frame behind it.
    dec.feed(toBytes{0x82, 0x83, 0xA1, 0xA2, 0xA3, 0xA4, 0x10, 0x20, 0x30, 0x82, 0x01, 0x09});
    WsFrame f;
    ASSERT_EQ(dec.next(f), WsStreamDecoder::DecodeResult::Frame);
    EXPECT_EQ(f.payload, pattern(70000));
    ASSERT_EQ(dec.next(f), WsStreamDecoder::DecodeResult::Frame);
    // Only the flag and the length are checked here, not the payload content.
    EXPECT_TRUE(f.masked);
    EXPECT_EQ(f.payload.size(), 3u);
    ASSERT_EQ(dec.next(f), WsStreamDecoder::DecodeResult::Frame);
    EXPECT_EQ(hex(f.payload), "09");
    // With no bytes left, next() asks for more rather than failing.
    EXPECT_EQ(dec.next(f), WsStreamDecoder::DecodeResult::NeedMore);
}

// The decoder is built with 255; the 16-bit case announces 256. The small valid frame fed first
// must still come out before the oversized header is refused.
TEST(WsFrame, StreamRejectsAnOversizedFrameWithoutBufferingIt) {
    struct Case {
        const char* what;
        toBytes header;
    };
    const Case cases[] = {
        {"16-bit length over the limit", {0x82, 0x7E, 0x01, 0x00}},
        {"64-bit length of 2^40", {0x82, 0x7F, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"64-bit length with the top bit", {0x82, 0x7F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        WsStreamDecoder dec(255);
        dec.feed(toBytes{0x82, 0x01, 0x07});
        dec.feed(c.header);
        WsFrame f;
        ASSERT_EQ(dec.next(f), WsStreamDecoder::DecodeResult::Frame) << c.what;
        EXPECT_EQ(dec.next(f), WsStreamDecoder::DecodeResult::TooLarge) << c.what;
        // After TooLarge, later input is not kept (buffered() stays 0), and next() keeps answering
        // TooLarge instead of resuming.
        dec.feed(pattern(1000));
        EXPECT_EQ(dec.buffered(), 0u) << c.what;
        EXPECT_EQ(dec.next(f), WsStreamDecoder::DecodeResult::TooLarge) << c.what;
    }
}

// decodeFrames returns the first frame's payload length and sets OptionCode. A masked frame and
// one shorter than its length both give 0 and an empty dataout, yet still report the opcode.
TEST(WsFrame, DecodeFramesTakesTheFirstFrameOfItsBytes) {
    struct Case {
        const char* what;
        toBytes recv;
        TOtp op;
        std::int32_t len;
    };
    const Case cases[] = {
        {"binary", {0x82, 0x03, 0x01, 0x02, 0x03}, TOtp::BINARY_OP, 3},
        {"16-bit length", serverFrame(0x82, pattern(256)), TOtp::BINARY_OP, 256},
        {"masked", {0x81, 0x81, 1, 2, 3, 4, 5}, TOtp::TEXT_OP, 0},
        {"shorter than its length", {0x82, 0x05, 0x01}, TOtp::BINARY_OP, 0},
        {"close", {0x88, 0x00}, TOtp::CLOSE_OP, 0},
    };
    for (const auto& c : cases) {
        Twsc ws;
        EXPECT_EQ(decodeFrames(c.recv, ws), c.len) << c.what;
        EXPECT_EQ(ws.OptionCode, c.op) << c.what;
        EXPECT_EQ(ws.dataout.size(), static_cast<std::size_t>(c.len)) << c.what;
    }
}

// A base64 text message is stored byte for byte in WSD.data, not decoded. Ping 89, pong 8A,
// continuation 00 (FIN clear) and close leave the stored message as it was, while a binary frame
// overwrites it.
TEST(WsFrame, TextAndBinaryFramesAreMessagesOthersLeaveTheLast) {
    Twsc WS;
    TWSdata WSD;
    // A text message is kept as it came, base64 and all.
    const std::string text = base64Encode(pattern(263, 9));
    EXPECT_EQ(decodeWs(frameOf(serverFrame(0x81, toBytes(text.begin(), text.end()))), WS, WSD), TOtp::TEXT_OP);
    EXPECT_EQ(WSD.data, toBytes(text.begin(), text.end()));

    // Control frames and continuations leave it.
    const TWSdata kept = WSD;
    for (const toBytes& wire : {toBytes{0x89, 0x01, 0x55}, toBytes{0x8A, 0x00}, toBytes{0x00, 0x01, 0x41}}) {
        decodeWs(frameOf(wire), WS, WSD);
        EXPECT_EQ(WSD.data, kept.data) << hex(wire);
    }
    EXPECT_EQ(decodeWs(frameOf({0x88, 0x00}), WS, WSD), TOtp::CLOSE_OP);
    EXPECT_EQ(WSD.data, kept.data);

    // A binary frame replaces it.
    EXPECT_EQ(decodeWs(frameOf({0x82, 0x03, 0x01, 0x02, 0x03}), WS, WSD), TOtp::BINARY_OP);
    EXPECT_EQ(hex(WSD.data), "01 02 03");
}

// The binary frame decoded first sets the kind that the reserved-opcode frames then keep. Head
// 0x83 carries reserved opcode 3, and 0xC2 is FIN + RSV1 + binary; both still report BINARY_OP
// with their data. A masked binary frame reports BINARY_OP with empty data.
TEST(WsFrame, ReservedOpcodesKeepTheKindMaskedFramesAreEmpty) {
    Twsc WS;
    TWSdata WSD;
    decodeWs(frameOf({0x82, 0x01, 0x01}), WS, WSD);
    struct Case {
        const char* what;
        toBytes wire;
        TOtp op;
        const char* data;
    };
    const Case cases[] = {
        {"reserved opcode 3 keeps binary", {0x83, 0x02, 0x0A, 0x0B}, TOtp::BINARY_OP, "0A 0B"},
        {"RSV1 set keeps binary", {0xC2, 0x01, 0x0C}, TOtp::BINARY_OP, "0C"},
        {"masked binary is empty", {0x82, 0x82, 1, 2, 3, 4, 0x0D, 0x0E}, TOtp::BINARY_OP, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeWs(frameOf(c.wire), WS, WSD), c.op) << c.what;
        EXPECT_EQ(hex(WSD.data), c.data) << c.what;
    }
}

}  // namespace
