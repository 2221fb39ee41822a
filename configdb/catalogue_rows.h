// Row descriptors shared by the row builders and the commit. Each descriptor
// carries every fact of its row: its label, where its value lies, how it is
// shown and stored, and its editing attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "configdb/catalogue.h"

namespace dalv::configdb {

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

// A label made from a name of the configuration: `prefix`, then the name of
// section `section`, cut to `max` characters in the record's code page.
struct NamedLabel {
    TField section = TField::END_FIELD_;  // END_FIELD_: the label is fixed
    std::string_view prefix{};
    std::uint8_t max = 0;
};

struct RowDesc {
    // The label; for a row with `named`, the label until its page is first
    // built from a configuration.
    std::string_view label{};
    NamedLabel named{};
    std::uint16_t offset = 0;  // item offset inside the section record
    Codec codec = Codec::Text;
    std::uint8_t capacity = 0;                 // Text-like codecs: characters the fixed string holds
    std::uint8_t bit = 0;                      // Bit: the bit of the byte
    std::uint8_t width = 1;                    // Integer: bytes (1 or 2)
    std::span<const std::string_view> list{};  // Choice and Bit values
    Unknown unknown = Unknown::Keep;
    int maxLength = 0;
    std::string_view mask{};
    bool readOnly = false;
    bool pickStyle = false;
    bool hexOnly = false;    // only hexadecimal digits may be typed
    bool namesNode = false;  // the section's own name: committing it renames the tree node
    bool secret = false;     // a password: its value is never echoed
    Pick pick = Pick::None;
};

// The descriptor table of a page kind, rows in display order.
std::span<const RowDesc> pageRows(PageKind kind);

// The entries of a row's pick list; empty when it has none.
std::vector<std::string> pickEntries(const RowDesc& d);

}  // namespace catalogue_detail

}  // namespace dalv::configdb
