/*
 * Holds the fixed tables of the configuration editor (time zones, camera snapshot paths,
 * ready-made alarm event lines, section order) and turns one section of a TDataRec into rows for a
 * property grid. Each page kind has a constexpr array of RowDesc that says where a value lies in
 * its section record and how it is shown and picked. pageKindOf maps a TField to its kind, and
 * pageRows maps the kind to its array. Catalogue keeps one label per row and rewrites the labels
 * that carry a section's name each time a page is built. findRow and pickList look rows up by
 * those current labels, so a pick list must be asked for with a key from the page of that kind
 * that was built last.
 */
#include "configdb/catalogue.h"

#include <cstring>

#include "configdb/catalogue_rows.h"
#include "configdb/sections.h"

namespace dalv::configdb {

using namespace catalogue_detail;

// ---- Tables ---------------------------------------------------------------

const std::array<NameUtc, 24> ListViewNameUtc = {{
    {"MIT Midway Islands (UTC-11:00)", "-11"},
    {"HST Hawaii (UTC-10:00)", "-10"},
    {"AST Alaska (UTC-9:00)", "-9"},
    {"PST Pacific (UTC-8:00)", "-8"},
    {"PNT MST Phoenix, Mountain (UTC-7:00)", "-7"},
    {"CST Central (UTC-6:00)", "-6"},
    {"EST IET Eastern, Indiana Eastern (UTC-5:00)", "-5"},
    {"PRT Puerto Rico and US Virgin Islands\t(UTC-4:00)", "-4"},
    {"AGT BET Argentina, Brazil Eastern (UTC-3:00)", "-3"},
    {"BET Brazil, small islands in Atlantic (UTC-2:00)", "-2"},
    {"CAT Central African (UTC-1:00)", "-1"},
    {"GMT Greenwich Mean (UTC+0)", "+0"},
    {"ECT European Central, Rome (UTC+1:00)", "+1"},
    {"EET Eastern European (UTC+2:00)", "+2"},
    {"EAT Eastern African (UTC+3:00)", "+3"},
    {"NET Near East (UTC+4:00)", "+4"},
    {"PLT Pakistan Lahore (UTC+5:00)", "+5"},
    {"BST Bangladesh (UTC+6:00)", "+6"},
    {"VST Vietnam (UTC+7:00)", "+7"},
    {"CTT China Taiwan (UTC+8:00)", "+8"},
    {"JST Japan (UTC+9:00)", "+9"},
    {"AET Australia Eastern (UTC+10:00)", "+10"},
    {"SST Solomon (UTC+11:00)", "+11"},
    {"NST New Zealand (UTC+12:00)", "+12"},
}};

// Each camera model is paired with the path requested for a snapshot. The first entry is "OFF"
// with no path, and the last has an empty name and path. pickEntries offers all 33 names, the
// empty one included.
const std::array<CameraModel, 33> IPCAMERA_MODEL = {{
    {"OFF", ""},
    {"Avigilon", "/media/cam0/still.jpg?res=max"},
    {"Axis", "/axis-cgi/jpg/image.cgi?resolution=320x240&compression=25"},
    {"Bos", "/API/OnvifSnapshot/Get"},
    {"Bosch", "/snap.jpg?VCAOverlay=1&JpegSize=M&JpegQuality=32"},
    {"Dahua", "/cgi-bin/snapshot.cgi?channel=1&type=1"},
    {"Eyemotion", "/GetSnapshot"},
    {"HikVision", "/ISAPI/Streaming/channels/1/picture"},
    {"Huawei", "/onvif/Snapshot/ch1/Media1"},
    {"Hykon IPC", "/snap.jpg\""},
    {"Hykon ITC", "/images/snapshot.jpg"},
    {"Hyunday", "/onvif-http/snapshot?Profile_1"},
    {"Imou", "/cgi-bin/snapshot.cgi"},
    {"Lilin", "/snap"},
    {"Mega-Pixel", "/GetImage.cgi?CH=0"},
    {"Onvif generica 1", "/onvif/snapshot"},
    {"Onvif generica 2", "/onvif/media_service/snapshot"},
    {"Panasonic", "/SnapshotJPEG?Resolution=320x240&amp;Quality=Standard"},
    {"Provision", "/snapshot.JPG"},
    {"Reolink", "/cgi-bin/api.cgi?cmd=Snap&channel=0"},
    {"Safire Smart", "/GetSnapshot/1"},
    {"Samsung", "/video?submenu=jpg"},
    {"Sdc", "/ONVIFmedia.cgi?action=getSnapshot&channel=2"},
    {"Sony", "/oneshotimage.jpg"},
    {"Surveon", "/surveon-cgi/jpg/image.cgi?stream=1"},
    {"TVT", "/GetSnapshot"},
    {"Unv", "/images/snapshot.jpg"},
    {"Yoko", "/cgi-bin/image.cgi?StreamProfile=0"},
    {"Vultech", "/onvif/SnapShot?profile=Profile0s0"},
    {"STS Video", "/snap.jpg?VCAOverlay=1&JpegSize=M&JpegQuality=32"},
    {"ReySharp", "/API/OnvifSnapshot/Get"},
    {"VideoTecnologie", "/API/OnvifSnapshot/Get"},
    {"", ""},
}};

namespace {

// Alarm event lines with a Contact ID code and four SIA groups.
struct CidLine {
    const char* name;
    const char* cid;
    const char* sia[4];
};
// These become rows 1 to 32 of ademcoEvents, in this order. Names of up to 16 characters keep to
// the width that the header line gives them.
constexpr CidLine kCidLines[32] = {
    {"MEDICAL", "100", {"ri00", "RR00", "ri00", "RR00"}},
    {"INPUT", "130", {"ri00", "RR00", "ri00", "RR00"}},
    {"FIRE", "110", {"ri00", "FA00", "ri00", "FH00"}},
    {"TAMPER_ZONE", "137", {"ri00", "TA00", "ri00", "TR00"}},
    {"ACLOSS", "301", {"ri00", "AT00", "ri00", "AR00"}},
    {"LOWBATT", "309", {"ri00", "YT00", "ri00", "YR00"}},
    {"OVERCUR", "312", {"ri00", "YI00", "ri00", "YJ00"}},
    {"ONOFF_A", "401", {"ri00", "OG00", "ri00", "CG00"}},
    {"REMONOFF_A", "407", {"ri00", "OG00", "ri00", "CG00"}},
    {"ONOFFTIMER", "403", {"ri00", "OA00", "ri00", "CA00"}},
    {"LIFETEST", "602", {"ri00", "RP01", "ri00", "RP01"}},
    {"RFJAM", "344", {"ri00", "XQ00", "ri00", "XH00"}},
    {"RADIO_BT", "384", {"ri00", "XT00", "ri00", "XR00"}},
    {"RADIO_NO_SUPER", "381", {"ri00", "US00", "ri00", "UR00"}},
    {"RADIO_TAMPER", "383", {"ri00", "XS00", "ri00", "XJ00"}},
    {"TAMPER_PERIP", "341", {"ri00", "ES00", "ri00", "EJ00"}},
    {"PROG", "627", {"ri00", "LB00", "ri00", "LS00"}},
    {"RST", "305", {"ri00", "RR00", "ri00", "RR00"}},
    {"WRONG_CODE", "461", {"ri00", "DD00", "ri00", "DD00"}},
    {"ZONE_BYPASS", "570", {"ri00", "BB00", "ri00", "BU00"}},
    {"COERCION", "121", {"ri00", "HA00", "ri00", "HR00"}},
    {"PANIC", "120", {"ri00", "PA00", "ri00", "PR00"}},
    {"TECNO", "150", {"ri00", "UA00", "ri00", "UR00"}},
    {"REMOTE_ACLOSS", "342", {"ri00", "AT00", "ri00", "AR00"}},
    {"REMOTE_LOWBATT", "338", {"ri00", "YT00", "ri00", "YR00"}},
    {"PSTN", "352", {"ri00", "LT00", "ri00", "LR00"}},
    {"MASKING", "138", {"ri00", "TA00", "ri00", "TR00"}},
    {"FAIL_PERIP", "143", {"ri00", "ET00", "ri00", "ER00"}},
    {"IN_FAIL", "133", {"ri00", "UT00", "ri00", "UJ00"}},
    {"ARM_FAILED", "454", {"ri00", "CI00", "ri00", "OI00"}},
    {"AUTO_ARM_FAILED", "455", {"ri00", "CI00", "ri00", "OI00"}},
    {"INPUT", "130", {"ri00", "BA00", "ri00", "BR00"}},
};

// Alarm event lines with only the SIA codes of alarm and restore.
struct SiaLine {
    const char* name;
    const char* alarm;
    const char* restore;
};
// These become rows 33 to 49 of ademcoEvents. The alarm code goes in the first SIA column and the
// restore code in the third, while the Contact ID field stays blank.
constexpr SiaLine kSiaLines[17] = {
    {"Intrusion", "BA", "BR"},        {"Fire", "FA", "FR"},         {"Motion", "JP", "  "},
    {"Gas_Leak", "GA", "GR"},         {"Tamper", "TA", "TR"},       {"Panic", "PA", "PR"},
    {"Vibration_Heat", "DF", "DR"},   {"Other_Unused", "UA", "UR"}, {"Low_Battery", "YT", "YR"},
    {"No_Battery", "YM", "YR"},       {"AC_Fail", "AT", "AR"},      {"UPS_Power_Fail", "AT", "AR"},
    {"Sounder_Trouble", "YA", "YH"},  {"Fire_Trouble", "FT", "FZ"}, {"System_Tamper", "TA", "TR"},
    {"Armed_All_(Away)", "CL", "CQ"}, {"Disarmed", "OA", "OQ"},
};

// Column layout of an alarm event line.
constexpr std::size_t kLineWidth = 56;
// The columns match the header line. Its 16 name columns and ",[A-CID]" end at 24, and the
// three-digit code and ",[DCS]" take columns 24 to 32. The four SIA fields, each five wide, start
// at 33, 39, 45 and 51, with a '/' or ',' between them, for 56 in all.
constexpr std::size_t kColCid = 24;
constexpr std::size_t kColSia[4] = {33, 39, 45, 51};

// Overwrites text.size() characters from col, so the line keeps its length as long as the text
// ends inside it.
void put(std::string& line, std::size_t col, std::string_view text) { line.replace(col, text.size(), text); }

std::array<std::string, 50> makeAdemcoEvents() {
    std::array<std::string, 50> lines;
    // The empty line carries the column literals; the catalogue entries do not.
    lines[0] = std::string(16, ' ') + ",[A-CID]" + std::string(3, ' ') + ",[DCS]" + std::string(5, ' ') + "/" +
               std::string(5, ' ') + "," + std::string(5, ' ') + "/" + std::string(5, ' ');
    for (std::size_t i = 0; i < 32; ++i) {
        std::string line(kLineWidth, ' ');
        put(line, 0, kCidLines[i].name);
        put(line, kColCid, kCidLines[i].cid);
        for (int g = 0; g < 4; ++g) put(line, kColSia[g], kCidLines[i].sia[g]);
        lines[1 + i] = line;
    }
    for (std::size_t i = 0; i < 17; ++i) {
        std::string line(kLineWidth, ' ');
        put(line, 0, kSiaLines[i].name);
        put(line, kColSia[0], kSiaLines[i].alarm);
        put(line, kColSia[2], kSiaLines[i].restore);
        lines[33 + i] = line;
    }
    lines[33][9] = '\t';  // the Intrusion line has a TAB right after its name
    return lines;
}

}  // namespace

// A function-local static is initialised once, even when first calls run concurrently, and the
// reference stays valid for the life of the program.
const std::array<std::string, 50>& ademcoEvents() {
    static const std::array<std::string, 50> lines = makeAdemcoEvents();
    return lines;
}

// Lists the record's sections in their order, without BOARD_, with END_FIELD_ as the last entry.
const std::array<TField, 28> GET_FIELD = {
    TField::CONFIGURATION_, TField::SYSTEM_,        TField::NETWORK_,   TField::USER1_,     TField::USER2_,
    TField::USER3_,         TField::USER4_,         TField::INPUT1_,    TField::INPUT2_,    TField::INPUT3_,
    TField::INPUT4_,        TField::INPUT_ARM_,     TField::OUTPUT1_,   TField::OUTPUT2_,   TField::OUTPUT3_,
    TField::OUTPUT4_,       TField::IPCAMERA1_,     TField::IPCAMERA2_, TField::IPCAMERA3_, TField::IPCAMERA4_,
    TField::IPCAMERA5_,     TField::IPCAMERA6_,     TField::IPCAMERA7_, TField::IPCAMERA8_, TField::ADEMCO1_,
    TField::ADEMCO2_,       TField::ADEMCO_EVENTS_, TField::END_FIELD_,
};

// Accepts an optional sign followed by at least one decimal digit and nothing else; empty text, a
// lone sign, spaces or any other character give nullopt. Digits accumulate in 64 bits and the loop
// quits once the magnitude passes 2147483648, so v never overflows. That magnitude survives only
// with a minus sign: "-2147483648" is taken, while "2147483648" is rejected after negation.
std::optional<std::int32_t> parseInteger(std::string_view t) {
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i == t.size()) return std::nullopt;
    std::int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        v = v * 10 + (t[i] - '0');
        if (v > 2147483648LL) return std::nullopt;
    }
    if (neg) v = -v;
    if (v > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// Finds a zone by its full display name and returns its offset wrapped to a byte: "-11" becomes
// 245 and "+1" becomes 1. The dereference relies on every offset in ListViewNameUtc parsing.
std::optional<std::uint8_t> zoneValue(std::string_view zoneName) {
    for (const auto& z : ListViewNameUtc)
        if (z.name == zoneName) return static_cast<std::uint8_t>(*parseInteger(z.offset));
    return std::nullopt;
}

// ---- Row descriptors ------------------------------------------------------

namespace {

// Edit masks, copied unchanged into GridRow::mask by buildPage.
constexpr std::string_view kMaskOffOn = "CCC;q; ";
constexpr std::string_view kMaskNcNo = "CC;q; ";
constexpr std::string_view kMask6 = "CCCCCC;q; ";
constexpr std::string_view kMask7 = "CCCCCCC;q; ";
constexpr std::string_view kMask8 = "CCCCCCCC;q; ";
constexpr std::string_view kMaskZone = "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC;q; ";
constexpr std::string_view kMaskUid = ">CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC;q; ";
constexpr std::string_view kMaskEvent = "CCCCCCCCCCCCCCCC,[\\A-\\CID]999,[D\\CS]AAAAA\\/AAAAA,AAAAA\\/AAAAA";

// The section's own name, right behind its tag byte: 33 characters held, at
// most 32 typed.
constexpr RowDesc kNameRow = {
    .label = "Name", .offset = 1, .codec = Codec::Text, .capacity = 33, .maxLength = 32, .namesNode = true};

// An OFF/ON byte, set through its drop-down only: `d` with those facts.
constexpr RowDesc offOn(RowDesc d) {
    d.codec = Codec::Choice;
    d.list = ItemListEditOffOn;
    d.unknown = Unknown::Zero;
    d.mask = kMaskOffOn;
    d.readOnly = true;
    d.pickStyle = true;
    d.pick = Pick::List;
    return d;
}

// One OFF/ON bit of a byte, set through its drop-down only.
constexpr RowDesc offOnBit(RowDesc d) {
    // Starts from offOn, so the list, mask and pick style stay the same. Only the codec changes,
    // so valueText reads bit d.bit of the byte instead of using the whole byte as a list index.
    d = offOn(d);
    d.codec = Codec::Bit;
    return d;
}

// A column-aligned alarm event line, typed or picked from the ready-made ones.
constexpr RowDesc eventLine(RowDesc d) {
    // The capacity is maxLength plus one, as with the other texts of the catalogue. The picks are
    // the 50 lines of ademcoEvents.
    d.codec = Codec::EventLine;
    d.capacity = 57;
    d.maxLength = 56;
    d.mask = kMaskEvent;
    d.pickStyle = true;
    d.pick = Pick::EventLines;
    return d;
}

// Labels made from the names of the inputs, outputs, cameras and alarm
// receivers.
constexpr std::string_view kShowHide = "(Show/Hide) ";
constexpr std::string_view kSnapshot = "(Snapshot) ";
constexpr std::string_view kCid = "(ADEMCO) ";
// Each max leaves room for 33 name bytes after its prefix: 12 + 33 = 45, 11 + 33 = 44 and 9 + 33 =
// 42.
constexpr NamedLabel showHide(TField f) { return {.section = f, .prefix = kShowHide, .max = 45}; }
constexpr NamedLabel snapshot(TField f) { return {.section = f, .prefix = kSnapshot, .max = 44}; }
constexpr NamedLabel cid(TField f) { return {.section = f, .prefix = kCid, .max = 42}; }

// The DBVersion offset is taken within TDataRec, while the other pages use offsets within their
// own section record types. The row is shown and never edited.
constexpr RowDesc kBoardRows[] = {
    kNameRow,
    {.label = "DBVer.",
     .offset = offsetof(TDataRec, DBVersion),
     .codec = Codec::ShowOnly,
     .capacity = 33,
     .maxLength = 32,
     .readOnly = true},
};

// System Tamper is built by hand rather than with offOn and has no readOnly, so unlike offOn rows
// its value can also be typed.
constexpr RowDesc kConfigRows[] = {
    kNameRow,
    {.label = "File Ver.",
     .offset = offsetof(TConfigRec, FileVer),
     .codec = Codec::Text,
     .capacity = 9,
     .mask = "Ver.0.00;q; ",
     .readOnly = true},
    {.label = "System Tamper",
     .offset = offsetof(TConfigRec, Tamper_int),
     .codec = Codec::Choice,
     .list = ItemListEditOffOn,
     .unknown = Unknown::Zero,
     .mask = kMaskOffOn,
     .pickStyle = true,
     .pick = Pick::List},
};

// Only CLOUD and Token are editable texts; the versions and the URL are readOnly. Time Zone is
// stored as one byte but is shown and picked by zone name.
constexpr RowDesc kSystemRows[] = {
    kNameRow,
    {.label = "System F.W. Ver",
     .offset = offsetof(TSystemRec, System_FW_Ver),
     .codec = Codec::Text,
     .capacity = 9,
     .mask = "\\Ver.0.00;q; ",
     .readOnly = true},
    {.label = "System H.W. Ver",
     .offset = offsetof(TSystemRec, System_HW_Ver),
     .codec = Codec::Text,
     .capacity = 9,
     .mask = "\\Ver.0.00;q; ",
     .readOnly = true},
    {.label = "CLOUD", .offset = offsetof(TSystemRec, Cloud), .codec = Codec::Text, .capacity = 65, .maxLength = 64},
    {.label = "URL",
     .offset = offsetof(TSystemRec, URL),
     .codec = Codec::Text,
     .capacity = 65,
     .maxLength = 64,
     .readOnly = true},
    {.label = "Token", .offset = offsetof(TSystemRec, Token), .codec = Codec::Text, .capacity = 7, .maxLength = 6},
    offOn({.label = "Legal/Time", .offset = offsetof(TSystemRec, LegalTime_int)}),
    {.label = "Time Zone",
     .offset = offsetof(TSystemRec, TimeZone_int),
     .codec = Codec::TimeZone,
     .unknown = Unknown::Zero,
     .mask = kMaskZone,
     .pickStyle = true,
     .pick = Pick::Zones},
};

// There is no kNameRow here, so the page starts with the IP address. The UID takes hexadecimal
// characters only, and PASSWORD is marked secret.
constexpr RowDesc kNetworkRows[] = {
    {.label = "IP Address",
     .offset = offsetof(TNetWorkRec, IpAdd),
     .codec = Codec::Text,
     .capacity = 18,
     .maxLength = 17},
    {.label = "Net Mask",
     .offset = offsetof(TNetWorkRec, NetMask),
     .codec = Codec::Text,
     .capacity = 18,
     .maxLength = 17},
    {.label = "Gateway",
     .offset = offsetof(TNetWorkRec, GateWay),
     .codec = Codec::Text,
     .capacity = 18,
     .maxLength = 17},
    {.label = "DNS1", .offset = offsetof(TNetWorkRec, Dns1), .codec = Codec::Text, .capacity = 18, .maxLength = 17},
    {.label = "DNS2", .offset = offsetof(TNetWorkRec, Dns2), .codec = Codec::Text, .capacity = 18, .maxLength = 17},
    {.label = "DHCP",
     .offset = offsetof(TNetWorkRec, Dhcp_int),
     .codec = Codec::Choice,
     .list = ItemListEditDhcp,
     .unknown = Unknown::Zero,
     .mask = kMask6,
     .readOnly = true,
     .pickStyle = true,
     .pick = Pick::List},
    {.label = "UID",
     .offset = offsetof(TNetWorkRec, UID),
     .codec = Codec::Text,
     .capacity = 33,
     .maxLength = 32,
     .mask = kMaskUid,
     .readOnly = true,
     .hexOnly = true},
    {.label = "USER", .offset = offsetof(TNetWorkRec, USER), .codec = Codec::Text, .capacity = 33, .maxLength = 32},
    {.label = "PASSWORD",
     .offset = offsetof(TNetWorkRec, PASSWORD),
     .codec = Codec::Text,
     .capacity = 33,
     .maxLength = 32,
     .secret = true},
};

// The nine Show/Hide rows carry a NamedLabel. relabel therefore replaces their label with the
// prefix plus the current name of the input or output they refer to.
constexpr RowDesc kUserRows[] = {
    kNameRow,
    {.label = "Code",
     .offset = offsetof(TUsersRec, Code),
     .codec = Codec::Text,
     .capacity = 7,
     .maxLength = 6,
     .mask = "999999;q; "},
    offOn({.label = "INPUT #1 (Show/Hide)",
           .named = showHide(TField::INPUT1_),
           .offset = offsetof(TUsersRec, Enable_In_1_int)}),
    offOn({.label = "INPUT #2 (Show/Hide)",
           .named = showHide(TField::INPUT2_),
           .offset = offsetof(TUsersRec, Enable_In_2_int)}),
    offOn({.label = "INPUT #3 (Show/Hide)",
           .named = showHide(TField::INPUT3_),
           .offset = offsetof(TUsersRec, Enable_In_3_int)}),
    offOn({.label = "INPUT #4 (Show/Hide)",
           .named = showHide(TField::INPUT4_),
           .offset = offsetof(TUsersRec, Enable_In_4_int)}),
    offOn({.label = "INPUT #ARM (Show/Hide)",
           .named = showHide(TField::INPUT_ARM_),
           .offset = offsetof(TUsersRec, Enable_In_arm_int)}),
    offOn({.label = "OUT #1 (Show/Hide)",
           .named = showHide(TField::OUTPUT1_),
           .offset = offsetof(TUsersRec, Enable_Out_1_int)}),
    offOn({.label = "OUT #2 (Show/Hide)",
           .named = showHide(TField::OUTPUT2_),
           .offset = offsetof(TUsersRec, Enable_Out_2_int)}),
    offOn({.label = "OUT #3 (Show/Hide)",
           .named = showHide(TField::OUTPUT3_),
           .offset = offsetof(TUsersRec, Enable_Out_3_int)}),
    offOn({.label = "OUT #4 (Show/Hide)",
           .named = showHide(TField::OUTPUT4_),
           .offset = offsetof(TUsersRec, Enable_Out_4_int)}),
};

// The snapshot bits (one per camera) and the alarm receiver bits of an input.
constexpr std::uint16_t kSnap = offsetof(TInputRec, Snapshot_cam_int);
constexpr std::uint16_t kCidBits = offsetof(TInputRec, CID_int);
// Camera #n is bit n-1 of the snapshot byte, and the two alarm receivers are bits 0 and 1 of the
// CID byte. Example: a snapshot byte of 0x05 shows cam #1 and cam #3 as ON.
constexpr RowDesc kInputRows[] = {
    kNameRow,
    {.label = "Polarity",
     .offset = offsetof(TInputRec, Types_int),
     .codec = Codec::Choice,
     .list = ItemListEditNcNo,
     .unknown = Unknown::Zero,
     .mask = kMaskNcNo,
     .readOnly = true,
     .pickStyle = true,
     .pick = Pick::List},
    offOn({.label = "Excludable", .offset = offsetof(TInputRec, Excludable_int)}),
    offOn({.label = "(ON STATE CHANGE) Push/Notification", .offset = offsetof(TInputRec, Push_int)}),
    offOnBit({.label = "(SNAPSHOT) cam #1", .named = snapshot(TField::IPCAMERA1_), .offset = kSnap, .bit = 0}),
    offOnBit({.label = "(SNAPSHOT) cam #2", .named = snapshot(TField::IPCAMERA2_), .offset = kSnap, .bit = 1}),
    offOnBit({.label = "(SNAPSHOT) cam #3", .named = snapshot(TField::IPCAMERA3_), .offset = kSnap, .bit = 2}),
    offOnBit({.label = "(SNAPSHOT) cam #4", .named = snapshot(TField::IPCAMERA4_), .offset = kSnap, .bit = 3}),
    offOnBit({.label = "(SNAPSHOT) cam #5", .named = snapshot(TField::IPCAMERA5_), .offset = kSnap, .bit = 4}),
    offOnBit({.label = "(SNAPSHOT) cam #6", .named = snapshot(TField::IPCAMERA6_), .offset = kSnap, .bit = 5}),
    offOnBit({.label = "(SNAPSHOT) cam #7", .named = snapshot(TField::IPCAMERA7_), .offset = kSnap, .bit = 6}),
    offOnBit({.label = "(SNAPSHOT) cam #8", .named = snapshot(TField::IPCAMERA8_), .offset = kSnap, .bit = 7}),
    offOnBit({.label = "(ADEMCO) CID #1", .named = cid(TField::ADEMCO1_), .offset = kCidBits, .bit = 0}),
    offOnBit({.label = "(ADEMCO) CID #2", .named = cid(TField::ADEMCO2_), .offset = kCidBits, .bit = 1}),
    {.label = "(ADEMCO) Event",
     .offset = offsetof(TInputRec, AdemcoEv_int),
     .codec = Codec::Choice,
     .list = ItemCidEvents,
     .unknown = Unknown::Keep,
     .mask = kMask8,
     .readOnly = true,
     .pickStyle = true,
     .pick = Pick::List},
};

// Pulse is a two-byte Integer, read by readInt in the host's byte order. Polarity is the only row
// here whose unknown rule is Unknown::One.
constexpr RowDesc kOutputRows[] = {
    kNameRow,
    {.label = "Polarity",
     .offset = offsetof(TOutputRec, Polarity_Int),
     .codec = Codec::Choice,
     .list = ItemListOpenClose,
     .unknown = Unknown::One,
     .mask = kMask8,
     .readOnly = true,
     .pickStyle = true,
     .pick = Pick::List},
    offOn({.label = "Activable", .offset = offsetof(TOutputRec, Activable_int)}),
    {.label = "Pulse (Sec.)",
     .offset = offsetof(TOutputRec, pulse_Int),
     .codec = Codec::Integer,
     .width = 2,
     .mask = "9999;q; "},
    offOn({.label = "Push/Notification (On State Change)", .offset = offsetof(TOutputRec, Push_int)}),
};

// Model is a text picked from the IPCAMERA_MODEL names, and Port is kept as text. Snapshot is a
// one-byte Integer picked from ItemListNSnapShot. Auth has a pick list but no pickStyle.
constexpr RowDesc kCameraRows[] = {
    kNameRow,
    {.label = "Model",
     .offset = offsetof(TIPCameraRec, Model),
     .codec = Codec::CameraModel,
     .capacity = 33,
     .maxLength = 32,
     .readOnly = true,
     .pickStyle = true,
     .pick = Pick::Models},
    {.label = "Url", .offset = offsetof(TIPCameraRec, Url), .codec = Codec::Text, .capacity = 65, .maxLength = 64},
    {.label = "IP Address",
     .offset = offsetof(TIPCameraRec, IpAdd),
     .codec = Codec::Text,
     .capacity = 18,
     .maxLength = 17},
    {.label = "Port", .offset = offsetof(TIPCameraRec, Port), .codec = Codec::Text, .capacity = 7, .mask = "99999;q; "},
    {.label = "User", .offset = offsetof(TIPCameraRec, User), .codec = Codec::Text, .capacity = 33, .maxLength = 32},
    {.label = "Password",
     .offset = offsetof(TIPCameraRec, Password),
     .codec = Codec::Text,
     .capacity = 33,
     .maxLength = 32,
     .secret = true},
    {.label = "Auth",
     .offset = offsetof(TIPCameraRec, Auth_int),
     .codec = Codec::Choice,
     .list = ItemListAuth,
     .unknown = Unknown::Keep,
     .mask = kMask6,
     .pick = Pick::List},
    {.label = "Snapshot",
     .offset = offsetof(TIPCameraRec, MaxSnapShot_int),
     .codec = Codec::Integer,
     .width = 1,
     .mask = "99;q; ",
     .readOnly = true,
     .pick = Pick::SnapCounts},
    offOn({.label = "Push/Notification", .offset = offsetof(TIPCameraRec, Push_int)}),
};

// Here Port is a two-byte Integer, unlike the camera page, which keeps its port as text.
constexpr RowDesc kCidRows[] = {
    kNameRow,
    {.label = "IP Address",
     .offset = offsetof(TCidParametersRec, IpAdd),
     .codec = Codec::Text,
     .capacity = 17,
     .maxLength = 16},
    {.label = "Port",
     .offset = offsetof(TCidParametersRec, Port_Int),
     .codec = Codec::Integer,
     .width = 2,
     .mask = "!99999;q; "},
    {.label = "TCP/UDP",
     .offset = offsetof(TCidParametersRec, Tcp_Udp_Int),
     .codec = Codec::Choice,
     .list = ItemListTcpUdp,
     .unknown = Unknown::Zero,
     .mask = kMaskOffOn,
     .readOnly = true,
     .pickStyle = true,
     .pick = Pick::List},
    {.label = "DC-09-SIA/DC-09-CID",
     .offset = offsetof(TCidParametersRec, DC9_SIA_CID_Int),
     .codec = Codec::Choice,
     .list = ItemListSIA,
     .unknown = Unknown::Zero,
     .mask = kMask7,
     .readOnly = true,
     .pickStyle = true,
     .pick = Pick::List},
    {.label = "ID Account",
     .offset = offsetof(TCidParametersRec, IdAccount),
     .codec = Codec::Text,
     .capacity = 7,
     .maxLength = 6},
};

// Event #n lies at Events plus (n-1) times sizeof(TCidSia), so the five rows step through
// consecutive elements of the array.
constexpr std::uint16_t kEvents = offsetof(TCidEventsRec, Events);
constexpr RowDesc kEventRows[] = {
    eventLine({.label = "Event #1", .offset = kEvents + 0 * sizeof(TCidSia)}),
    eventLine({.label = "Event #2", .offset = kEvents + 1 * sizeof(TCidSia)}),
    eventLine({.label = "Event #3", .offset = kEvents + 2 * sizeof(TCidSia)}),
    eventLine({.label = "Event #4", .offset = kEvents + 3 * sizeof(TCidSia)}),
    eventLine({.label = "Event #5", .offset = kEvents + 4 * sizeof(TCidSia)}),
};

// Raw view of a fixed string at `offset` of a section record.
std::string_view rawText(const std::uint8_t* section, const RowDesc& d) {
    // The first byte of a fixed string holds its length. The view covers at most capacity
    // characters, whatever that byte says.
    const std::uint8_t len = section[d.offset];
    return {reinterpret_cast<const char*>(section + d.offset + 1), std::min<std::size_t>(len, d.capacity)};
}

// Width 2 copies two bytes into a uint16_t in the host's byte order; memcpy avoids an unaligned
// read. Any other width reads a single byte.
unsigned readInt(const std::uint8_t* section, const RowDesc& d) {
    if (d.width == 2) {
        std::uint16_t v;
        std::memcpy(&v, section + d.offset, 2);
        return v;
    }
    return section[d.offset];
}

// Text-like codecs convert the record's cp1252 bytes to UTF-8 for display.
std::string valueText(const std::uint8_t* section, const RowDesc& d) {
    switch (d.codec) {
        case Codec::Text:
        case Codec::ShowOnly:
        case Codec::CameraModel:
        case Codec::EventLine: return cp1252ToUtf8(rawText(section, d));
        case Codec::Choice: {
            const std::uint8_t x = section[d.offset];
            // A byte that names no entry is shown as its number, so it is
            // visible and survives until the user picks a value.
            return x < d.list.size() ? std::string(d.list[x]) : std::to_string(x);
        }
        // Shifts bit d.bit down to bit 0 and uses it to pick OFF/ON entry 0 or 1.
        case Codec::Bit: return std::string(ItemListEditOffOn[(section[d.offset] >> d.bit) & 1]);
        case Codec::Integer: return std::to_string(readInt(section, d));
        case Codec::TimeZone: {
            // A value that is no zone's offset shows an empty text.
            const std::uint8_t x = section[d.offset];
            // Compares the byte with each zone offset, wrapped the same way as in zoneValue, so
            // 245 shows "MIT Midway Islands (UTC-11:00)".
            for (const auto& z : ListViewNameUtc)
                if (static_cast<std::uint8_t>(*parseInteger(z.offset)) == x) return std::string(z.name);
            return {};
        }
    }
    // Reached only for a codec value that the switch does not name.
    return {};
}

std::string cutLabel(const NamedLabel& n, const TDataRec& cfg) {
    // Cut in the record's code page, where one character is one byte.
    std::string cp = utf8ToCp1252(n.prefix);
    cp += sectionName(cfg, n.section).bytes();
    // Cutting before converting back keeps whole characters. Example: a 40-byte input name after
    // the 12-byte Show/Hide prefix is cut to 45 bytes, which keeps its first 33.
    if (cp.size() > n.max) cp.resize(n.max);
    return cp1252ToUtf8(cp);
}

}  // namespace

// Returns the static arrays as spans, so the rows live as long as the program and can be held by
// pointer, as findRow does.
std::span<const RowDesc> catalogue_detail::pageRows(PageKind kind) {
    switch (kind) {
        case PageKind::Board: return kBoardRows;
        case PageKind::Configuration: return kConfigRows;
        case PageKind::System: return kSystemRows;
        case PageKind::Network: return kNetworkRows;
        case PageKind::User: return kUserRows;
        case PageKind::Input: return kInputRows;
        case PageKind::Output: return kOutputRows;
        case PageKind::Camera: return kCameraRows;
        case PageKind::CidParameters: return kCidRows;
        case PageKind::CidEvents: return kEventRows;
    }
    return {};
}

// The range tests rely on each group's enumerators being contiguous in TField, such as USER1_ to
// USER4_ and INPUT1_ to INPUT_ARM_. Any other value, END_FIELD_ included, has no page.
std::optional<PageKind> pageKindOf(TField f) {
    if (f == TField::BOARD_) return PageKind::Board;
    if (f == TField::CONFIGURATION_) return PageKind::Configuration;
    if (f == TField::SYSTEM_) return PageKind::System;
    if (f == TField::NETWORK_) return PageKind::Network;
    if (f >= TField::USER1_ && f <= TField::USER4_) return PageKind::User;
    if (f >= TField::INPUT1_ && f <= TField::INPUT_ARM_) return PageKind::Input;
    if (f >= TField::OUTPUT1_ && f <= TField::OUTPUT4_) return PageKind::Output;
    if (f >= TField::IPCAMERA1_ && f <= TField::IPCAMERA8_) return PageKind::Camera;
    if (f == TField::ADEMCO1_ || f == TField::ADEMCO2_) return PageKind::CidParameters;
    if (f == TField::ADEMCO_EVENTS_) return PageKind::CidEvents;
    return std::nullopt;
}

// ---- The catalogue --------------------------------------------------------

Catalogue::Catalogue() {
    // Loops over labels_.size() and casts each index to PageKind, so the array and the enumerators
    // from 0 upward must line up. Every label starts as the row's fixed label text.
    for (std::size_t k = 0; k < labels_.size(); ++k)
        for (const RowDesc& d : pageRows(static_cast<PageKind>(k))) labels_[k].emplace_back(d.label);
}

std::span<const std::string> Catalogue::labels(PageKind kind) const { return labels_[static_cast<int>(kind)]; }

// Only rows whose NamedLabel names a section (not END_FIELD_) change; the others keep the fixed
// label from the constructor. The labels of a kind stay as set until that kind is relabelled
// again.
void Catalogue::relabel(PageKind kind, const TDataRec& cfg) {
    const auto rows = pageRows(kind);
    auto& labels = labels_[static_cast<int>(kind)];
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].named.section != TField::END_FIELD_) labels[i] = cutLabel(rows[i].named, cfg);
}

// Returns nothing for a field with no page. relabel runs first so that each key shows the current
// names, and findRow later matches these same labels when the grid asks for a pick list by key.
std::vector<GridRow> Catalogue::buildPage(TField field, const TDataRec& cfg) {
    const auto kind = pageKindOf(field);
    if (!kind) return {};
    relabel(*kind, cfg);
    // Row offsets are offsetof values within the section's record type, so they are applied to the
    // pointer that sectionPtr returns for this field.
    const std::uint8_t* section = sectionPtr(cfg, field);
    const auto rows = pageRows(*kind);
    const auto labels = this->labels(*kind);
    std::vector<GridRow> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowDesc& d = rows[i];
        GridRow r;
        r.key = labels[i];
        r.value = valueText(section, d);
        r.maxLength = d.maxLength;
        r.mask = std::string(d.mask);
        r.readOnly = d.readOnly;
        r.pickStyle = d.pickStyle;
        r.hexOnly = d.hexOnly;
        out.push_back(std::move(r));
    }
    return out;
}

// Compares the key with the current labels in row order and returns the first match, since labels
// and rows share the index i. When two labels are the same, the earlier row wins.
const RowDesc* Catalogue::findRow(PageKind kind, std::string_view key) const {
    const auto labels = this->labels(kind);
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (labels[i] == key) return &pageRows(kind)[i];
    return nullptr;
}

// Board rows offer no picks, and an unknown field or key gives an empty list.
std::vector<std::string> Catalogue::pickList(TField field, std::string_view keyName) const {
    const auto kind = pageKindOf(field);
    if (!kind || *kind == PageKind::Board) return {};
    const RowDesc* d = findRow(*kind, keyName);
    return d ? pickEntries(*d) : std::vector<std::string>{};
}

// Pick::List copies the row's own list, and Zones and Models give the display names from the
// tables above. EventLines gives all 50 lines of ademcoEvents, header line first.
std::vector<std::string> catalogue_detail::pickEntries(const RowDesc& d) {
    std::vector<std::string> out;
    switch (d.pick) {
        case Pick::None: break;
        case Pick::List: out.assign(d.list.begin(), d.list.end()); break;
        case Pick::Zones:
            for (const auto& z : ListViewNameUtc) out.emplace_back(z.name);
            break;
        case Pick::Models:
            for (const auto& m : IPCAMERA_MODEL) out.emplace_back(m.name);
            break;
        case Pick::SnapCounts: out.assign(ItemListNSnapShot.begin(), ItemListNSnapShot.end()); break;
        case Pick::EventLines: out.assign(ademcoEvents().begin(), ademcoEvents().end()); break;
    }
    return out;
}

}  // namespace dalv::configdb
