// Cuts a byte stream from the relay into WebSocket frames, whatever the read
// boundaries, and applies each frame to one received-message state, as the
// cloud session's reader does.
//
// Input: a control byte (low four bits: how many chunk sizes follow; bit 7:
// a small payload limit, so that over-long frames are met), the chunk sizes
// (each plus one, used in turn; none: the stream arrives in one read), then the stream.
// The frames must be those of the same stream read at once, and each one
// changes the message state only as its opcode allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "cloud/wsframe.h"

using namespace dalv::configdb;
using namespace dalv::cloud;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool sameFrame(const WsFrame& a, const WsFrame& b) {
    return a.head == b.head && a.masked == b.masked && a.payload == b.payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t nSizes = std::min<std::size_t>(data[0] & 0x0F, size - 1);
    const std::size_t maxPayload = (data[0] & 0x80) ? 125 : WsStreamDecoder::kDefaultMaxPayload;
    const std::span<const std::uint8_t> sizes(data + 1, nSizes);
    const std::span<const std::uint8_t> stream(data + 1 + nSizes, size - 1 - nSizes);

    // The stream read at once: the frames expected.
    WsStreamDecoder once(maxPayload);
    once.feed(stream);
    std::vector<WsFrame> expected;
    WsFrame f;
    WsStreamDecoder::DecodeResult end;
    while ((end = once.next(f)) == WsStreamDecoder::DecodeResult::Frame) expected.push_back(f);

    WsStreamDecoder decoder(maxPayload);
    Twsc WS;
    TWSdata WSD;
    std::size_t got = 0;
    std::size_t at = 0;
    std::size_t chunk = 0;
    WsStreamDecoder::DecodeResult r = WsStreamDecoder::DecodeResult::NeedMore;
    while (at < stream.size() && r != WsStreamDecoder::DecodeResult::TooLarge) {
        const std::size_t n = sizes.empty()
                                  ? stream.size()
                                  : std::min<std::size_t>(sizes[chunk++ % sizes.size()] + 1, stream.size() - at);
        decoder.feed(stream.subspan(at, n));
        at += n;
        while ((r = decoder.next(f)) == WsStreamDecoder::DecodeResult::Frame) {
            check(got < expected.size() && sameFrame(f, expected[got]));
            ++got;
            check(f.payload.size() <= maxPayload);

            const TWSdata before = WSD;
            const TOtp op = decodeWs(f, WS, WSD);
            check(op == WS.OptionCode);
            check(op == TOtp::CONT_OP || op == TOtp::TEXT_OP || op == TOtp::BINARY_OP || op == TOtp::CLOSE_OP ||
                  op == TOtp::PING_OP || op == TOtp::PONG_OP);
            // A masked frame carries nothing; an unmasked one its payload.
            check(WS.dataout == (f.masked ? std::vector<std::uint8_t>{} : f.payload));
            // A text or binary frame is the message; any other leaves it.
            check(WSD.data == (op == TOtp::TEXT_OP || op == TOtp::BINARY_OP ? WS.dataout : before.data));
        }
    }
    // Everything fed, or cut short by an over-long frame: the same frames,
    // the same end, the same bytes left waiting.
    check(got == expected.size());
    check(r == end);
    if (r == WsStreamDecoder::DecodeResult::NeedMore) check(decoder.buffered() == once.buffered());
    // After an over-long frame, the rest of the stream is ignored.
    if (r == WsStreamDecoder::DecodeResult::TooLarge) {
        decoder.feed(stream.subspan(at));
        check(decoder.next(f) == WsStreamDecoder::DecodeResult::TooLarge && decoder.buffered() == 0);
    }
    return 0;
}
