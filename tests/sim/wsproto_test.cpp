#include "sim/wsproto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configdb/base64.h"
#include "configdb/sections.h"
#include "tests/sim/simprocess.h"

using namespace dalv::configdb;
using namespace dalv::sim;

namespace {

using simtest::hexDump;

Bytes B(std::string_view s) { return {s.begin(), s.end()}; }

TEST(SimRelayProto, AcceptKeyAndCredentialValue) {
    // RFC 6455, 1.3.
    EXPECT_EQ(webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");

    struct Case {
        const char* user;
        const char* password;
        std::string value;
    };
    const Case cases[] = {
        // 00 61 00 3A 00 62 00 00
        {"a", "b", "AGEAOgBiAAA="},
        {"administrator", "qvelt", "AGEAZABtAGkAbgBpAHMAdAByAGEAdABvAHIAOgBxAHYAZQBsAHQAAA=="},
        // Not ASCII: UTF-16 big-endian (00 E9, 00 3A, 20 AC, 00 00).
        {"\xC3\xA9", "\xE2\x82\xAC", "AOkAOiCsAAA="},
        // Not UTF-8: each such byte is the character of its value (00 E9).
        {"\xE9", "b", "AOkAOgBiAAA="},
    };
    for (const auto& c : cases) EXPECT_EQ(cloudCredentialValue(c.user, c.password), c.value) << c.user;
    // The longest login (67 characters) is 136 bytes: 184 characters on one line.
    const std::string longest = cloudCredentialValue(std::string(33, 'u'), std::string(33, 'p'));
    EXPECT_EQ(longest.size(), 184u);
    EXPECT_EQ(longest.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(base64Decode(longest)->size(), 136u);
}

TEST(SimRelayProto, HandshakeVerdicts) {
    const RelayLogin login{"0123ABC", "administrator", "qvelt"};
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    const std::string auth = "Authorization: Basic " + cloudCredentialValue("administrator", "qvelt") + "\r\n";
    // The request as the tool writes it; each case changes one piece.
    struct Parts {
        std::string line = "GET /ws/admin?centralID=0123ABC HTTP/1.1\r\n";
        std::string host = "Host: relay.example\r\n";
        std::string upgrade = "Upgrade: websocket\r\n";
        std::string connection = "Connection: Upgrade\r\n";
        std::string key;
        std::string version = "Sec-WebSocket-Version: 13\r\n";
        std::string auth;
        std::string extra = "Pragma: no-cache\r\nOrigin: wss://relay.example\r\n";
        std::string request() const {
            return line + host + upgrade + connection + key + version + auth + extra + "\r\n";
        }
    };
    Parts base;
    base.key = "Sec-WebSocket-Key: " + key + "\r\n";
    base.auth = auth;

    struct Case {
        const char* what;
        std::string Parts::*part;
        std::string value;
        int status;
        bool knownUid;
    };
    const std::string folded =
        "Authorization: Basic " + cloudCredentialValue("administrator", "qvelt").insert(20, "\r\n") + "\r\n";
    const Case cases[] = {
        {"as the tool sends it", &Parts::extra, base.extra, 101, true},
        {"letter case of names and values", &Parts::upgrade, "UPGRADE: WebSocket\r\n", 101, true},
        {"spaces and tabs around a value", &Parts::upgrade, "Upgrade: \t websocket \t\r\n", 101, true},
        {"a control character after a value", &Parts::upgrade, "Upgrade: websocket\x0B\r\n", 400, false},
        {"Connection with more tokens", &Parts::connection, "Connection: keep-alive, Upgrade\r\n", 101, true},
        {"another UID", &Parts::line, "GET /ws/admin?centralID=9999 HTTP/1.1\r\n", 101, false},
        {"no UID", &Parts::line, "GET /ws/admin?centralID= HTTP/1.1\r\n", 101, false},
        {"other path", &Parts::line, "GET /ws/user?centralID=0123ABC HTTP/1.1\r\n", 400, false},
        {"other method", &Parts::line, "POST /ws/admin?centralID=0123ABC HTTP/1.1\r\n", 400, false},
        {"HTTP/1.0", &Parts::line, "GET /ws/admin?centralID=0123ABC HTTP/1.0\r\n", 400, false},
        {"bare LF", &Parts::host, "Host: relay.example\n", 400, false},
        {"no Host", &Parts::host, "", 400, false},
        {"no Upgrade", &Parts::upgrade, "", 400, false},
        {"Upgrade: h2c", &Parts::upgrade, "Upgrade: h2c\r\n", 400, false},
        {"Connection: close", &Parts::connection, "Connection: close\r\n", 400, false},
        {"version 8", &Parts::version, "Sec-WebSocket-Version: 8\r\n", 400, false},
        {"no key", &Parts::key, "", 400, false},
        // base64 of decimal digits: not 16 bytes.
        {"short key", &Parts::key, "Sec-WebSocket-Key: MTIzNDU2Nzg5\r\n", 400, false},
        {"key given twice", &Parts::key, base.key + base.key, 400, false},
        {"credential value broken over two lines", &Parts::auth, folded, 400, false},
        {"no credentials", &Parts::auth, "", 401, false},
        {"wrong password", &Parts::auth,
         "Authorization: Basic " + cloudCredentialValue("administrator", "qvelT") + "\r\n", 401, false},
        {"plain base64 of user:password", &Parts::auth, "Authorization: Basic YWRtaW5pc3RyYXRvcjpxdmVsdA==\r\n", 401,
         false},
        {"not Basic", &Parts::auth, "Authorization: Bearer x\r\n", 401, false},
    };
    for (const auto& c : cases) {
        Parts p = base;
        p.*c.part = c.value;
        const auto v = judgeHandshake(p.request(), login);
        EXPECT_EQ(v.status, c.status) << c.what << ": " << v.reason;
        if (c.status == 101) {
            EXPECT_EQ(v.knownUid, c.knownUid) << c.what;
            EXPECT_EQ(v.accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") << c.what;
        }
    }
    // Without a UID of its own the relay takes any.
    Parts other = base;
    other.line = "GET /ws/admin?centralID=anything at all HTTP/1.1\r\n";
    const auto any = judgeHandshake(other.request(), {"", "administrator", "qvelt"});
    EXPECT_EQ(any.status, 101);
    EXPECT_TRUE(any.knownUid);
    EXPECT_EQ(any.uid, "anything at all");

    EXPECT_TRUE(handshakeAnswer(any).starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
    EXPECT_NE(handshakeAnswer(any).find("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
              std::string::npos);
    EXPECT_TRUE(handshakeAnswer(judgeHandshake("GET / HTTP/1.1\r\n\r\n", login)).starts_with("HTTP/1.1 400 "));
}

// A client frame: FIN and opcode byte, then the masked payload.
Bytes Masked(std::uint8_t b0, const Bytes& payload, std::uint8_t lengthForm = 0) {
    const std::uint8_t key[4] = {0x11, 0x22, 0x33, 0x44};
    Bytes f{b0};
    const std::size_t n = payload.size();
    if (lengthForm == 127) {
        f.push_back(0x80 | 127);
        for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<std::uint8_t>(n >> s));
    } else if (n > 125 || lengthForm == 126) {
        f.insert(f.end(), {0x80 | 126, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    } else {
        f.push_back(static_cast<std::uint8_t>(0x80 | n));
    }
    f.insert(f.end(), key, key + 4);
    for (std::size_t i = 0; i < n; ++i) f.push_back(payload[i] ^ key[i % 4]);
    return f;
}

TEST(SimRelayProto, ClientFrames) {
    using K = FrameDecode::Kind;
    const Bytes three{1, 2, 3};
    const Bytes big(300, 0xAB);
    Bytes unmasked{0x82, 0x03, 1, 2, 3};
    const Bytes whole = Masked(0x82, big);
    Bytes header64 = Masked(0x82, Bytes(70000, 1), 127);
    header64.resize(14);  // only the header has arrived
    struct Case {
        const char* what;
        Bytes in;
        K kind;
        std::uint16_t closeCode;
        Bytes payload;
    };
    const Case cases[] = {
        {"binary, 7-bit length", Masked(0x82, three), K::Frame, 0, three},
        {"binary, 16-bit length", Masked(0x82, big), K::Frame, 0, big},
        {"16-bit form for a short payload", Masked(0x82, three, 126), K::Frame, 0, three},
        {"64-bit form", Masked(0x82, three, 127), K::Frame, 0, three},
        {"empty ping", Masked(0x89, {}), K::Frame, 0, {}},
        {"one byte", {0x82}, K::NeedMore, 0, {}},
        {"half a 16-bit length", {0x82, 0xFE, 0x01}, K::NeedMore, 0, {}},
        {"payload missing", Bytes(whole.begin(), whole.end() - 1), K::NeedMore, 0, {}},
        {"unmasked", unmasked, K::Refused, kCloseProtocolError, {}},
        {"RSV1 set", Masked(0xC2, three), K::Refused, kCloseProtocolError, {}},
        {"reserved opcode 3", Masked(0x83, three), K::Refused, kCloseProtocolError, {}},
        {"fragmented ping", Masked(0x09, three), K::Refused, kCloseProtocolError, {}},
        {"ping of 126 bytes", Masked(0x89, Bytes(126, 0)), K::Refused, kCloseProtocolError, {}},
        // Refused from the header alone, before the payload arrives.
        {"70000 bytes", header64, K::Refused, kCloseTooBig, {}},
    };
    for (const auto& c : cases) {
        const auto d = decodeClientFrame(c.in);
        EXPECT_EQ(d.kind, c.kind) << c.what << ": " << d.reason;
        EXPECT_EQ(d.closeCode, c.closeCode) << c.what;
        if (c.kind == K::Frame) {
            EXPECT_EQ(d.frame.payload, c.payload) << c.what;
            EXPECT_EQ(d.consumed, c.in.size()) << c.what;
        }
    }
    // Two frames in one buffer: the first is taken, its size told.
    Bytes two = Masked(0x02, three);
    const Bytes second = Masked(0x80, three);
    two.insert(two.end(), second.begin(), second.end());
    const auto first = decodeClientFrame(two);
    EXPECT_FALSE(first.frame.fin);
    EXPECT_EQ(first.consumed, two.size() - second.size());
}

TEST(SimRelayProto, ServerFrames) {
    struct Case {
        std::size_t size;
        Bytes header;
    };
    const Case cases[] = {
        {0, {0x82, 0x00}},
        {125, {0x82, 0x7D}},
        {126, {0x82, 0x7E, 0x00, 0x7E}},
        {298, {0x82, 0x7E, 0x01, 0x2A}},
        {65535, {0x82, 0x7E, 0xFF, 0xFF}},
        {65536, {0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        const Bytes payload(c.size, 0x5A);
        const Bytes f = encodeServerFrame(WsOpcode::Binary, payload);
        ASSERT_EQ(f.size(), c.header.size() + c.size) << c.size;
        EXPECT_EQ(Bytes(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(c.header.size())), c.header) << c.size;
    }
    EXPECT_EQ(closeFrame(kCloseProtocolError), (Bytes{0x88, 0x02, 0x03, 0xEA}));
    EXPECT_EQ(encodeServerFrame(WsOpcode::Text, B("central is null"))[0], 0x81);
}

TEST(SimRelayProto, DeviceFramesBecomeBoardRequests) {
    Bytes output(sectionInfo(TField::OUTPUT1_)->size - 1, 0x41);
    // 02 00 27 90 D1, 39 bytes, checksum, 03.
    Bytes writeOutput{0x02, 0x00, 0x27, 0x90, 0xD1};
    writeOutput.insert(writeOutput.end(), output.begin(), output.end());
    const unsigned sum = 0x02 + 0x27 + 0x90 + 0xD1 + 39 * 0x41;
    writeOutput.insert(writeOutput.end(), {static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum), 0x03});
    Bytes outputRecord{underlying(TField::OUTPUT1_)};
    outputRecord.insert(outputRecord.end(), output.begin(), output.end());

    const Bytes readNetwork{0x02, 0x00, 0x01, 0x03, 0xD1, 0x00, 0x00, 0xD7, 0x03};
    auto with = [](Bytes f, std::size_t at, std::uint8_t v) {
        f[at] = v;
        return f;
    };
    struct Case {
        const char* what;
        Bytes frame;
        std::optional<Bytes> record;
    };
    const Case cases[] = {
        {"read NETWORK_", readNetwork, Bytes{underlying(TField::GETREQUEST_), underlying(TField::NETWORK_)}},
        {"restart",
         {0x02, 0x00, 0x01, 0xA2, 0xD1, 0x7F, 0x01, 0xF5, 0x03},
         Bytes{underlying(TField::DIRECT_COMMAND_), underlying(TField::RESTART_)}},
        {"resync",
         {0x02, 0x00, 0x01, 0xA2, 0xD1, 0x7E, 0x01, 0xF4, 0x03},
         Bytes{underlying(TField::DIRECT_COMMAND_), underlying(TField::RESYNC_)}},
        {"write OUTPUT1_", writeOutput, outputRecord},
        {"wrong checksum", with(readNetwork, 7, 0xD8), std::nullopt},
        {"no start byte", with(readNetwork, 0, 0x00), std::nullopt},
        {"no end byte", with(readNetwork, 8, 0x00), std::nullopt},
        {"other command byte", {0x02, 0x00, 0x01, 0x03, 0xD0, 0x00, 0x00, 0xD6, 0x03}, std::nullopt},
        {"length beyond the message", {0x02, 0x00, 0x02, 0x03, 0xD1, 0x00, 0x00, 0xD8, 0x03}, std::nullopt},
        {"read with a payload other than 00", {0x02, 0x00, 0x01, 0x03, 0xD1, 0x01, 0x00, 0xD8, 0x03}, std::nullopt},
        // GETREQUEST_ with bit 7: a write of a value without a record.
        {"write of 0x25", {0x02, 0x00, 0x01, 0xA5, 0xD1, 0x03, 0x01, 0x7C, 0x03}, std::nullopt},
        {"too short", {0x02, 0x00, 0x00, 0x03, 0xD1, 0x00, 0xD6}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = deviceFrameRequest(c.frame);
        EXPECT_EQ(r.record.has_value(), c.record.has_value()) << c.what << ": " << r.refused;
        if (c.record && r.record) {
            EXPECT_EQ(*r.record, *c.record) << c.what << ": " << hexDump(*r.record);
        }
    }

    // "#OK": section 23, payload "OK", checksum 02+00+02+23+D1+4F+4B = 01 92.
    EXPECT_EQ(answerDeviceFrame(B("#OK")), (Bytes{0x02, 0x00, 0x02, 0x23, 0xD1, 0x4F, 0x4B, 0x01, 0x92, 0x03}));
}

}  // namespace
