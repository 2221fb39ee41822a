/*
 * Implements the relay's side of the tool's WebSocket link and of the board's device frames
 * carried inside it. judgeHandshake checks an HTTP upgrade request, including Basic credentials
 * that must equal cloudCredentialValue, and handshakeAnswer writes the matching 101, 401 or 400
 * reply. After that, decodeClientFrame unmasks the tool's frames and encodeServerFrame writes
 * unmasked ones back. Inside them, deviceFrameRequest checks a device frame and turns it into the
 * board's request record, and answerDeviceFrame wraps an answer record in a device frame with the
 * same checksum.
 */
#include "sim/wsproto.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "configdb/base64.h"
#include "configdb/codepage.h"
#include "configdb/sections.h"
#include "devicelink/frames.h"

namespace dalv::sim {
using namespace dalv::configdb;
using namespace dalv::link;

namespace {

// The 16-bit sum the board puts into its device frames and checks in the
// tool's. It repeats the tool's checksum on purpose: were the simulator to
// call the tool's code, a mistake there would be made on both ends of every
// end-to-end test and go unnoticed.
std::uint16_t boardChecksum(std::span<const std::uint8_t> bytes) {
    // A plain byte sum modulo 65536: the bytes FF 02 give 0x0101.
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

// RFC 6455, 1.3: the server appends this to the client's key before hashing.
constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The request line must be exactly this head, then the centralID, then this tail; the text between
// them becomes the uid.
constexpr std::string_view kRequestHead = "GET /ws/admin?centralID=";
constexpr std::string_view kRequestTail = " HTTP/1.1";
constexpr std::string_view kCrLf = "\r\n";

// RFC 6455, 4.1: the key is 16 random bytes in base64.
constexpr std::size_t kKeyBytes = 16;

// Only ASCII letters are folded, so a header compare never depends on the locale.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// HTTP's optional white space: spaces and tabs, nothing else, so that a
// control character at the end of a value is judged as part of it.
std::string_view trimSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// True when the comma-separated list holds `token` (letter case ignored).
bool listHolds(std::string_view list, std::string_view token) {
    while (true) {
        const std::size_t comma = list.find(',');
        // Each element is trimmed before the compare, so "keep-alive, Upgrade" holds upgrade; when
        // there is no comma left, the whole rest is the last element.
        if (sameText(trimSpacesAndTabs(list.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) return false;
        list.remove_prefix(comma + 1);
    }
}

// The code points of UTF-8 text; a byte that starts no valid sequence counts
// as the character of that value, as Windows-1252 text mostly would. The
// lead bytes C0, C1 and F5 to F7, which no valid sequence has, start none.
std::vector<char32_t> codePoints(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const Utf8Char c = utf8CharAt(s, i);
        // Even when utf8CharAt accepts a sequence with one of these lead bytes, its bytes are
        // taken one by one.
        if (c.valid && lead != 0xC0 && lead != 0xC1 && lead < 0xF5) {
            out.push_back(c.code);
            i += c.length;
        } else {
            out.push_back(lead);
            ++i;
        }
    }
    return out;
}

HandshakeVerdict refuse(int status, std::string reason) {
    HandshakeVerdict v;
    v.status = status;
    v.reason = std::move(reason);
    return v;
}

}  // namespace

std::string webSocketAccept(std::string_view key) {
    const std::string text = std::string(key) + std::string(kAcceptGuid);
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> md{};
    unsigned int n = 0;
    // The SHA-1 digest of the key plus the GUID, 20 bytes, is base64-encoded to give the
    // Sec-WebSocket-Accept value.
    EVP_Digest(text.data(), text.size(), md.data(), &n, EVP_sha1(), nullptr);
    return base64Encode({md.data(), n});
}

std::string cloudCredentialValue(std::string_view user, std::string_view password) {
    const std::string text = std::string(user) + ":" + std::string(password);
    Bytes image;
    auto unit = [&image](char32_t u) {
        image.push_back(static_cast<std::uint8_t>(u >> 8));
        image.push_back(static_cast<std::uint8_t>(u & 0xFF));
    };
    for (char32_t cp : codePoints(text)) {
        // Code points above FFFF become a surrogate pair: U+1F600 gives 0xF600 after the
        // subtraction, then the units D83D and DE00.
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    // A final zero unit is part of the encoded value: "a:b" is encoded from the bytes 00 61 00 3A
    // 00 62 00 00.
    unit(0);
    return base64Encode(image);
}

HandshakeVerdict judgeHandshake(std::string_view request, const RelayLogin& login) {
    constexpr std::string_view kEnd = "\r\n\r\n";
    // The text must stop right after the blank line, so any bytes after it also lead to this
    // refusal.
    if (request.size() < kEnd.size() || !request.ends_with(kEnd))
        return refuse(400, "the request does not end with an empty line");
    std::string_view rest = request.substr(0, request.size() - kEnd.size());

    std::vector<std::string_view> lines;
    // Splits on CR LF; the last piece has no CR LF after it, so the loop stops on npos after
    // pushing that piece.
    while (true) {
        const std::size_t at = rest.find(kCrLf);
        lines.push_back(rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + kCrLf.size());
    }
    // A CR or LF left inside a line was not part of a CR LF pair, and it is refused rather than
    // read as a line break.
    for (auto l : lines)
        if (l.find_first_of("\r\n") != std::string_view::npos)
            return refuse(400, "a line break without CR LF inside the request");

    const std::string_view first = lines.front();
    // The size check keeps head and tail from overlapping; "GET /ws/admin?centralID=42 HTTP/1.1"
    // gives the uid "42".
    if (first.size() < kRequestHead.size() + kRequestTail.size() || !first.starts_with(kRequestHead) ||
        !first.ends_with(kRequestTail))
        return refuse(400, "request line '" + std::string(first) + "'");
    HandshakeVerdict v;
    v.uid = std::string(first.substr(kRequestHead.size(), first.size() - kRequestHead.size() - kRequestTail.size()));

    std::map<std::string, std::string_view> headers;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view l = lines[i];
        const std::size_t colon = l.find(':');
        const std::string_view name = l.substr(0, colon);
        // A header needs a colon and a non-empty name without spaces or tabs; its value is
        // everything after the first colon, trimmed.
        if (colon == std::string_view::npos || name.empty() || name.find_first_of(" \t") != std::string_view::npos)
            return refuse(400, "header line '" + std::string(l) + "'");
        std::string key;
        for (char c : name) key += asciiLower(c);
        // Names are stored lowercased, so Host and HOST count as the same header and the second
        // one is refused.
        if (!headers.emplace(key, trimSpacesAndTabs(l.substr(colon + 1))).second)
            return refuse(400, "header " + std::string(name) + " given twice");
    }
    auto header = [&headers](const char* name) -> std::optional<std::string_view> {
        auto it = headers.find(name);
        if (it == headers.end()) return std::nullopt;
        return it->second;
    };

    // All the 400 checks come before Authorization, so a malformed request is refused as malformed
    // even when it carries no credentials.
    const auto host = header("host");
    if (!host || host->empty()) return refuse(400, "no Host");
    if (const auto up = header("upgrade"); !up || !sameText(*up, "websocket"))
        return refuse(400, "no Upgrade: websocket");
    if (const auto conn = header("connection"); !conn || !listHolds(*conn, "upgrade"))
        return refuse(400, "no Connection: Upgrade");
    if (const auto ver = header("sec-websocket-version"); !ver || *ver != "13")
        return refuse(400, "no Sec-WebSocket-Version: 13");
    const auto key = header("sec-websocket-key");
    if (!key) return refuse(400, "no Sec-WebSocket-Key");
    // The key is only checked to decode to 16 bytes; the accept value is computed from its text as
    // given.
    if (const auto raw = base64Decode(*key); !raw || raw->size() != kKeyBytes)
        return refuse(400, "Sec-WebSocket-Key '" + std::string(*key) + "' is not 16 bytes in base64");

    const auto auth = header("authorization");
    if (!auth) return refuse(401, "no Authorization");
    constexpr std::string_view kBasic = "Basic ";
    // The scheme is matched without regard to case, but the credential after it must match exactly
    // once trimmed.
    if (auth->size() < kBasic.size() || !sameText(auth->substr(0, kBasic.size()), kBasic))
        return refuse(401, "Authorization is not Basic");
    const std::string_view credential = trimSpacesAndTabs(auth->substr(kBasic.size()));
    if (credential != cloudCredentialValue(login.user, login.password))
        return refuse(401, "credentials refused");  // never the credentials themselves: they hold the password

    v.status = 101;
    v.accept = webSocketAccept(*key);
    // A correct login for another centralID is still accepted; knownUid tells the caller whether
    // the uid matched, and an empty login.uid matches any uid.
    v.knownUid = login.uid.empty() || v.uid == login.uid;
    return v;
}

std::string handshakeAnswer(const HandshakeVerdict& v) {
    switch (v.status) {
        case 101:
            return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: " +
                   v.accept + "\r\n\r\n";
        case 401:
            return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"dalv54\"\r\n"
                   "Connection: close\r\nContent-Length: 0\r\n\r\n";
        default: return "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    }
}

//  0                   1                   2                   3
//  0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
// +-+-+-+-+-------+-+-------------+-------------------------------+
// |F|R|R|R| opcode|M| Payload len |    Extended payload length    |
// |I|S|S|S|  (4)  |A|     (7)     |             (16/64)           |
// |N|V|V|V|       |S|             |   (if payload len==126/127)   |
// | |1|2|3|       |K|             |                               |
// +-+-+-+-+-------+-+-------------+ - - - - - - - - - - - - - - - +
// |     Extended payload length continued, if payload len == 127  |
// + - - - - - - - - - - - - - - - +-------------------------------+
// |                               |Masking-key, if MASK set to 1  |
// +-------------------------------+-------------------------------+
// | Masking-key (continued)       |          Payload Data         |
// +-------------------------------- - - - - - - - - - - - - - - - +
// :                     Payload Data continued ...                :
// +---------------------------------------------------------------+

Bytes encodeServerFrame(WsOpcode op, std::span<const std::uint8_t> payload) {
    Bytes f;
    // Two header bytes, then 0, 2 or 8 bytes of extended length; no mask.
    f.reserve(2 + 8 + payload.size());
    // FIN is always set, so each frame written is a whole message; the opcode fills the low four
    // bits.
    f.push_back(static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(op)));
    const std::uint64_t n = payload.size();
    if (n <= 125) {
        f.push_back(static_cast<std::uint8_t>(n));
    } else if (n <= 0xFFFF) {
        f.push_back(126);
        f.push_back(static_cast<std::uint8_t>(n >> 8));
        f.push_back(static_cast<std::uint8_t>(n & 0xFF));
    } else {
        f.push_back(127);
        for (int shift = 56; shift >= 0; shift -= 8) f.push_back(static_cast<std::uint8_t>(n >> shift));
    }
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

Bytes closeFrame(std::uint16_t code) {
    const std::uint8_t body[2] = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF)};
    return encodeServerFrame(WsOpcode::Close, body);
}

FrameDecode decodeClientFrame(std::span<const std::uint8_t> in, std::size_t maxPayload) {
    FrameDecode d;
    auto refuse = [&d](std::uint16_t code, std::string reason) {
        d.kind = FrameDecode::Kind::Refused;
        d.closeCode = code;
        d.reason = std::move(reason);
        return d;
    };
    // Returns with kind left as constructed while the header is incomplete, so the caller waits
    // for more bytes; the returns further down do the same.
    if (in.size() < 2) return d;
    const std::uint8_t b0 = in[0], b1 = in[1];
    // The first two bytes are checked before the length, so a stream that is not WebSocket is
    // refused from those bytes alone.
    if (b0 & 0x70) return refuse(kCloseProtocolError, "reserved bits set");
    const std::uint8_t op = b0 & 0x0F;
    if (!isKnownOpcode(op)) return refuse(kCloseProtocolError, "reserved opcode " + std::to_string(op));
    if (!(b1 & 0x80)) return refuse(kCloseProtocolError, "unmasked client frame");
    d.frame.fin = (b0 & 0x80) != 0;
    d.frame.opcode = static_cast<WsOpcode>(op);

    std::size_t at = 2;
    std::uint64_t len = b1 & 0x7F;
    if (len == 126) {
        if (in.size() < 4) return d;
        len = static_cast<std::uint64_t>(in[2]) << 8 | in[3];
        at = 4;
    } else if (len == 127) {
        if (in.size() < 10) return d;
        len = 0;
        for (std::size_t i = 2; i < 10; ++i) len = len << 8 | in[i];
        if (len >> 63) return refuse(kCloseProtocolError, "64-bit length with its top bit set");
        at = 10;
    }
    // Control frames must be whole and at most 125 bytes long, which is checked before their
    // payload has arrived.
    if (isControl(d.frame.opcode) && (!d.frame.fin || len > 125))
        return refuse(kCloseProtocolError, "fragmented or over-long control frame");
    // This is judged from the header alone, so an over-long frame is refused without buffering its
    // payload.
    if (len > maxPayload) return refuse(kCloseTooBig, "payload of " + std::to_string(len) + " bytes");

    const std::size_t keyAt = at;
    at += 4;
    // The frame needs its header, the 4-byte mask key and the payload: a 5-byte payload with a
    // 7-bit length needs 2 + 4 + 5 = 11 bytes.
    if (in.size() < at + len) return d;
    d.frame.payload.assign(in.begin() + static_cast<std::ptrdiff_t>(at),
                           in.begin() + static_cast<std::ptrdiff_t>(at + len));
    // Payload byte i is XORed with mask key byte i mod 4.
    for (std::size_t i = 0; i < d.frame.payload.size(); ++i) d.frame.payload[i] ^= in[keyAt + i % 4];
    d.kind = FrameDecode::Kind::Frame;
    // consumed tells the caller how many bytes of in to drop; any bytes after them begin the next
    // frame.
    d.consumed = at + static_cast<std::size_t>(len);
    return d;
}

DeviceRequest deviceFrameRequest(std::span<const std::uint8_t> f) {
    DeviceRequest r;
    auto refuse = [&r](std::string why) {
        r.refused = std::move(why);
        return r;
    };
    if (f.size() < kFrameOverhead) return refuse("shorter than a device frame");
    if (f[0] != kStx) return refuse("no start byte");
    // The length field is big-endian in bytes 1 and 2 and counts the payload only; byte 3 is the
    // section and byte 4 the command.
    const std::size_t n = static_cast<std::size_t>(f[1]) << 8 | f[2];
    if (f.size() != n + kFrameOverhead)
        return refuse("length field " + std::to_string(n) + " in a message of " + std::to_string(f.size()) + " bytes");
    if (f[4] != COMANDO_TELEGESTIONE) return refuse("command byte " + std::to_string(f[4]));
    // The checksum covers everything from the start byte to the end of the payload, and it follows
    // the payload high byte first.
    const std::uint16_t sum = boardChecksum(f.first(n + kFramePayloadAt));
    if (f[n + 5] != sum >> 8 || f[n + 6] != (sum & 0xFF)) return refuse("wrong checksum");
    if (f[n + 7] != kEtx) return refuse("no end byte");

    const std::uint8_t section = f[3];
    const auto payload = f.subspan(kFramePayloadAt, n);
    // A section byte with its top bit clear is a read of that section, and it becomes the two-byte
    // GETREQUEST_ record.
    if (!(section & 0x80)) {
        if (n != 1 || payload[0] != 0x00) return refuse("a read carries one byte 00");
        r.record = Bytes{underlying(TField::GETREQUEST_), section};
        return r;
    }
    const std::uint8_t s = section & 0x7F;
    if (s == underlying(TField::DIRECT_COMMAND_)) {
        if (n != 1) return refuse("a direct command carries one byte");
        r.record = Bytes{underlying(TField::DIRECT_COMMAND_), payload[0]};
        return r;
    }
    // Other writes need a section below END_FIELD_ that has section info and is not BOARD_; the
    // record is the section number followed by the payload.
    if (s == underlying(TField::BOARD_) || s >= underlying(TField::END_FIELD_) || !sectionInfo(static_cast<TField>(s)))
        return refuse("write of " + fieldName(s) + ", which has no record");
    Bytes record{s};
    record.insert(record.end(), payload.begin(), payload.end());
    r.record = std::move(record);
    return r;
}

Bytes answerDeviceFrame(std::span<const std::uint8_t> answer) {
    // The answer record's first byte is the section and the rest is the payload; an empty answer
    // gives section 0 and no payload.
    const std::uint8_t section = answer.empty() ? 0 : answer[0];
    const auto payload = answer.empty() ? answer : answer.subspan(1);
    Bytes f{kStx, static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size() & 0xFF),
            section, COMANDO_TELEGESTIONE};
    f.insert(f.end(), payload.begin(), payload.end());
    // The sum runs over the same span the board checks in requests: from the start byte through
    // the payload.
    const std::uint16_t sum = boardChecksum(f);
    f.push_back(static_cast<std::uint8_t>(sum >> 8));
    f.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    f.push_back(kEtx);
    return f;
}

}  // namespace dalv::sim
