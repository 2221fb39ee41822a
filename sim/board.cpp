/*
 * Turns request records into answers from one configuration record held by the board. handle()
 * passes a request to carryOut(), which checks the record's length against its first byte, counts
 * it, consults the silence faults and dispatches to read(), write() or command(). handle() then
 * applies the processing pace to an exact "#OK". The fault settings are read on every request and
 * changed by two of them: serving() counts silentAfter down, and write() clears corrupt after one
 * use. counters_ and the optional log follow every step.
 */
#include "sim/board.h"

#include <algorithm>
#include <cstring>

#include "configdb/configtree.h"
#include "configdb/sections.h"

namespace dalv::sim {
using namespace dalv::configdb;

namespace {

constexpr std::uint8_t kOk[] = {underlying(TField::RESPONSE_), 'O', 'K'};
constexpr std::uint8_t kNo[] = {underlying(TField::RESPONSE_), 'N', 'O'};
// The tool ends an exchange on any answer whose first byte names no section
// of its configuration, so an answer that must settle nothing has to be a
// RESPONSE_ other than "OK".
constexpr std::uint8_t kGarbage[] = {underlying(TField::RESPONSE_), '?', '?'};

// A section that travels on its own: every section with a record except the
// whole configuration.
std::optional<SectionInfo> wireSection(std::uint8_t field) {
    // BOARD_ is refused even though it lies below END_FIELD_. Any byte at or above END_FIELD_ is
    // refused before sectionInfo is asked.
    if (field == underlying(TField::BOARD_) || field >= underlying(TField::END_FIELD_)) return std::nullopt;
    return sectionInfo(static_cast<TField>(field));
}

Bytes toBytes(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

}  // namespace

std::string fieldName(std::uint8_t field) {
    auto tag = fieldTag(static_cast<TField>(field));
    // A value with no tag prints as its number, so a byte of 200 with an empty tag logs as "200".
    return tag.empty() ? std::to_string(field) : std::string(tag);
}

std::string Faults::describe() const {
    std::string s;
    // Parts are joined by single spaces with none leading, so silent plus nak gives "silent nak".
    auto add = [&s](const std::string& part) { s += (s.empty() ? "" : " ") + part; };
    if (silent) add("silent");
    if (silentAfter) add("silent-after " + std::to_string(*silentAfter));
    if (delay.count()) add("delay " + std::to_string(delay.count()) + "ms");
    if (split.count()) add("split " + std::to_string(split.count()) + "ms");
    if (garbage) add("garbage");
    if (nak) add("nak");
    if (closeAfter) add("close-after " + std::to_string(*closeAfter));
    if (splitFrames) add("split-frames");
    if (mergeFrames) add("merge-frames");
    if (wrongSection) add("wrong-section");
    if (overlong) add("overlong " + std::to_string(overlong));
    if (noise.count()) add("noise " + std::to_string(noise.count()) + "ms");
    if (corrupt) add("corrupt");
    return s.empty() ? "normal" : s;
}

std::string BoardPace::describe() const {
    std::string s;
    if (baud) s = "baud " + std::to_string(baud);
    // The space goes in only after a baud part, so baud 0 with processing 200 gives "process-ms
    // 200".
    if (processing.count()) s += (s.empty() ? "" : " ") + ("process-ms " + std::to_string(processing.count()));
    return s;
}

std::string BoardCounters::describe() const {
    std::string s = "requests=" + std::to_string(requests) + " reads=" + std::to_string(reads) +
                    " writes=" + std::to_string(writes) + " naks=" + std::to_string(naks) +
                    " restarts=" + std::to_string(restarts) + " resyncs=" + std::to_string(resyncs) +
                    " unknown=" + std::to_string(unknown) + " silenced=" + std::to_string(silenced) +
                    " events=" + std::to_string(events);
    // Only sections with at least one write appear, named by their index as a field value.
    for (std::size_t f = 0; f < writesPerSection.size(); ++f)
        if (writesPerSection[f]) s += " write[" + fieldName(f) + "]=" + std::to_string(writesPerSection[f]);
    return s;
}

// read() copies section memory as it is and write() stores whole records, so every section's Field
// byte stays stamped from here on.
SimBoard::SimBoard(std::unique_ptr<TDataRec> rec) : rec_(std::move(rec)) { stampFields(*rec_); }

std::unique_ptr<SimBoard> SimBoard::withFactoryValues() { return std::make_unique<SimBoard>(newConfiguration()); }

std::unique_ptr<SimBoard> SimBoard::fromFile(const std::string& path) {
    return std::make_unique<SimBoard>(openConfiguration(path));
}

std::optional<std::size_t> SimBoard::requestSize(std::uint8_t first) {
    if (first == underlying(TField::GETREQUEST_) || first == underlying(TField::DIRECT_COMMAND_)) return 2;
    if (auto s = wireSection(first)) return s->size;
    return std::nullopt;
}

std::optional<BoardAnswer> SimBoard::handle(std::span<const std::uint8_t> request, RelayClock::time_point now) {
    auto answer = carryOut(request);
    if (!answer) return std::nullopt;
    // Only an exact "#OK" starts the busy time; "#NO" and garbage leave readyAt_ alone. With
    // processing at 200 ms, the answer and the next accepted request both wait until now + 200 ms.
    if (pace_.processing.count() && std::ranges::equal(*answer, kOk)) {
        // A real board answers a written section once it has applied it, and
        // takes nothing else meanwhile.
        readyAt_ = now + pace_.processing;
        log("applying the write for " + std::to_string(pace_.processing.count()) + " ms");
        return BoardAnswer{std::move(*answer), readyAt_};
    }
    return BoardAnswer{std::move(*answer), now};
}

std::optional<Bytes> SimBoard::carryOut(std::span<const std::uint8_t> request) {
    // An empty optional never equals a size, so an unknown first byte lands here too. A read
    // record of 3 bytes fails against the expected 2. Such records are counted as unknown, not as
    // requests.
    if (request.empty() || requestSize(request[0]) != request.size()) {
        ++counters_.unknown;
        log("request of " + std::to_string(request.size()) + " bytes that fits no request: ignored");
        return std::nullopt;
    }
    ++counters_.requests;
    // Silence is checked after counting, so an ignored request shows in both requests and
    // silenced.
    if (!serving()) {
        ++counters_.silenced;
        log("silent: " + fieldName(request[0]) + " request ignored");
        return std::nullopt;
    }
    switch (request[0]) {
        case underlying(TField::GETREQUEST_): return read(request[1]);
        // A direct command is carried out but never answered.
        case underlying(TField::DIRECT_COMMAND_): command(request[1]); return std::nullopt;
        default: return write(request);
    }
}

bool SimBoard::serving() {
    if (faults_.silent) return false;
    // With silentAfter at 2, the first two calls count it down to 1 and then 0 and serve. The
    // third call finds 0 and turns on permanent silence.
    if (!faults_.silentAfter) return true;
    if (*faults_.silentAfter == 0) {
        faults_.silentAfter.reset();
        faults_.silent = true;
        log("silent from now on");
        return false;
    }
    --*faults_.silentAfter;
    return true;
}

std::optional<Bytes> SimBoard::read(std::uint8_t field) {
    auto s = wireSection(field);
    // A read of a byte with no wire section counts as unknown, not as a read.
    if (!s) {
        ++counters_.unknown;
        log("read of " + fieldName(field) + ", which has no record: no answer");
        return std::nullopt;
    }
    ++counters_.reads;
    // Garbage overrides wrongSection and overlong, and no section bytes are sent.
    if (faults_.garbage) {
        log("read " + fieldName(field) + ": answered garbage");
        return toBytes(kGarbage);
    }
    if (faults_.wrongSection) {
        // Another section's record, whole: the answer a confused board (or
        // a late one) gives.
        s = wireSection(field == underlying(TField::CONFIGURATION_) ? underlying(TField::SYSTEM_)
                                                                    : underlying(TField::CONFIGURATION_));
        // s now holds the substitute, so the log names the section actually sent.
        log("read " + fieldName(field) + ": answered " + fieldName(s->field));
    }
    const std::uint8_t* p = sectionPtr(*rec_, s->field);
    Bytes answer(p, p + s->size);
    // Padding follows the whole record: overlong 3 on a 100-byte section gives 103 bytes.
    answer.insert(answer.end(), faults_.overlong, 'X');
    log("read " + fieldName(field) + ": " + std::to_string(answer.size()) + " bytes");
    return answer;
}

std::optional<Bytes> SimBoard::write(std::span<const std::uint8_t> record) {
    // carryOut has already matched the length to the section size, so the copy below fills exactly
    // one section, Field byte included.
    const auto field = static_cast<TField>(record[0]);
    // A refused write stores nothing and counts only as a nak.
    if (faults_.nak) {
        ++counters_.naks;
        log("write " + fieldName(field) + ": refused with #NO");
        return toBytes(kNo);
    }
    std::uint8_t* stored = sectionPtr(*rec_, field);
    std::memcpy(stored, record.data(), record.size());
    if (faults_.corrupt) {
        // A byte the board got wrong while storing: the acknowledgement does
        // not show it, a read-back does. Only this one write is affected.
        faults_.corrupt = false;
        // Flipping the lowest bit of the last stored byte leaves the request span untouched, and
        // the write still counts as stored.
        stored[record.size() - 1] ^= 0x01;
        log("write " + fieldName(field) + ": last byte stored changed (XOR 01)");
    }
    ++counters_.writes;
    ++counters_.writesPerSection[underlying(field)];
    // The write is kept, yet because the answer is not "#OK", handle() starts no processing delay.
    if (faults_.garbage) {
        log("write " + fieldName(field) + ": stored, answered garbage");
        return toBytes(kGarbage);
    }
    log("write " + fieldName(field) + ": stored, #OK");
    return toBytes(kOk);
}

void SimBoard::command(std::uint8_t code) {
    switch (code) {
        case underlying(TField::RESTART_):
            ++counters_.restarts;
            log("restart");
            break;
        case underlying(TField::RESYNC_):
            ++counters_.resyncs;
            log("cloud resync");
            break;
        // The request was already counted, so an unknown command appears in both requests and
        // unknown.
        default: ++counters_.unknown; log("unknown direct command " + std::to_string(code));
    }
}

Bytes SimBoard::pushEvent(const TEvents_t& entry) {
    // The entry's bytes follow the EVENTS_ byte exactly as they sit in memory.
    Bytes out(1 + sizeof entry);
    out[0] = underlying(TField::EVENTS_);
    std::memcpy(out.data() + 1, &entry, sizeof entry);
    ++counters_.events;
    log("event idx " + std::to_string(entry.idx) + " datetime " + std::to_string(entry.datetime) +
        (entry.datetime == 0 ? " (end of log)" : ""));
    return out;
}

void SimBoard::log(const std::string& line) const {
    // With no log set, every log line is dropped.
    if (log_) log_(line);
}

}  // namespace dalv::sim
