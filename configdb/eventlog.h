// The event log the board sends and the record keeps (TDataRec::Events), as
// rows to read: entry number, time stamp, event type and object by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "configdb/record.h"

namespace dalv::configdb {

struct EventLine {
    int entry;              // index in Events.EventsArray
    std::int32_t datetime;  // the stored value, for sorting by time
    std::string time;       // "YYYY-MM-DD HH:MM:SS" (UTC) or the raw number
    std::string type;       // "INPUT_OPEN", or the number when unknown
    std::string object;     // "ZONE", or the number when unknown
    unsigned objNum;
    unsigned value;

    bool operator==(const EventLine&) const = default;
};

// The stored entries (datetime not 0), by entry number.
std::vector<EventLine> eventLog(const TDataRec& rec);

// A time stamp as the log shows it: a UTC date and time when `datetime` is a
// plausible Unix time (2000-01-01 up to 2100-01-01), otherwise the number.
std::string eventTimeText(std::int32_t datetime);

// The names without their TYPE_ / OBJ_ prefix; an unknown value as its number.
std::string eventTypeName(std::uint8_t type);
std::string eventObjectName(std::uint8_t obj);

// The lines as CSV (RFC 4180: CRLF line ends, fields with a comma, quote or
// line break quoted), with the header "Entry,Time,Type,Object,Number,Value".
std::string eventLogCsv(const std::vector<EventLine>& lines);

// The lines as a TAB-separated table with a header line, for the console.
std::string eventLogTable(const std::vector<EventLine>& lines);

}  // namespace dalv::configdb
