// The operator's commands to a simulated board, one per line (a test drives
// them through the simulator's standard input):
//   normal                    every fault off
//   silent                    ignore every request
//   silent-after N            serve N more requests, then be silent
//   delay MS                  start each answer MS milliseconds late
//   split MS                  send each answer in two halves MS milliseconds apart
//   garbage                   answer bytes that settle nothing
//   nak                       refuse writes with "#NO"
//   wrong-section             answer a read with another section's record
//   overlong N                answer a read with N bytes more than the record
//   noise MS                  serial: send a random byte every MS milliseconds
//   corrupt                   store the next write with its last byte changed
//                             (XOR 0x01), acknowledged as usual
//   baud RATE                 serial: no byte faster than 10 bits at RATE
//                             in either direction (0: as fast as it goes)
//   process-ms N              take N ms to apply each acknowledged write,
//                             answering and serving nothing else meanwhile
//   close-after N             cloud: drop the connection after N more answers
//   split-frames              cloud: send each answer frame in two TLS records
//   merge-frames              cloud: send each answer frame in one TLS record
//                             with the next
//   ping                      cloud: send a Ping now
//   central-null              cloud: send the offline notice now
//   event IDX TYPE OBJ OBJNUM VALUE DATETIME
//                             push one event log entry now
//   raw HEX...                send these bytes now, as they are (over the
//                             cloud: as one binary message)
//   save PATH                 write the configuration as a .mc file
//   stats                     one line of counters
//   quit                      end the simulator
// The fault commands add to the faults already set; only "normal" clears them,
// and "silent-after" ends a silence. "baud" and "process-ms" set the board's
// pace, which "normal" leaves alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/board.h"

namespace dalv::sim {

// What only the cloud relay can do on request.
enum class CloudAction : std::uint8_t {
    none,
    ping,         // send a Ping
    centralNull,  // send the offline notice "central is null"
};

struct ControlResult {
    std::string error;          // not empty: the line was refused and changed nothing
    std::string output;         // a line for the operator ("saved PATH", the counters)
    std::optional<Bytes> push;  // an answer to send now
    bool raw = false;           // `push` is raw bytes ("raw"), not an answer record
    bool stats = false;         // the line was "stats": a transport may add its own counters to `output`
    bool quit = false;
    CloudAction cloud = CloudAction::none;
};

// Carries out one command line on `board`. Blank lines do nothing.
ControlResult applyControl(SimBoard& board, std::string_view line);

// True for the lines whose result depends on the requests already received
// ("stats", "save"): a transport takes in what the tool has sent before
// carrying them out.
bool readsBoardState(std::string_view line);

// Number of arguments of the command `name` that is also a command-line flag
// (the fault commands and the pace commands: "delay": 1, "nak": 0); nullopt
// for any other name. The flag is the command with "--" in front.
std::optional<int> flagCommandArgs(std::string_view name);

}  // namespace dalv::sim
