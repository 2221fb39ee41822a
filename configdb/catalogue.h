// The catalogue of editor rows: for every section, which rows it shows, how
// each value is turned into text and back, and each row's editing attributes
// and pick list. Each page is described once, in one descriptor table that
// the row builders, the pick-list source and the commit all walk.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "configdb/record.h"

namespace dalv::configdb {

// One row of a page as the grid shows it.
struct GridRow {
    std::string key;
    std::string value;
    int maxLength = 0;  // 0: no limit
    std::string mask;   // empty: no mask
    bool readOnly = false;
    bool pickStyle = false;
    bool hexOnly = false;  // only hexadecimal digits may be typed

    bool operator==(const GridRow&) const = default;
};

// ---- String tables --------------------------------------------------------

inline constexpr std::array<std::string_view, 2> ItemListEditTitle = {"ITEMS", "VALUE"};

inline constexpr std::array<std::string_view, 2> ItemListEditOffOn = {"OFF", "ON"};
inline constexpr std::array<std::string_view, 2> ItemListEditNcNo = {"NC", "NO"};
inline constexpr std::array<std::string_view, 2> ItemListEditDhcp = {"STATIC", "DHCP"};
inline constexpr std::array<std::string_view, 2> ItemListOpenClose = {"NORMAL", "REVERSED"};
inline constexpr std::array<std::string_view, 3> ItemListAuth = {"NONE", "BASIC", "DIGEST"};
inline constexpr std::array<std::string_view, 2> ItemListTcpUdp = {"TCP", "UDP"};
inline constexpr std::array<std::string_view, 2> ItemListSIA = {"DC9_SIA", "DC9_CID"};
inline constexpr std::array<std::string_view, 16> ItemListNSnapShot = {"1", "2",  "3",  "4",  "5",  "6",  "7",  "8",
                                                                       "9", "10", "11", "12", "13", "14", "15", "16"};
// The choices of an input's alarm event, and the labels of the event lines.
inline constexpr std::array<std::string_view, 5> ItemCidEvents = {"Event #1", "Event #2", "Event #3", "Event #4",
                                                                  "Event #5"};

struct NameUtc {
    std::string_view name;
    std::string_view offset;
};
extern const std::array<NameUtc, 24> ListViewNameUtc;

struct CameraModel {
    std::string_view name;
    std::string_view url;
};
extern const std::array<CameraModel, 33> IPCAMERA_MODEL;

// The 50 ready-made alarm event lines, 56 characters each.
const std::array<std::string, 50>& ademcoEvents();

// The order of "Write All" and "Read All"; END_FIELD_ ends the walk.
extern const std::array<TField, 28> GET_FIELD;

// The time-zone value a zone name stands for, or nullopt for no zone name.
std::optional<std::uint8_t> zoneValue(std::string_view zoneName);

// Parses a signed decimal integer (an optional sign, then digits, within the
// 32-bit range); nullopt for anything else, the empty text included.
std::optional<std::int32_t> parseInteger(std::string_view text);

// ---- Pages ----------------------------------------------------------------

enum class PageKind : std::uint8_t {
    Board,
    Configuration,
    System,
    Network,
    User,
    Input,
    Output,
    Camera,
    CidParameters,
    CidEvents,
};

// The page kind that shows section `field`; nullopt for values with no page.
std::optional<PageKind> pageKindOf(TField field);

namespace catalogue_detail {
struct RowDesc;
}

// The catalogue: the row tables plus the current labels of every page. The
// rows whose label is made from a name of the configuration (on the user and
// input pages) are relabelled from the configuration each time their page is
// built; the pick-list source and the commit match rows by these current
// labels.
class Catalogue {
public:
    Catalogue();

    // The rows of section `field` of configuration `cfg`. Building a page
    // first relabels its rows named from `cfg`. Empty for a value that has no
    // page.
    std::vector<GridRow> buildPage(TField field, const TDataRec& cfg);

    // The pick list offered for row `keyName` (matched exactly, untrimmed) of
    // the section `field`; empty when the row has none.
    std::vector<std::string> pickList(TField field, std::string_view keyName) const;

    // The current labels of a page kind, one per row.
    std::span<const std::string> labels(PageKind kind) const;

    // The descriptor of the row that `key` selects on page `kind`: the first
    // row whose current label is `key`; null when none is.
    const catalogue_detail::RowDesc* findRow(PageKind kind, std::string_view key) const;

private:
    // Relabels the rows of `kind` that are named from the configuration.
    void relabel(PageKind kind, const TDataRec& cfg);

    std::array<std::vector<std::string>, 10> labels_;  // by PageKind
};

}  // namespace dalv::configdb
