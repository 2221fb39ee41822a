// A virtual DALV-54 board: one configuration record and the board's side of
// the protocol, independent of how the bytes travel. The serial front end
// (a pseudo-terminal) and a cloud relay both hand it request records and send
// back what it answers.
//
// A request record starts with its TField byte, as on the serial line between
// 0x02 and 0x03:
//   25 s          read section s
//   22 c          direct command c (7F restart, 7E cloud resync)
//   s ...         write section s: its whole record
// An answer is a record too: its first byte says what follows.
//   s ...         the section record (read)
//   23 4F 4B      "#OK": a write was stored
//   21 + 12 bytes one event log entry
// A cloud relay carries the same records: the section byte of a device frame
// and its payload are an answer's first byte and the rest.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "configdb/record.h"

namespace dalv::sim {

using Bytes = std::vector<std::uint8_t>;
using RelayClock = std::chrono::steady_clock;

// How the board misbehaves. silent, silentAfter, garbage, nak, wrongSection,
// overlong and corrupt change what the board does with a request; noise fills the
// serial line with random bytes that answer nothing; delay and split shape how a transport sends
// everything the board emits (split on the serial line only). closeAfter,
// splitFrames and mergeFrames shape the cloud relay's connection only.
struct Faults {
    bool silent = false;                       // ignores every request
    std::optional<std::uint32_t> silentAfter;  // serves this many more requests, then is silent
    bool garbage = false;                      // carries requests out but answers bytes that settle nothing
    bool nak = false;                          // refuses writes with "#NO"
    std::chrono::milliseconds delay{0};        // each answer starts this late
    std::chrono::milliseconds split{0};        // each answer goes out in two halves this far apart
    std::optional<std::uint32_t> closeAfter;   // the cloud connection drops after this many more answers
    bool splitFrames = false;                  // each cloud answer frame travels in two TLS records
    bool mergeFrames = false;                  // each cloud answer frame shares a TLS record with the next
    bool wrongSection = false;                 // answers a read with the record of another section
    std::uint32_t overlong = 0;                // each read answer carries this many bytes more
    std::chrono::milliseconds noise{0};        // the serial line carries a random byte this often
    bool corrupt = false;                      // the next stored write keeps its last byte changed (XOR 0x01)

    // One line such as "silent-after 3 delay 100ms nak", or "normal".
    std::string describe() const;
};

// How fast the board and its serial line are. These are not faults: "normal"
// leaves them as they are. Both are off by default, so a run that does not ask
// for them goes at the pseudo-terminal's speed.
struct BoardPace {
    std::uint32_t baud = 0;                   // serial line rate, 10 bits per byte; 0: not paced
    std::chrono::milliseconds processing{0};  // an acknowledged write keeps the board busy this long

    // "baud 9600 process-ms 200", or "" when both are off.
    std::string describe() const;
};

// An answer and the moment it may leave the board.
struct BoardAnswer {
    Bytes bytes;
    RelayClock::time_point at;
};

struct BoardCounters {
    std::uint64_t requests = 0;  // every complete request, served or not
    std::uint64_t reads = 0;
    std::uint64_t writes = 0;  // stored writes
    std::uint64_t naks = 0;    // writes refused with "#NO"
    std::uint64_t restarts = 0;
    std::uint64_t resyncs = 0;
    std::uint64_t unknown = 0;   // reads of a value without a record, unknown commands
    std::uint64_t silenced = 0;  // requests ignored while silent
    std::uint64_t events = 0;    // event entries pushed
    std::array<std::uint64_t, configdb::underlying(configdb::TField::END_FIELD_)> writesPerSection{};

    // One line of "name=value" pairs; per-section writes as "write[OUTPUT1_]=2".
    std::string describe() const;
};

class SimBoard {
public:
    // A board with the given configuration; every section's Field byte is
    // stamped, as the board keeps it.
    explicit SimBoard(std::unique_ptr<configdb::TDataRec> rec);

    // A board with the factory configuration.
    static std::unique_ptr<SimBoard> withFactoryValues();

    // A board with the configuration of a .mc file. A file that is no
    // configuration of this layout is thrown as ConfigurationRefused, an
    // I/O failure as std::system_error.
    static std::unique_ptr<SimBoard> fromFile(const std::string& path);

    // Number of record bytes of the request that begins with `first`: 2 for a
    // read or a direct command, the record size for a section write; nullopt
    // when no request begins with that byte.
    static std::optional<std::size_t> requestSize(std::uint8_t first);

    // Carries out one request record at `now` and returns the answer; nullopt
    // when the board answers nothing. A record whose length does not fit its
    // first byte counts as unknown and gets no answer. A write answered "#OK"
    // is applied for pace().processing: its answer leaves that much later and
    // the board takes no request before readyAt().
    std::optional<BoardAnswer> handle(std::span<const std::uint8_t> request, RelayClock::time_point now);

    // When the board takes its next request.
    RelayClock::time_point readyAt() const { return readyAt_; }

    // The answer that pushes one event log entry: EVENTS_ and the 12-byte entry.
    Bytes pushEvent(const configdb::TEvents_t& entry);

    const configdb::TDataRec& record() const { return *rec_; }
    const BoardCounters& counters() const { return counters_; }
    Faults& faults() { return faults_; }
    const Faults& faults() const { return faults_; }
    BoardPace& pace() { return pace_; }
    const BoardPace& pace() const { return pace_; }

    // Receives one line for every action when set.
    void setLog(std::function<void(std::string_view)> log) { log_ = std::move(log); }

private:
    std::optional<Bytes> carryOut(std::span<const std::uint8_t> request);
    bool serving();
    std::optional<Bytes> read(std::uint8_t field);
    std::optional<Bytes> write(std::span<const std::uint8_t> record);
    void command(std::uint8_t code);
    void log(const std::string& line) const;

    std::unique_ptr<configdb::TDataRec> rec_;
    Faults faults_;
    BoardPace pace_;
    RelayClock::time_point readyAt_{};
    BoardCounters counters_;
    std::function<void(std::string_view)> log_;
};

// The section tag ("OUTPUT1_") or the value in decimal, for log lines.
std::string fieldName(std::uint8_t field);
inline std::string fieldName(configdb::TField field) { return fieldName(configdb::underlying(field)); }

}  // namespace dalv::sim
