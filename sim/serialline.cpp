/*
 * Models the time a serial line takes to carry bytes and uses it to pace both directions.
 * LineClock turns a baud rate into a byte time and remembers when the line is next free.
 * SerialInbox releases only the received bytes that have crossed by a given moment, and
 * SerialOutbox writes queued answers once they are due and have crossed. Each step books the bytes
 * it passes on, so later bytes start only after earlier ones.
 */
#include "sim/serialline.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <system_error>

namespace dalv::sim {
using namespace dalv::configdb;

namespace {
// Start bit, 8 data bits, stop bit.
constexpr std::uint64_t kBitsPerByte = 10;
}  // namespace

void LineClock::setBaud(std::uint32_t baud) {
    if (baud == 0) {
        byteTime_ = RelayClock::duration::zero();
        return;
    }
    // Rounded up: a byte never crosses sooner than the line would carry it.
    using Ns = std::chrono::nanoseconds;
    // Example: at 9600 baud, (10·10⁹ + 9599) / 9600 gives 1041667 ns per byte, which is then
    // rounded up to the clock's tick.
    constexpr std::uint64_t kNsPerByteAt1Baud = kBitsPerByte * 1000000000ULL;
    byteTime_ =
        std::chrono::ceil<RelayClock::duration>(Ns(static_cast<Ns::rep>((kNsPerByteAt1Baud + baud - 1) / baud)));
}

std::size_t LineClock::crossed(std::size_t count, RelayClock::time_point ready, RelayClock::time_point now) const {
    if (byteTime_ == RelayClock::duration::zero()) return count;
    const auto from = start(ready);
    // The line is still busy with earlier bytes, or the chunk is not ready yet, so nothing has
    // crossed.
    if (now <= from) return 0;
    return std::min(count, static_cast<std::size_t>((now - from) / byteTime_));
}

void LineClock::book(std::size_t count, RelayClock::time_point ready) {
    if (byteTime_ == RelayClock::duration::zero() || count == 0) return;
    // freeAt_ moves to the end of the booked bytes; starting from start() keeps back-to-back
    // chunks from overlapping on the line.
    freeAt_ = start(ready) + byteTime_ * static_cast<RelayClock::duration::rep>(count);
}

RelayClock::time_point LineClock::firstCrossing(RelayClock::time_point ready) const {
    return byteTime_ == RelayClock::duration::zero() ? ready : start(ready) + byteTime_;
}

void SerialInbox::receive(std::span<const std::uint8_t> bytes, RelayClock::time_point now) {
    if (!bytes.empty()) q_.push_back({now, Bytes(bytes.begin(), bytes.end())});
}

Bytes SerialInbox::arrived(RelayClock::time_point now) {
    Bytes out;
    while (!q_.empty()) {
        Chunk& c = q_.front();
        const std::size_t n = line_.crossed(c.bytes.size(), c.ready, now);
        line_.book(n, c.ready);
        out.insert(out.end(), c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        // A partly crossed chunk keeps its unsent rest and stops the loop, so later chunks never
        // overtake it.
        if (n < c.bytes.size()) {
            c.bytes.erase(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            break;
        }
        q_.pop_front();
    }
    return out;
}

std::optional<RelayClock::time_point> SerialInbox::nextArrival() const {
    if (q_.empty()) return std::nullopt;
    return line_.firstCrossing(q_.front().ready);
}

void SerialOutbox::add(const Bytes& answer, const Faults& f, RelayClock::time_point at) {
    // A piece never starts before the previous one, so a delayed answer also holds back the
    // answers queued after it.
    auto start = std::max(at + f.delay, last_);
    // A split needs at least two bytes: a 5-byte answer goes out as 2 bytes, then 3 bytes f.split
    // later.
    if (f.split > std::chrono::milliseconds::zero() && answer.size() >= 2) {
        const auto half = answer.begin() + static_cast<std::ptrdiff_t>(answer.size() / 2);
        q_.push_back({start, Bytes(answer.begin(), half)});
        start += f.split;
        q_.push_back({start, Bytes(half, answer.end())});
    } else {
        q_.push_back({start, answer});
    }
    last_ = start;
}

void SerialOutbox::send(int fd, RelayClock::time_point now, bool verbose) {
    blocked_ = false;
    while (!q_.empty() && q_.front().due <= now) {
        Piece& p = q_.front();
        const std::size_t ready = line_.crossed(p.bytes.size(), p.due, now);
        if (ready == 0) return;
        const ssize_t n = ::write(fd, p.bytes.data(), ready);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                blocked_ = true;
                return;
            }
            throw std::system_error(errno, std::generic_category(), "write to the pseudo-terminal");
        }
        if (verbose) std::cerr << "dalv54-sim: sent " << n << " bytes\n";
        line_.book(static_cast<std::size_t>(n), p.due);
        p.bytes.erase(p.bytes.begin(), p.bytes.begin() + n);
        if (p.bytes.empty()) q_.pop_front();
    }
}

std::optional<RelayClock::time_point> SerialOutbox::nextDue() const {
    if (q_.empty()) return std::nullopt;
    return line_.firstCrossing(q_.front().due);
}

}  // namespace dalv::sim
