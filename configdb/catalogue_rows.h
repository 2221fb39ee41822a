// Row descriptors shared by the row builders and the commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "configdb/catalogue.h"

namespace catalogue_detail {

// How a row's value is shown and how an edited text is stored.
enum class Codec : std::uint8_t {
    Text,         // fixed string; stored trimmed and cut to its capacity
    ShowOnly,     // fixed string shown, never stored ("DBVer.")
    Choice,       // one byte, an index into `list`
    Bit,          // one bit of a byte: "ON" sets it, anything else clears it
    Integer,      // 8- or 16-bit unsigned shown in decimal, stored modulo its width
    TimeZone,     // one byte, a whole-hour UTC offset shown as a zone name
    CameraModel,  // fixed string; choosing a known model also sets the Url
    EventLine,    // fixed string stored untrimmed (column-aligned alarm line)
};

// What a Choice row stores for a text that is in none of its list's entries.
enum class Unknown : std::uint8_t { Keep, Zero, One };

enum class Pick : std::uint8_t { None, List, Zones, Models, SnapCounts, EventLines };

struct RowDesc {
    std::uint8_t label;    // index in the page's label table
    std::uint16_t offset;  // item offset inside the section record
    Codec codec;
    std::uint8_t arg;                          // Text-like: capacity; Bit: bit number; Integer: width in bytes
    std::span<const std::string_view> list{};  // Choice values
    Unknown unknown = Unknown::Keep;
    int maxLength = 0;
    std::string_view mask{};
    bool readOnly = false;
    bool pickStyle = false;
    Pick pick = Pick::None;
};

// The descriptor table of a page kind, rows in display order.
std::span<const RowDesc> Rows(TPageKind kind);

// The entries of a row's pick list; empty when it has none.
std::vector<std::string> PickEntries(const RowDesc& d);

}  // namespace catalogue_detail
