// The board's serial line between the pseudo-terminal and the board: what the
// tool wrote waits in an inbox until the line would have delivered it, and the
// board's answers wait in an outbox until they are due and have crossed the
// line. At a baud rate every byte takes 10 bit times (start bit, 8 data bits,
// stop bit) in each direction: the board takes in a request no sooner than its
// last byte could have arrived, and the tool receives byte k of an answer no
// sooner than k + 1 byte times after the answer was due. Without a rate (0,
// the default) bytes pass as fast as the pseudo-terminal takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "sim/board.h"

namespace dalv::sim {

// One direction of the line: when each byte has crossed it.
class LineClock {
public:
    // 0: bytes cross at once.
    void setBaud(std::uint32_t baud);

    // Of `count` bytes ready to go at `ready`, how many have crossed by `now`.
    std::size_t crossed(std::size_t count, RelayClock::time_point ready, RelayClock::time_point now) const;

    // Books the first `count` bytes ready at `ready` as sent: the bytes after
    // them start once these have crossed.
    void book(std::size_t count, RelayClock::time_point ready);

    // When the first byte ready at `ready` will have crossed.
    RelayClock::time_point firstCrossing(RelayClock::time_point ready) const;

private:
    RelayClock::time_point start(RelayClock::time_point ready) const { return ready > freeAt_ ? ready : freeAt_; }

    RelayClock::duration byteTime_{0};
    RelayClock::time_point freeAt_{};  // the last byte booked has crossed by then
};

// What the tool wrote, held until the line has delivered it.
class SerialInbox {
public:
    void setBaud(std::uint32_t baud) { line_.setBaud(baud); }

    // Bytes read from the pseudo-terminal at `now`.
    void receive(std::span<const std::uint8_t> bytes, RelayClock::time_point now);

    // The bytes that have arrived by `now`, in order; they leave the inbox.
    Bytes arrived(RelayClock::time_point now);

    bool empty() const { return q_.empty(); }

    // When the next byte arrives, if any waits.
    std::optional<RelayClock::time_point> nextArrival() const;

private:
    struct Chunk {
        RelayClock::time_point ready;
        Bytes bytes;
    };
    std::deque<Chunk> q_;
    LineClock line_;
};

// Answers waiting to go out, in order, each piece with the time it is due.
class SerialOutbox {
public:
    void setBaud(std::uint32_t baud) { line_.setBaud(baud); }

    // Queues `answer` to leave at `at`, shaped by the faults `delay` (later)
    // and `split` (in two halves). Pieces leave in order.
    void add(const Bytes& answer, const Faults& f, RelayClock::time_point at);

    // Writes every byte that is due and has crossed the line by `now`, as far
    // as the pseudo-terminal takes it. Failures are thrown.
    void send(int fd, RelayClock::time_point now, bool verbose);

    // The pseudo-terminal is full: wait until it can take more.
    bool blocked() const { return blocked_; }

    // When the next byte may be written, if any waits.
    std::optional<RelayClock::time_point> nextDue() const;

private:
    struct Piece {
        RelayClock::time_point due;
        Bytes bytes;
    };
    std::deque<Piece> q_;
    RelayClock::time_point last_{};
    LineClock line_;
    bool blocked_ = false;
};

}  // namespace dalv::sim
