// The cloud relay's side of the WebSocket protocol (RFC 6455), on byte
// buffers and without I/O: the opening handshake the tool sends and its
// verdict, the frames in both directions, and the device frames a binary
// message carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/board.h"

namespace dalv::sim {

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
std::string webSocketAccept(std::string_view key);

// The value after "Authorization: Basic " that the cloud service reads for
// `user` ":" `password`: the text as UTF-16 big-endian (for ASCII, a zero
// byte before every character) followed by a 16-bit zero, in base64.
std::string cloudCredentialValue(std::string_view user, std::string_view password);

// Whom the relay lets in. An empty uid accepts any board UID.
struct RelayLogin {
    std::string uid;
    std::string user;
    std::string password;
};

// Longest opening request the relay reads before it gives up with a 400.
inline constexpr std::size_t kMaxHandshakeBytes = 8192;

struct HandshakeVerdict {
    int status = 400;       // 101, 400 or 401
    std::string reason;     // why it was refused, for the log
    std::string uid;        // the centralID of the request line
    bool knownUid = false;  // with 101: false means "central is null"
    std::string accept;     // with 101: the Sec-WebSocket-Accept value
};

// Judges one opening request: `request` is everything up to and including
// the empty line that ends it.
//   400  the request line is not "GET /ws/admin?centralID=<UID> HTTP/1.1", a
//        line is not "Name: value" with CR LF, or Host, Upgrade: websocket,
//        Connection: Upgrade, a Sec-WebSocket-Key of 16 bytes or
//        Sec-WebSocket-Version: 13 is missing or wrong (or given twice);
//   401  the Basic credentials are missing or not `login`'s;
//   101  otherwise; knownUid tells whether the UID is the board's.
HandshakeVerdict judgeHandshake(std::string_view request, const RelayLogin& login);

// The HTTP answer for a verdict, ending with its empty line.
std::string handshakeAnswer(const HandshakeVerdict& verdict);

// The frame opcodes (RFC 6455, 5.2).
enum class WsOpcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};
constexpr bool isControl(WsOpcode op) { return (static_cast<std::uint8_t>(op) & 0x8) != 0; }
constexpr bool isKnownOpcode(std::uint8_t op) { return op <= 0x2 || (op >= 0x8 && op <= 0xA); }

// Close status codes the relay sends (RFC 6455, 7.4.1).
inline constexpr std::uint16_t kCloseNormal = 1000;
inline constexpr std::uint16_t kCloseProtocolError = 1002;
inline constexpr std::uint16_t kCloseTooBig = 1009;

// Largest message payload the relay takes; a device frame is at most a few
// hundred bytes.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;

// One final, unmasked server frame around `payload`.
Bytes encodeServerFrame(WsOpcode op, std::span<const std::uint8_t> payload);

// A Close frame carrying `code`.
Bytes closeFrame(std::uint16_t code);

struct ClientFrame {
    bool fin = true;
    WsOpcode opcode = WsOpcode::Binary;
    Bytes payload;  // unmasked
};

struct FrameDecode {
    enum class Kind { NeedMore, Frame, Refused } kind = Kind::NeedMore;
    std::size_t consumed = 0;  // bytes of the input the frame took
    ClientFrame frame;
    std::uint16_t closeCode = 0;  // with Refused: the status to close with
    std::string reason;           // with Refused
};

// Decodes the client frame at the start of `in`. A client frame must be
// masked, use no reserved bit or opcode and, as a control frame, be final and
// at most 125 bytes; a payload above `maxPayload` is refused with 1009, every
// other fault with 1002.
FrameDecode decodeClientFrame(std::span<const std::uint8_t> in, std::size_t maxPayload = kMaxMessageBytes);

// The board request record a device frame from the tool carries (see
// sim/board.h), or the reason it is refused: a frame must be 0x02, N high
// byte first, the section byte, 0xD1, N payload bytes, the checksum and
// 0x03, with N matching the message. By section byte:
//   s (bit 7 clear), payload 00      read section s         -> 25 s
//   0xA2, payload c                  direct command c       -> 22 c
//   s + 128, payload                 write section s        -> s, payload
struct DeviceRequest {
    std::optional<Bytes> record;
    std::string refused;
};
DeviceRequest deviceFrameRequest(std::span<const std::uint8_t> frame);

// The device frame for one of the board's answer records: its first byte is
// the section byte (bit 7 clear), the rest the payload.
Bytes answerDeviceFrame(std::span<const std::uint8_t> answer);

}  // namespace dalv::sim
