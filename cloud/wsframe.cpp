#include "cloud/wsframe.h"

#include <openssl/rand.h>

#include <algorithm>

namespace dalv::cloud {
using namespace dalv::configdb;

namespace {

// A masking key no one on the path can predict; false when OpenSSL's random
// source fails.
bool newMaskingKey(std::array<std::uint8_t, 4>& key) {
    return RAND_bytes(key.data(), static_cast<int>(key.size())) == 1;
}

// Writes a final, masked frame of `payload` with header byte `head`.
void encodeMasked(std::uint8_t head, std::span<const std::uint8_t> payload, const std::array<std::uint8_t, 4>& key,
                  std::vector<std::uint8_t>& out) {
    const std::size_t len = payload.size();
    // Header: 2 bytes, 2 more for the 16-bit length form, then the 4-byte key.
    const std::size_t headerLen = (len <= 125 ? 2 : 4) + 4;
    out.resize(headerLen + len);
    std::uint8_t* o = out.data();
    o[0] = head;
    if (len <= 125) {
        o[1] = static_cast<std::uint8_t>(0x80 | len);
    } else {
        o[1] = 0x80 | 126;
        o[2] = static_cast<std::uint8_t>(len >> 8);
        o[3] = static_cast<std::uint8_t>(len);
    }
    std::copy(key.begin(), key.end(), o + headerLen - 4);
    for (std::size_t i = 0; i < len; ++i) o[headerLen + i] = payload[i] ^ key[i % 4];
}

// Where a frame's parts lie in a buffer that starts with its header.
struct Header {
    std::uint8_t head = 0;
    bool masked = false;
    std::uint64_t payloadLen = 0;
    std::size_t headerLen = 0;  // up to and including the masking key
};

enum class ParseStep { Ok, NeedMore };

ParseStep parseHeader(std::span<const std::uint8_t> b, Header& h) {
    if (b.size() < 2) return ParseStep::NeedMore;
    h.head = b[0];
    h.masked = (b[1] & 0x80) != 0;
    const std::uint8_t len7 = b[1] & 0x7F;
    std::size_t at = 2;
    if (len7 == 126) {
        if (b.size() < at + 2) return ParseStep::NeedMore;
        h.payloadLen = (std::uint64_t{b[2]} << 8) | b[3];
        at += 2;
    } else if (len7 == 127) {
        if (b.size() < at + 8) return ParseStep::NeedMore;
        h.payloadLen = 0;
        for (int i = 0; i < 8; ++i) h.payloadLen = (h.payloadLen << 8) | b[at + i];
        at += 8;
    } else {
        h.payloadLen = len7;
    }
    if (h.masked) at += 4;
    if (b.size() < at) return ParseStep::NeedMore;
    h.headerLen = at;
    return ParseStep::Ok;
}

// The opcode a header byte stands for, or nothing for a reserved value; the
// RSV bits are part of the value, so a frame with one set is not recognised.
bool knownOpcode(std::uint8_t head, TOtp& op) {
    switch (head & 0x7F) {
        case underlying(TOtp::CONT_OP):
        case underlying(TOtp::TEXT_OP):
        case underlying(TOtp::BINARY_OP):
        case underlying(TOtp::CLOSE_OP):
        case underlying(TOtp::PING_OP):
        case underlying(TOtp::PONG_OP): op = static_cast<TOtp>(head & 0x7F); return true;
        default: return false;
    }
}

void applyFrame(const WsFrame& f, Twsc& ws) {
    knownOpcode(f.head, ws.OptionCode);
    if (f.masked) {
        // A server must not mask; such a frame carries nothing for us.
        ws.len = 0;
        ws.dataout.clear();
    } else {
        ws.len = static_cast<std::int32_t>(f.payload.size());
        ws.dataout = f.payload;
    }
}

}  // namespace

std::int32_t wsEncode(Twsc& ws) {
    ws.dataout.clear();
    if (ws.len < 0) return 0;
    const auto len = static_cast<std::size_t>(ws.len);
    if (len > kMaxSendPayload || len > ws.datain.size()) return 0;

    std::array<std::uint8_t, 4> key;
    if (!newMaskingKey(key)) return 0;
    // FIN set: nothing is ever fragmented.
    std::uint8_t head = 0x80;
    if (ws.TypeCode == TCode::TextFrame) head |= underlying(TOtp::TEXT_OP);
    if (ws.TypeCode == TCode::BinaryFrame) head |= underlying(TOtp::BINARY_OP);
    encodeMasked(head, std::span(ws.datain).first(len), key, ws.dataout);
    return static_cast<std::int32_t>(ws.dataout.size());
}

std::vector<std::uint8_t> wsEncodeControl(TOtp op, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 4> key;
    if ((op != TOtp::CLOSE_OP && op != TOtp::PING_OP && op != TOtp::PONG_OP) || payload.size() > kMaxControlPayload ||
        !newMaskingKey(key))
        return out;
    encodeMasked(static_cast<std::uint8_t>(0x80 | underlying(op)), payload, key, out);
    return out;
}

void WsStreamDecoder::feed(std::span<const std::uint8_t> bytes) {
    if (tooLarge_) return;
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
}

WsStreamDecoder::DecodeResult WsStreamDecoder::next(WsFrame& frame) {
    if (tooLarge_) return DecodeResult::TooLarge;
    const std::span<const std::uint8_t> rest(buf_.data() + start_, buf_.size() - start_);
    Header h;
    if (parseHeader(rest, h) == ParseStep::Ok) {
        if (h.payloadLen > maxPayload_) {
            tooLarge_ = true;
            buf_.clear();
            start_ = 0;
            return DecodeResult::TooLarge;
        }
        const auto payloadLen = static_cast<std::size_t>(h.payloadLen);
        if (rest.size() - h.headerLen >= payloadLen) {
            frame.head = h.head;
            frame.masked = h.masked;
            frame.payload.assign(rest.begin() + static_cast<std::ptrdiff_t>(h.headerLen),
                                 rest.begin() + static_cast<std::ptrdiff_t>(h.headerLen + payloadLen));
            start_ += h.headerLen + payloadLen;
            return DecodeResult::Frame;
        }
    }
    // Keep only the incomplete frame.
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
    return DecodeResult::NeedMore;
}

void WsStreamDecoder::clear() {
    buf_.clear();
    start_ = 0;
    tooLarge_ = false;
}

std::int32_t decodeFrames(std::span<const std::uint8_t> received, Twsc& ws) {
    if (received.empty()) {
        ws.len = 0;
        ws.dataout.clear();
        return 0;
    }
    WsStreamDecoder d(received.size());
    d.feed(received);
    WsFrame f;
    if (d.next(f) != WsStreamDecoder::DecodeResult::Frame) {
        // Not a whole frame: what its first byte says, with no payload.
        f = WsFrame{};
        f.head = received[0];
    }
    applyFrame(f, ws);
    return ws.len;
}

TOtp decodeWs(const WsFrame& frame, Twsc& WS, TWSdata& WSD) {
    applyFrame(frame, WS);
    // Close (answered by the caller), ping, pong and continuation frames
    // leave the last message.
    if (WS.OptionCode == TOtp::TEXT_OP || WS.OptionCode == TOtp::BINARY_OP) WSD.data = WS.dataout;
    return WS.OptionCode;
}

}  // namespace dalv::cloud
