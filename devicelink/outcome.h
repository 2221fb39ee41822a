// How the device link's transfers and commands end, and the words for it:
// the texts the product shows at the end of a transfer and the reasons the
// command-line tool prints come from the outcome here, in one table each.
// Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "configdb/record.h"

namespace dalv::link {

// The path to the board, as chosen in the connect button's drop-down.
enum class LinkPath : std::uint8_t { None, Serial, Cloud };

// What kind of transfer runs.
enum class TransferKind : std::uint8_t { Read, Write, ReadAll, WriteAll };

// How a transfer, an exchange or a command ended.
enum class Outcome : std::uint8_t {
    Succeeded,
    // The board did not answer (or acknowledge) in time.
    Timeout,
    // The board refused: "#NO" on the serial line, a RESPONSE_ other than
    // "OK" over the cloud.
    Refused,
    // An answer of the wrong size for its section; nothing of it was stored.
    WrongAnswer,
    // The serial line did not fall quiet before the exchange's deadline.
    NeverQuiet,
    // The cloud session was found closed when a step of a run began.
    Disconnected,
    // The cloud session went while the transfer ran.
    ConnectionLost,
    // A run on the serial path without a serial port object.
    PortUnavailable,
    // A run found no configuration selected.
    NoConfiguration,
    // A Write of a section that does not travel to the board got no "#OK".
    NotTransferable,
    // The user declined (the restart's confirmation).
    Cancelled,
    // Verifying a write: the sections read back are not those sent.
    Mismatch,
};

// How one exchange with the board ended.
struct ExchangeResult {
    Outcome outcome = Outcome::Succeeded;
    // WrongAnswer: the bytes the answer held.
    std::size_t answerBytes = 0;

    bool ok() const { return outcome == Outcome::Succeeded; }
    bool operator==(const ExchangeResult&) const = default;
};

// The state of the transfer started last.
enum class TransferState : std::uint8_t { Idle, Running, Ended };

struct TransferOutcome {
    TransferState state = TransferState::Idle;
    // How it ended (once Ended).
    Outcome result = Outcome::Succeeded;
    TransferKind kind = TransferKind::Read;
    // The path of the transport that carried it (the serial one when nothing
    // was chosen).
    LinkPath path = LinkPath::Serial;
    // The section the last exchange was about.
    configdb::TField section = configdb::TField::END_FIELD_;
    // WrongAnswer: the bytes the answer held.
    std::size_t answerBytes = 0;
    // Sections the board acknowledged during the last Write All.
    int sectionsWritten = 0;
    // A verified write reached its read-back: `kind` and `section` are then
    // the read-back's, and a failure is the read-back's.
    bool readingBack = false;

    bool running() const { return state == TransferState::Running; }
    bool succeeded() const { return state == TransferState::Ended && result == Outcome::Succeeded; }
    // Why it failed, in words a user can act on; empty unless it ended in a
    // failure.
    std::string reason() const;
};

// Shown when the sections read back after a verified write are those sent.
inline constexpr std::string_view kVerifiedText = "VERIFIED";

// The text the product shows when a transfer of `kind` on `path` ends in
// `outcome`; empty when it shows none. Over the cloud the texts of failures
// and of an acknowledgement are the answer handler's, shown whenever such an
// answer comes.
std::string_view outcomeMessage(LinkPath path, TransferKind kind, Outcome outcome);

}  // namespace dalv::link
