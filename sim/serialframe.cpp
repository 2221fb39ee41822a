#include "sim/serialframe.h"

#include <algorithm>

namespace dalv::sim {
using namespace dalv::configdb;

namespace {
constexpr std::uint8_t kStart = 0x02;
constexpr std::uint8_t kEnd = 0x03;
}  // namespace

std::vector<Bytes> SerialRequestParser::feed(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<Bytes> out;
    std::size_t pos = 0;  // start of the unparsed rest of pending_
    while (pos < pending_.size()) {
        if (pending_[pos] != kStart) {
            auto next = std::find(pending_.begin() + pos, pending_.end(), kStart);
            const auto at = static_cast<std::size_t>(next - pending_.begin());
            skipped_ += at - pos;
            pos = at;
            continue;
        }
        if (pos + 1 >= pending_.size()) break;  // the record's first byte has not come yet
        const auto size = SimBoard::requestSize(pending_[pos + 1]);
        if (!size) {
            // No request begins this way: this 0x02 was not a start.
            ++skipped_;
            ++pos;
            continue;
        }
        const std::size_t end = pos + 1 + *size;
        if (end >= pending_.size()) break;  // wait for the rest
        if (pending_[end] != kEnd) {
            // A lost or damaged byte: look for the next start inside the
            // bytes taken so far rather than behind them.
            ++skipped_;
            ++pos;
            continue;
        }
        out.emplace_back(pending_.begin() + pos + 1, pending_.begin() + end);
        pos = end + 1;
    }
    pending_.erase(pending_.begin(), pending_.begin() + pos);
    return out;
}

std::vector<Bytes> SerialRequestParser::expire() {
    std::vector<Bytes> out;
    while (!pending_.empty()) {
        pending_.erase(pending_.begin());
        ++skipped_;
        for (auto& r : feed({})) out.push_back(std::move(r));
    }
    return out;
}

}  // namespace dalv::sim
