// WebSocket frames of the cloud session (RFC 6455, version 13).
//
// What we send: final, masked frames, binary (one device frame each) or text
// (base64), with the 7- or 16-bit length form; the Close frame is the fixed
// six-byte array below, and a Pong carries the data of the Ping it answers.
// Every key comes from OpenSSL's random source but the fixed arrays' all-zero
// one. What we receive: the service's unmasked frames, taken from the TLS
// byte stream one whole frame at a time by WsStreamDecoder, whatever the
// read boundaries were. A received message is the payload of one text or
// binary frame as it came; fragmentation by FIN/continuation is not used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "configdb/underlying.h"

namespace dalv::cloud {

// Opcode of a received frame.
enum class TOtp : std::uint8_t {
    CONT_OP = 0,
    TEXT_OP = 1,
    BINARY_OP = 2,
    RES1_OP = 3,
    RES2_OP = 4,
    RES3_OP = 5,
    RES4_OP = 6,
    RES5_OP = 7,
    CLOSE_OP = 8,
    PING_OP = 9,
    PONG_OP = 10,
    RES6_OP = 11,
    RES7_OP = 12,
    RES8_OP = 13,
    RES9_OP = 14,
    RES10_OP = 15,
};

// Kind of frame to encode. Only TextFrame and BinaryFrame mean anything to
// wsEncode (any other value gives opcode 0). PongFrame has the value of
// PingFrame: control frames are never built from this, but from the fixed
// arrays below or by wsEncodeControl with their TOtp.
enum class TCode : std::uint8_t {
    ContinuationFrame = 0,
    TextFrame = 1,
    BinaryFrame = 2,
    CloseFrame = 8,
    PingFrame = 9,
    PongFrame = 9,
};

// Final control frames, masked with an all-zero key, no body. Only the
// Close frame is sent as it is; a Pong answers a Ping with its data
// (wsEncodeControl).
inline constexpr std::array<std::uint8_t, 6> CWBCLOSE{0x88, 0x80, 0x00, 0x00, 0x00, 0x00};
inline constexpr std::array<std::uint8_t, 6> CWBPING{0x89, 0x80, 0x00, 0x00, 0x00, 0x00};
inline constexpr std::array<std::uint8_t, 6> CWBPONG{0x8A, 0x80, 0x00, 0x00, 0x00, 0x00};

// Largest payload the 16-bit length form carries; longer ones are not sent.
inline constexpr std::size_t kMaxSendPayload = 65535;
// Largest payload of a control frame (close, ping, pong).
inline constexpr std::size_t kMaxControlPayload = 125;

// Frame work record: the encoder's input and output, or the last decoded
// frame.
struct Twsc {
    std::int32_t len = 0;  // payload length: encoder input, decoder output
    TOtp OptionCode = TOtp::CONT_OP;
    TCode TypeCode = TCode::ContinuationFrame;
    std::vector<std::uint8_t> datain;   // payload to encode
    std::vector<std::uint8_t> dataout;  // encoded frame, or decoded payload
};

// Received-message state.
struct TWSdata {
    std::vector<std::uint8_t> data;  // payload of the last text or binary frame, as received
};

// Builds a final, masked frame of the first `len` bytes of `datain` into
// `dataout` and returns its length: len + 6 up to 125 bytes, len + 8 up to
// 65535 bytes. The masking key comes from OpenSSL's random source. Longer
// payloads (or a `len` that `datain` does not hold, or a failing random
// source) give 0 and an empty `dataout`.
std::int32_t wsEncode(Twsc& ws);

// A final, masked control frame (CLOSE_OP, PING_OP or PONG_OP) carrying
// `payload`, with a random masking key: the answer to a Ping is the Pong
// with the Ping's data. Empty for another opcode, a payload over
// kMaxControlPayload bytes or a failing random source.
std::vector<std::uint8_t> wsEncodeControl(TOtp op, std::span<const std::uint8_t> payload);

// A received frame as it came off the stream.
struct WsFrame {
    std::uint8_t head = 0;              // header byte 0: FIN, RSV1-3, opcode
    bool masked = false;                // MASK bit; the service never masks
    std::vector<std::uint8_t> payload;  // as received (not unmasked)

    bool fin() const { return (head & 0x80) != 0; }
    std::uint8_t opcode() const { return head & 0x0F; }
};

// Cuts the TLS byte stream into frames: bytes are buffered until a whole
// frame is there, and one read may yield several frames.
//
//   0                   1                   2                   3
//   0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//  +-+-+-+-+-------+-+-------------+-------------------------------+
//  |F|R|R|R| opcode|M| Payload len |    Extended payload length    |
//  |I|S|S|S|  (4)  |A|     (7)     |             (16/64)           |
//  |N|V|V|V|       |S|             |   (if payload len==126/127)   |
//  | |1|2|3|       |K|             |                               |
//  +-+-+-+-+-------+-+-------------+ - - - - - - - - - - - - - - - +
//  |     Extended payload length continued, if payload len == 127  |
//  + - - - - - - - - - - - - - - - +-------------------------------+
//  |                               |Masking-key, if MASK set to 1  |
//  +-------------------------------+-------------------------------+
//  | Masking-key (continued)       |          Payload Data         |
//  +-------------------------------- - - - - - - - - - - - - - - - +
//
// A frame announcing more than the maximum payload is not buffered: the
// decoder reports TooLarge from then on and ignores further input.
class WsStreamDecoder {
public:
    static constexpr std::size_t kDefaultMaxPayload = std::size_t{1} << 20;

    enum class DecodeResult { Frame, NeedMore, TooLarge };

    explicit WsStreamDecoder(std::size_t maxPayload = kDefaultMaxPayload) : maxPayload_(maxPayload) {}

    void feed(std::span<const std::uint8_t> bytes);
    // The next whole frame, if the buffered bytes hold one.
    DecodeResult next(WsFrame& frame);
    // Bytes buffered and not yet returned as a frame.
    std::size_t buffered() const { return buf_.size() - start_; }
    void clear();

private:
    std::size_t maxPayload_;
    std::vector<std::uint8_t> buf_;
    std::size_t start_ = 0;  // bytes of buf_ already returned
    bool tooLarge_ = false;
};

// Decodes the first frame held in `received`: sets OptionCode (a reserved
// opcode, or any RSV bit set, keeps the previous one), len and the payload in
// `dataout`. A masked frame, or one that `received` does not hold whole,
// decodes as empty. Returns len.
std::int32_t decodeFrames(std::span<const std::uint8_t> received, Twsc& ws);

// Applies one received frame to `WS` (as decodeFrames) and to the
// received-message state `WSD`, and returns the opcode it was taken as. A
// text or binary frame is a whole message; the caller answers a CLOSE_OP
// itself; other opcodes leave `WSD` as it was.
TOtp decodeWs(const WsFrame& frame, Twsc& WS, TWSdata& WSD);

}  // namespace dalv::cloud
