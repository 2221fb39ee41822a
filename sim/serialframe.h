// Cuts the tool's serial byte stream into request records. A request is
// 0x02, a record, 0x03, with no length field: the record's first byte says
// how long it is (SimBoard::requestSize). Record bytes may themselves be
// 0x02 or 0x03, so a request is taken by its size, never by searching for the
// end byte. Bytes that do not begin a complete request are skipped and the
// search goes on at the next 0x02.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/board.h"

namespace dalv::sim {

class SerialRequestParser {
public:
    // Adds received bytes; returns the request records completed by them, in
    // order, without the 0x02 and 0x03 around them.
    std::vector<Bytes> feed(std::span<const std::uint8_t> bytes);

    // Gives up the incomplete request that is waiting for more bytes, for
    // when the line has gone quiet: a stray start and a large section byte
    // would otherwise hold back the requests behind them. Returns the
    // requests found in the bytes it held; nothing stays pending.
    std::vector<Bytes> expire();

    // True while an incomplete request waits for more bytes.
    bool waiting() const { return !pending_.empty(); }

    // Bytes dropped so far because they began no request.
    std::size_t skipped() const { return skipped_; }

private:
    Bytes pending_;
    std::size_t skipped_ = 0;
};

}  // namespace dalv::sim
