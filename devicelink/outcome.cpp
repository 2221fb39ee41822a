/*
 * Turns how a transfer ended into words. outcomeMessage looks up the end-of-transfer text in a
 * table with one row per Outcome, holding one set of texts for each path and, within it, one text
 * for each transfer kind. TransferOutcome::reason builds the sentence the command-line tool prints
 * from the outcome, the section's tag, the answer's size and the progress of Write All. The
 * helpers in the anonymous namespace format a section's tag and its expected size.
 */
#include "devicelink/outcome.h"

#include <array>

#include "configdb/sections.h"

namespace dalv::link {
using namespace dalv::configdb;

namespace {

// The texts of one outcome for each kind of transfer.
struct KindTexts {
    std::string_view read, write, readAll, writeAll;

    std::string_view of(TransferKind kind) const {
        switch (kind) {
            case TransferKind::Read: return read;
            case TransferKind::Write: return write;
            case TransferKind::ReadAll: return readAll;
            case TransferKind::WriteAll: return writeAll;
        }
        // Reached only for a value outside the four kinds; an empty view means no text.
        return {};
    }
};

struct MessageRow {
    Outcome outcome;
    KindTexts serial;
    KindTexts cloud;
};

constexpr std::string_view kComTimeout = "ERROR COM TIMEOUT!!";
constexpr std::string_view kTimeout = "ERROR TIMEOUT!!";
constexpr std::string_view kDisconnected = "ERROR DISCONNECTED!!";
constexpr std::string_view kCloudError = "ERROR!!";

// On the serial line a failed Write All shows the shorter timeout text, and every other kind shows
// the COM one.
constexpr KindTexts kSerialFailure{kComTimeout, kComTimeout, kComTimeout, kTimeout};
constexpr KindTexts kCloudFailure{kCloudError, kCloudError, kCloudError, kCloudError};
constexpr KindTexts kLost{kDisconnected, kDisconnected, kDisconnected, kDisconnected};
// All four views are empty, so outcomes given this set show no text at the end of a transfer.
constexpr KindTexts kNone{};

// Every text the product shows at the end of a transfer. Over the cloud,
// Read All and Write All show theirs when the last request has gone out, and
// a Write's is the acknowledgement's.
constexpr std::array<MessageRow, 12> kMessages = {{
    {Outcome::Succeeded,
     {"RECEIVED SUCCESSFULLY", "SENT SUCCESSFULLY", "RECEIVED COMPLETED", "SENDING COMPLETED"},
     {"RECEIVED SUCCESSFULLY", "SENDING SUCCESSFULLY RESPONSE OK", "RECEIVED COMPLETED", "SENDING COMPLETED"}},
    {Outcome::Timeout, kSerialFailure, kCloudFailure},
    {Outcome::Refused, kSerialFailure, kCloudFailure},
    {Outcome::WrongAnswer, kSerialFailure, kCloudFailure},
    {Outcome::NeverQuiet, kSerialFailure, kCloudFailure},
    {Outcome::NotTransferable, kSerialFailure, kCloudFailure},
    {Outcome::Disconnected, kLost, kLost},
    {Outcome::ConnectionLost, kLost, kLost},
    {Outcome::PortUnavailable, kNone, kNone},
    {Outcome::NoConfiguration, kNone, kNone},
    {Outcome::Cancelled, kNone, kNone},
    // The differences are shown instead.
    {Outcome::Mismatch, kNone, kNone},
}};

// Used only as the total in the sentence that reports how far Write All got.
constexpr int kSectionsPerRun = 27;  // GET_FIELD up to END_FIELD_

std::string tagOf(TField f) { return std::string(fieldTag(f)); }

// A section with no sectionInfo reports size 0, so the WrongAnswer sentence then reads "not 0".
std::string sizeOf(TField f) { return std::to_string(sectionInfo(f) ? sectionInfo(f)->size : 0); }

bool isWrite(TransferKind kind) { return kind == TransferKind::Write || kind == TransferKind::WriteAll; }

}  // namespace

// A linear scan of the rows that returns the first row whose outcome matches; an outcome with no
// row gives an empty view. Example: Cloud, Write, Succeeded gives "SENDING SUCCESSFULLY RESPONSE
// OK".
std::string_view outcomeMessage(LinkPath path, TransferKind kind, Outcome outcome) {
    for (const MessageRow& row : kMessages)
        if (row.outcome == outcome) return (path == LinkPath::Cloud ? row.cloud : row.serial).of(kind);
    return {};
}

std::string TransferOutcome::reason() const {
    // Idle and Running transfers have no reason yet.
    if (state != TransferState::Ended) return {};
    const bool cloud = path == LinkPath::Cloud;
    const std::string tag = tagOf(section);
    std::string why;
    // Whether Write All stopped midway (it did not when it never began).
    bool stopped = kind == TransferKind::WriteAll;
    switch (result) {
        case Outcome::Succeeded: return {};
        case Outcome::Timeout:
            why = isWrite(kind) ? "the board did not acknowledge " + tag + " in time"
                                : "the board did not answer the read of " + tag + " in time";
            break;
        case Outcome::Refused: why = "the board refused " + tag + (cloud ? "" : " (#NO)"); break;
        case Outcome::WrongAnswer:
            why = std::string(cloud ? "the answer" : "the board's answer") + " for " + tag + " held " +
                  std::to_string(answerBytes) + " bytes, not " + sizeOf(section) + "; nothing of it was stored";
            break;
        case Outcome::NeverQuiet:
            why = "the line did not fall quiet while waiting for " + tag +
                  " (a wrong baud rate, or another device on the port?)";
            break;
        case Outcome::Disconnected: why = "the cloud connection is closed"; break;
        case Outcome::ConnectionLost: why = "the cloud connection was lost"; break;
        // This case and NoConfiguration and Cancelled clear stopped, so no Write All count is
        // appended even when kind is WriteAll.
        case Outcome::PortUnavailable:
            why = "no serial port is connected";
            stopped = false;
            break;
        case Outcome::NoConfiguration:
            why = "no configuration is selected";
            stopped = false;
            break;
        case Outcome::NotTransferable: why = tag + " is not a section that travels to the board"; break;
        case Outcome::Cancelled:
            why = "cancelled";
            stopped = false;
            break;
        case Outcome::Mismatch:
            // Returns before the read-back prefix and the Write All count are added, so a Mismatch
            // always gives this fixed sentence.
            return "the board does not hold what was written: the sections read back differ from those sent";
    }
    // The prefix goes in front of the sentence and the count after it. Example: WriteAll, Timeout,
    // sectionsWritten 5 gives "the board did not acknowledge <tag> in time; 5 of 27 sections were
    // written before Write All stopped".
    if (readingBack) why = "reading back what was written: " + why;
    if (stopped)
        why += "; " + std::to_string(sectionsWritten) + " of " + std::to_string(kSectionsPerRun) +
               " sections were written before Write All stopped";
    return why;
}

}  // namespace dalv::link
