/*
 * Turns the record's event log into readable rows and renders them as CSV or as a TAB table.
 * eventLog walks every slot of Events.EventsArray, skips slots whose datetime is 0, and fills each
 * row through eventTimeText, eventTypeName and eventObjectName. The name functions scan the two
 * pair tables and fall back to the decimal number. Both renderers share render, which writes the
 * header row and then one row per line; the field emitter it is given decides quoting: csvField
 * for CSV, pass-through for the table.
 */
#include "configdb/eventlog.h"

#include <chrono>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <utility>

namespace dalv::configdb {

namespace {

// The enumerators of t_EvType and t_EvObj by name; the values come from the
// enums themselves, so a renumbering cannot leave a stale name.
constexpr std::pair<t_EvType, std::string_view> kTypeNames[] = {
    {t_EvType::TYPE_NONE, "NONE"},
    {t_EvType::TYPE_INPUT_OPEN, "INPUT_OPEN"},
    {t_EvType::TYPE_INPUT_CLOSE, "INPUT_CLOSE"},
    {t_EvType::TYPE_OUT_ON, "OUT_ON"},
    {t_EvType::TYPE_OUT_OFF, "OUT_OFF"},
    {t_EvType::TYPE_ACCESS, "ACCESS"},
    {t_EvType::TYPE_ENABLE, "ENABLE"},
    {t_EvType::TYPE_DISABLE, "DISABLE"},
    {t_EvType::TYPE_SEND, "SEND"},
    {t_EvType::TYPE_NOT_SEND, "NOT_SEND"},
    {t_EvType::TYPE_RECEIVED, "RECEIVED"},
    {t_EvType::TYPE_NOT_RECEIVED, "NOT_RECEIVED"},
    {t_EvType::TYPE_ADEMCO_ACK, "ADEMCO_ACK"},
    {t_EvType::TYPE_ADEMCO_NAK, "ADEMCO_NAK"},
    {t_EvType::TYPE_ADEMCO_NONE, "ADEMCO_NONE"},
    {t_EvType::TYPE_ADEMCO_NOT_CONNECT, "ADEMCO_NOT_CONNECT"},
    {t_EvType::TYPE_SNAPSHOT, "SNAPSHOT"},
    {t_EvType::TYPE_FAIL_SNAPSHOT, "FAIL_SNAPSHOT"},
};

// Same scheme for object kinds: each name is paired with its enumerator, not with a position.
constexpr std::pair<t_EvObj, std::string_view> kObjNames[] = {
    {t_EvObj::OBJ_NONE, "NONE"},       {t_EvObj::OBJ_USER, "USER"},     {t_EvObj::OBJ_ZONE, "ZONE"},
    {t_EvObj::OBJ_OUTPUT, "OUTPUT"},   {t_EvObj::OBJ_PULUP, "PULUP"},   {t_EvObj::OBJ_TIMER, "TIMER"},
    {t_EvObj::OBJ_NOTYFY, "NOTYFY"},   {t_EvObj::OBJ_ADEMCO, "ADEMCO"}, {t_EvObj::OBJ_IPCAMERA, "IPCAMERA"},
    {t_EvObj::OBJ_PROGRAM, "PROGRAM"},
};

// Linear scan of a name table; the first pair whose enumerator equals `v` wins. For example, type
// 3 gives "OUT_ON" and type 200, which no pair holds, gives "200".
template <class Table>
std::string nameOf(const Table& table, std::uint8_t v) {
    for (const auto& [e, name] : table)
        if (underlying(e) == v) return std::string(name);
    return std::to_string(v);
}

// 2000-01-01 00:00:00 and 2100-01-01 00:00:00 UTC.
constexpr std::int64_t kPlausibleFrom = 946684800;
// Stamps outside [kPlausibleFrom, kPlausibleTo), negatives included, are shown as the raw number,
// not as a date.
constexpr std::int64_t kPlausibleTo = 4102444800;

// Returns the text unchanged unless it holds a comma, a quote, a CR or an LF. Otherwise it wraps
// the text in quotes and doubles each inner quote, so a"b becomes "a""b".
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + '"';
}

// Builds the whole text in one string. Each row joins its cells with `sep`, passes every cell
// through `field`, and ends with `eol`. The header always comes first, even when `lines` is empty.
template <class Emit>
std::string render(const std::vector<EventLine>& lines, char sep, const char* eol, Emit field) {
    std::string out;
    const auto row = [&](std::initializer_list<std::string> cells) {
        bool first = true;
        for (const auto& c : cells) {
            if (!first) out += sep;
            first = false;
            out += field(c);
        }
        out += eol;
    };
    row({"Entry", "Time", "Type", "Object", "Number", "Value"});
    for (const auto& l : lines)
        row({std::to_string(l.entry), l.time, l.type, l.object, std::to_string(l.objNum), std::to_string(l.value)});
    return out;
}

}  // namespace

std::string eventTypeName(std::uint8_t type) { return nameOf(kTypeNames, type); }
std::string eventObjectName(std::uint8_t obj) { return nameOf(kObjNames, obj); }

std::string eventTimeText(std::int32_t datetime) {
    const std::int64_t t = datetime;
    if (t < kPlausibleFrom || t >= kPlausibleTo) return std::to_string(datetime);
    using namespace std::chrono;
    const sys_seconds tp{seconds{t}};
    // The date comes from the stamp floored to whole days; the clock time comes from what is left.
    // For example, 946684800 + 3661 gives day 2000-01-01 and 3661 s left, printed as "2000-01-01
    // 01:01:01".
    const auto day = floor<days>(tp);
    const year_month_day ymd{day};
    const hh_mm_ss hms{tp - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()),
                  int(hms.seconds().count()));
    return buf;
}

std::vector<EventLine> eventLog(const TDataRec& rec) {
    std::vector<EventLine> out;
    for (int i = 0; i < int(std::size(rec.Events.EventsArray)); ++i) {
        // The record is packed: copy the entry out before reading its fields.
        const TEvents_t e = rec.Events.EventsArray[i];
        // An entry with datetime 0 is an empty slot: it gives no row. The `entry` of each row
        // keeps the slot index, so the numbers can have gaps.
        if (e.datetime == 0) continue;
        out.push_back({i, e.datetime, eventTimeText(e.datetime), eventTypeName(underlying(e.Types)),
                       eventObjectName(underlying(e.Objs)), e.ObjNum, e.value});
    }
    return out;
}

// CSV rows end with CRLF; the console table uses LF and no quoting.
std::string eventLogCsv(const std::vector<EventLine>& lines) { return render(lines, ',', "\r\n", csvField); }

std::string eventLogTable(const std::vector<EventLine>& lines) {
    return render(lines, '\t', "\n", [](const std::string& s) { return s; });
}

}  // namespace dalv::configdb
