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

// One row of a page as the grid shows it.
struct TRow {
    std::string key;
    std::string value;
    int maxLength = 0;  // 0: no limit
    std::string mask;   // empty: no mask
    bool readOnly = false;
    bool pickStyle = false;

    bool operator==(const TRow&) const = default;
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

inline constexpr std::array<std::string_view, 2> ItemBoard = {"Name", "DBVer."};
inline constexpr std::array<std::string_view, 3> ItemConfiguration = {"Name", "File Ver.", "System Tamper"};
inline constexpr std::array<std::string_view, 8> ItemSystem = {
    "Name", "System F.W. Ver", "System H.W. Ver", "CLOUD", "URL", "Token", "Legal/Time", "Time Zone"};
inline constexpr std::array<std::string_view, 9> ItemNetwork = {"IP Address", "Net Mask", "Gateway", "DNS1",    "DNS2",
                                                                "DHCP",       "UID",      "USER",    "PASSWORD"};
inline constexpr std::array<std::string_view, 6> ItemOutput = {
    "Name", "Polarity", "Activable", "Pulse (Sec.)", "Push/Notification (On State Change)", "(ADEMCO) Event"};
inline constexpr std::array<std::string_view, 10> ItemIPCamera = {
    "Name", "Model", "Url", "IP Address", "Port", "User", "Password", "Auth", "Snapshot", "Push/Notification"};
inline constexpr std::array<std::string_view, 6> ItemCidParameters = {"Name",    "IP Address",          "Port",
                                                                      "TCP/UDP", "DC-09-SIA/DC-09-CID", "ID Account"};
inline constexpr std::array<std::string_view, 5> ItemCidEvents = {"Event #1", "Event #2", "Event #3", "Event #4",
                                                                  "Event #5"};

// Labels of the user and input pages before any page rewrote them.
inline constexpr std::array<std::string_view, 12> ItemUserInitial = {"Name",
                                                                     "Code",
                                                                     "INPUT #1 (Show/Hide)",
                                                                     "INPUT #2 (Show/Hide)",
                                                                     "INPUT #3 (Show/Hide)",
                                                                     "INPUT #4 (Show/Hide)",
                                                                     "INPUT #ARM (Show/Hide)",
                                                                     "OUT #1 (Show/Hide)",
                                                                     "OUT #2 (Show/Hide)",
                                                                     "OUT #3 (Show/Hide)",
                                                                     "OUT #4 (Show/Hide)",
                                                                     "(ADEMCO) Event"};
inline constexpr std::array<std::string_view, 15> ItemInputInitial = {"Name",
                                                                      "Polarity",
                                                                      "Excludable",
                                                                      "(ON STATE CHANGE) Push/Notification",
                                                                      "(SNAPSHOT) cam #1",
                                                                      "(SNAPSHOT) cam #2",
                                                                      "(SNAPSHOT) cam #3",
                                                                      "(SNAPSHOT) cam #4",
                                                                      "(SNAPSHOT) cam #5",
                                                                      "(SNAPSHOT) cam #6",
                                                                      "(SNAPSHOT) cam #7",
                                                                      "(SNAPSHOT) cam #8",
                                                                      "(ADEMCO) CID #1",
                                                                      "(ADEMCO) CID #2",
                                                                      "(ADEMCO) Event"};

struct TNameUtc {
    std::string_view name;
    std::string_view offset;
};
extern const std::array<TNameUtc, 24> ListViewNameUtc;

struct TCameraModel {
    std::string_view name;
    std::string_view url;
};
extern const std::array<TCameraModel, 33> IPCAMERA_MODEL;

// The 50 ready-made alarm event lines, 56 characters each.
const std::array<std::string, 50>& AdemcoEvents();

// Display names of the TField values 0 to 33.
extern const std::array<std::string_view, 34> TreeviewList;

// Tool-tip texts of the tool-bar buttons, by position.
extern const std::array<std::string_view, 14> ListViewHintButton;

// The order of "Write All" and "Read All"; END_FIELD_ ends the walk.
extern const std::array<TField, 28> GET_FIELD;

// The time-zone value a zone name stands for, or nullopt for no zone name.
std::optional<std::uint8_t> ZoneValue(std::string_view zoneName);

// Parses a signed decimal integer (an optional sign, then digits, within the
// 32-bit range); nullopt for anything else, the empty text included.
std::optional<std::int32_t> ParseInteger(std::string_view text);

// ---- Pages ----------------------------------------------------------------

enum class TPageKind : std::uint8_t {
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
std::optional<TPageKind> PageKindOf(TField field);

namespace catalogue_detail {
struct RowDesc;
}

// The catalogue: the tables above plus the user and input labels, which the
// user and input pages rewrite from the names of their configuration each
// time they are built. The pick-list source and the commit match rows by
// these current labels.
class TCatalogue {
public:
    TCatalogue();

    // The rows of section `field` of configuration `cfg`. Building a user or
    // input page first rewrites that page's labels from `cfg`'s names.
    // Empty for a value that has no page.
    std::vector<TRow> BuildPage(TField field, const TDataRec& cfg);

    // The builders by page kind; each takes a copy of its section record and,
    // for users and inputs, the configuration the names come from.
    std::vector<TRow> FillItemBoard(const TDataRec& MRec) const;
    std::vector<TRow> FillItemConfiguration(const TConfigRec& MRec) const;
    std::vector<TRow> FillItemSystem(const TSystemRec& MRec) const;
    std::vector<TRow> FillItemNetwork(const TNetWorkRec& MRec) const;
    std::vector<TRow> FillItemUser(const TUsersRec& MRec, const TDataRec& names);
    std::vector<TRow> FillItemInput(const TInputRec& MRec, const TDataRec& names);
    std::vector<TRow> FillItemOutput(const TOutputRec& MRec) const;
    std::vector<TRow> FillItemIPCamera(const TIPCameraRec& MRec) const;
    std::vector<TRow> FillItemCidParameters(const TCidParametersRec& MRec) const;
    std::vector<TRow> FillItemCidEvents(const TCidEventsRec& MRec) const;

    // The pick list offered for row `keyName` (matched exactly, untrimmed) of
    // the section `idxField`; empty when the row has none.
    std::vector<std::string> PickList(TField idxField, std::string_view keyName) const;

    // The current label table of a page kind.
    std::span<const std::string> Labels(TPageKind kind) const;

    const std::array<std::string, 12>& ItemUser() const { return itemUser_; }
    const std::array<std::string, 15>& ItemInput() const { return itemInput_; }

    // Rewrites the user and input labels from `cfg`'s names.
    void RewriteUserLabels(const TDataRec& cfg);
    void RewriteInputLabels(const TDataRec& cfg);

    // The descriptor of the row that `key` selects on page `kind`: the first
    // label entry equal to `key` decides. Null when that entry has no row or
    // no entry is equal.
    const catalogue_detail::RowDesc* FindRow(TPageKind kind, std::string_view key) const;

private:
    std::vector<TRow> build(TPageKind kind, const std::uint8_t* section) const;

    std::array<std::string, 12> itemUser_;
    std::array<std::string, 15> itemInput_;
    std::array<std::vector<std::string>, 10> labels_;  // by TPageKind
};
