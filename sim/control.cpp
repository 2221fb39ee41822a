/*
 * Turns one operator command line into a change of the simulated board or into a ControlResult for
 * the caller to act on. applyControl splits the line into blank-separated words and first looks
 * the command up in the two flag tables, which give its exact argument count. Pace names go to
 * setPace and the other table names go to setFault, both of which change the board in place. The
 * event, raw, save, ping, central-null, stats and quit commands are handled after that, and any
 * failure comes back as error text in the result rather than as an exception.
 */
#include "sim/control.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <limits>
#include <vector>

#include "configdb/dbfile.h"

namespace dalv::sim {
using namespace dalv::configdb;

namespace {

// Longest delay or split pause accepted, in milliseconds.
constexpr long long kMaxPauseMs = 600000;

// Highest baud rate accepted.
constexpr long long kMaxBaud = 4000000;

// A command name and the exact number of words that must follow it; flagCommandArgs checks the
// usage against this count.
struct FlagCommand {
    std::string_view name;
    int args;
};
// setFault sends every name it does not match earlier to its delay/split branch, so a name added
// here needs its own branch there.
constexpr FlagCommand kFaultCommands[] = {
    {"normal", 0},        {"silent", 0},   {"silent-after", 1}, {"delay", 1},        {"split", 1},
    {"garbage", 0},       {"nak", 0},      {"close-after", 1},  {"split-frames", 0}, {"merge-frames", 0},
    {"wrong-section", 0}, {"overlong", 1}, {"noise", 1},        {"corrupt", 0},
};
constexpr FlagCommand kPaceCommands[] = {{"baud", 1}, {"process-ms", 1}};

// The unit of each command's argument, for its usage line.
std::string_view argName(std::string_view name) {
    // Only used for a usage line, and only when the command takes an argument: RATE for baud, N
    // for counts, MS for the rest.
    if (name == "baud") return " RATE";
    return name == "silent-after" || name == "close-after" || name == "overlong" || name == "process-ms" ? " N" : " MS";
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Runs of blanks collapse and a blank line gives no words; for example "  delay  50\r\n" gives
// {"delay", "50"}.
std::vector<std::string_view> splitWords(std::string_view s) {
    std::vector<std::string_view> out;
    while (true) {
        s = trimmed(s);
        if (s.empty()) return out;
        std::size_t n = 0;
        while (n < s.size() && !isBlank(s[n])) ++n;
        out.push_back(s.substr(0, n));
        s.remove_prefix(n);
    }
}

// A whole decimal number within [lo, hi].
std::optional<long long> parseNumber(std::string_view s, long long lo, long long hi) {
    long long v = 0;
    // from_chars accepts a leading '-' but not '+' or blanks, the end check refuses trailing text
    // such as "50ms", and a number too large for long long fails with result_out_of_range.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
    return v;
}

std::string rangeText(std::string_view what, long long lo, long long hi) {
    return std::string(what) + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

ControlResult refuse(std::string text) {
    ControlResult r;
    r.error = std::move(text);
    return r;
}

ControlResult setFault(SimBoard& board, std::string_view name, std::string_view arg) {
    Faults& f = board.faults();
    if (name == "normal") {
        // Resets every fault, closeAfter and delay included, to its default; pace is a separate
        // struct and keeps its values.
        f = Faults{};
    } else if (name == "silent") {
        f.silent = true;
    } else if (name == "garbage") {
        f.garbage = true;
    } else if (name == "nak") {
        f.nak = true;
    } else if (name == "split-frames") {
        f.splitFrames = true;
    } else if (name == "merge-frames") {
        f.mergeFrames = true;
    } else if (name == "wrong-section") {
        f.wrongSection = true;
    } else if (name == "corrupt") {
        f.corrupt = true;
    } else if (name == "overlong") {
        constexpr long long kMaxExtra = 1024;
        auto n = parseNumber(arg, 0, kMaxExtra);
        if (!n) return refuse(rangeText("N", 0, kMaxExtra));
        f.overlong = static_cast<std::uint32_t>(*n);
    } else if (name == "noise") {
        auto ms = parseNumber(arg, 0, kMaxPauseMs);
        if (!ms) return refuse(rangeText("MS", 0, kMaxPauseMs));
        f.noise = std::chrono::milliseconds(*ms);
    } else if (name == "silent-after" || name == "close-after") {
        // The upper bound keeps the narrowing casts below lossless; silent-after also clears
        // silent, while close-after leaves the other faults as they are.
        auto n = parseNumber(arg, 0, std::numeric_limits<std::uint32_t>::max());
        if (!n) return refuse(rangeText("N", 0, std::numeric_limits<std::uint32_t>::max()));
        if (name == "close-after") {
            f.closeAfter = static_cast<std::uint32_t>(*n);
        } else {
            f.silent = false;
            f.silentAfter = static_cast<std::uint32_t>(*n);
        }
    } else {
        // Only delay and split reach this branch, because applyControl calls setFault only for
        // names in the fault table.
        auto ms = parseNumber(arg, 0, kMaxPauseMs);
        if (!ms) return refuse(rangeText("MS", 0, kMaxPauseMs));
        (name == "delay" ? f.delay : f.split) = std::chrono::milliseconds(*ms);
    }
    return {};
}

ControlResult setPace(SimBoard& board, std::string_view name, std::string_view arg) {
    BoardPace& p = board.pace();
    if (name == "baud") {
        // Zero is accepted as a rate.
        auto rate = parseNumber(arg, 0, kMaxBaud);
        if (!rate) return refuse(rangeText("RATE", 0, kMaxBaud));
        p.baud = static_cast<std::uint32_t>(*rate);
    } else {
        auto ms = parseNumber(arg, 0, kMaxPauseMs);
        if (!ms) return refuse(rangeText("N", 0, kMaxPauseMs));
        p.processing = std::chrono::milliseconds(*ms);
    }
    return {};
}

// Decides whether a table command goes to setPace or to setFault.
bool isPaceCommand(std::string_view name) {
    return std::ranges::any_of(kPaceCommands, [name](const FlagCommand& c) { return c.name == name; });
}

ControlResult eventCommand(SimBoard& board, const std::vector<std::string_view>& w) {
    static constexpr const char* kUsage = "usage: event IDX TYPE OBJ OBJNUM VALUE DATETIME";
    // Seven words: the command itself and six fields.
    if (w.size() != 7) return refuse(kUsage);
    constexpr long long kU16 = std::numeric_limits<std::uint16_t>::max();
    constexpr long long kU8 = std::numeric_limits<std::uint8_t>::max();
    constexpr long long kMinTime = std::numeric_limits<std::int32_t>::min();
    constexpr long long kMaxTime = std::numeric_limits<std::int32_t>::max();
    // Every field is range-checked before the casts below, so each cast keeps its value exactly.
    auto idx = parseNumber(w[1], 0, kU16), type = parseNumber(w[2], 0, kU8), obj = parseNumber(w[3], 0, kU8);
    auto objNum = parseNumber(w[4], 0, kU16), value = parseNumber(w[5], 0, kU16);
    auto datetime = parseNumber(w[6], kMinTime, kMaxTime);
    if (!idx || !type || !obj || !objNum || !value || !datetime)
        return refuse(std::string(kUsage) + " (IDX, OBJNUM, VALUE 0 to 65535; TYPE, OBJ 0 to 255; DATETIME 32-bit)");
    TEvents_t e{};
    e.Types = static_cast<t_EvType>(*type);
    e.Objs = static_cast<t_EvObj>(*obj);
    e.datetime = static_cast<std::int32_t>(*datetime);
    e.ObjNum = static_cast<std::uint16_t>(*objNum);
    e.idx = static_cast<std::uint16_t>(*idx);
    e.value = static_cast<std::uint16_t>(*value);
    ControlResult r;
    // The result carries whatever pushEvent returns; sending it is left to the caller.
    r.push = board.pushEvent(e);
    return r;
}

// "raw HEX..." sends the given bytes as they are: answers the board would
// never give (over-long records, noise) for the tool's tests.
ControlResult rawCommand(const std::vector<std::string_view>& w) {
    Bytes bytes;
    for (std::size_t i = 1; i < w.size(); ++i) {
        const std::string_view h = w[i];
        // Each word must hold whole pairs and may hold several, so "0A1B" and "0A 1B" give the
        // same two bytes, 0x0A and 0x1B.
        if (h.size() % 2 != 0) return refuse("usage: raw HEX... (pairs of hexadecimal digits)");
        for (std::size_t k = 0; k < h.size(); k += 2) {
            unsigned v = 0;
            for (char c : h.substr(k, 2)) {
                const int d = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
                if (d < 0) return refuse("usage: raw HEX... (pairs of hexadecimal digits)");
                v = v * 16 + static_cast<unsigned>(d);
            }
            bytes.push_back(static_cast<std::uint8_t>(v));
        }
    }
    // "raw" with no words, or with nothing but blanks after it, is refused.
    if (bytes.empty()) return refuse("usage: raw HEX...");
    ControlResult r;
    r.push = std::move(bytes);
    r.raw = true;
    return r;
}

ControlResult saveBoard(const SimBoard& board, std::string_view path) {
    if (path.empty()) return refuse("usage: save PATH");
    try {
        // A failing save becomes a refusal that names the path and gives the exception's text.
        saveConfiguration(board.record(), std::string(path));
    } catch (const std::exception& e) {
        return refuse("save " + std::string(path) + ": " + e.what());
    }
    ControlResult r;
    r.output = "saved " + std::string(path);
    return r;
}

}  // namespace

// Returns nullopt for any name outside both tables, so that applyControl goes on to its other
// commands.
std::optional<int> flagCommandArgs(std::string_view name) {
    for (const auto& c : kFaultCommands)
        if (c.name == name) return c.args;
    for (const auto& c : kPaceCommands)
        if (c.name == name) return c.args;
    return std::nullopt;
}

// Only the first word is looked at, so "save" with any path counts.
bool readsBoardState(std::string_view line) {
    const auto w = splitWords(line);
    return !w.empty() && (w[0] == "stats" || w[0] == "save");
}

ControlResult applyControl(SimBoard& board, std::string_view line) {
    const auto w = splitWords(line);
    // A blank line is neither an error nor output: the result is left empty.
    if (w.empty()) return {};
    const std::string_view name = w[0];
    if (auto args = flagCommandArgs(name)) {
        // The word count must match exactly; for example "delay" alone gets "usage: delay MS", and
        // "delay 5 6" is refused in the same way.
        if (w.size() != static_cast<std::size_t>(1 + *args))
            return refuse("usage: " + std::string(name) + (*args ? std::string(argName(name)) : ""));
        const std::string_view arg = *args ? w[1] : std::string_view{};
        return isPaceCommand(name) ? setPace(board, name, arg) : setFault(board, name, arg);
    }
    if (name == "event") return eventCommand(board, w);
    if (name == "raw") return rawCommand(w);
    if (name == "save") {
        // The path is the rest of the line, so it may hold blanks.
        std::string_view rest = trimmed(line);
        rest.remove_prefix(name.size());
        return saveBoard(board, trimmed(rest));
    }
    if (name == "ping" || name == "central-null") {
        if (w.size() != 1) return refuse("usage: " + std::string(name));
        ControlResult r;
        // Only the request is recorded here; the caller performs the ping or the notice.
        r.cloud = name == "ping" ? CloudAction::ping : CloudAction::centralNull;
        return r;
    }
    if (name == "stats" || name == "quit") {
        if (w.size() != 1) return refuse("usage: " + std::string(name));
        ControlResult r;
        if (name == "quit") {
            r.quit = true;
        } else {
            r.stats = true;
            // The output is the board's own counters, not the relay's.
            r.output = board.counters().describe();
        }
        return r;
    }
    return refuse("unknown command '" + std::string(name) + "'");
}

}  // namespace dalv::sim
