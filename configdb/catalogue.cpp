#include "configdb/catalogue.h"

#include <cstring>

#include "configdb/catalogue_rows.h"
#include "configdb/sections.h"

using namespace catalogue_detail;

// ---- Tables ---------------------------------------------------------------

const std::array<TNameUtc, 24> ListViewNameUtc = {{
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

const std::array<TCameraModel, 33> IPCAMERA_MODEL = {{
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
constexpr std::size_t kColCid = 24;
constexpr std::size_t kColSia[4] = {33, 39, 45, 51};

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

const std::array<std::string, 50>& AdemcoEvents() {
    static const std::array<std::string, 50> lines = makeAdemcoEvents();
    return lines;
}

const std::array<std::string_view, 34> TreeviewList = {
    "BOARD",
    "CONFIGURATION",
    "SYSTEM",
    "NETWORK",
    "USERS",
    "USER #1",
    "USER #2",
    "USER #3",
    "USER #4",
    "INPUTS",
    "INPUTS #1",
    "INPUTS #2",
    "INPUTS #3",
    "INPUTS #4",
    "INPUTS #ARM",
    "OUTPUTS",
    "OUTPUT #1",
    "OUTPUT #2",
    "OUTPUT #3",
    "OUTPUT #4",
    "IPCAMERA",
    "CAM #1",
    "CAM #2",
    "CAM #3",
    "CAM #4",
    "CAM #5",
    "CAM #6",
    "CAM #7",
    "CAM #8",
    "ADEMCO",
    "CID PARAMETERS #1",
    "CID PARAMETERS #2",
    "CID/SIA EVENTS",
    "HTTP",
};

const std::array<std::string_view, 14> ListViewHintButton = {
    "New Configuration",
    "Open an existing configuration",
    "",
    "Save Configuration",
    "Delete Configuration",
    "Connect to Dalv-54\nSelect the connection type first",
    "Read single field",
    "Write single field",
    "Write All Configuration",
    "Read All Configuration",
    "Resynchronization of the OLB appl.",
    "Restart DALV-54",
    "Exit|Quits the application",
    "",
};

const std::array<TField, 28> GET_FIELD = {
    CONFIGURATION_, SYSTEM_,    NETWORK_,   USER1_,     USER2_,     USER3_,         USER4_,
    INPUT1_,        INPUT2_,    INPUT3_,    INPUT4_,    INPUT_ARM_, OUTPUT1_,       OUTPUT2_,
    OUTPUT3_,       OUTPUT4_,   IPCAMERA1_, IPCAMERA2_, IPCAMERA3_, IPCAMERA4_,     IPCAMERA5_,
    IPCAMERA6_,     IPCAMERA7_, IPCAMERA8_, ADEMCO1_,   ADEMCO2_,   ADEMCO_EVENTS_, END_FIELD_,
};

std::optional<std::int32_t> ParseInteger(std::string_view t) {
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

std::optional<std::uint8_t> ZoneValue(std::string_view zoneName) {
    for (const auto& z : ListViewNameUtc)
        if (z.name == zoneName) return static_cast<std::uint8_t>(*ParseInteger(z.offset));
    return std::nullopt;
}

// ---- Row descriptors ------------------------------------------------------

namespace {

constexpr std::string_view kMaskOffOn = "CCC;q; ";
constexpr std::string_view kMaskNcNo = "CC;q; ";
constexpr std::string_view kMask6 = "CCCCCC;q; ";
constexpr std::string_view kMask7 = "CCCCCCC;q; ";
constexpr std::string_view kMask8 = "CCCCCCCC;q; ";
constexpr std::string_view kMaskZone = "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC;q; ";
constexpr std::string_view kMaskUid = ">CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC;q; ";
constexpr std::string_view kMaskEvent = "CCCCCCCCCCCCCCCC,[\\A-\\CID]999,[D\\CS]AAAAA\\/AAAAA,AAAAA\\/AAAAA";

// A name row: text of capacity 33, at most 32 typed characters.
constexpr RowDesc nameRow(std::uint8_t label = 0) { return {label, 1, Codec::Text, 33, {}, Unknown::Keep, 32}; }

constexpr RowDesc text(std::uint8_t label, std::size_t offset, std::uint8_t cap, int maxLen, std::string_view mask = {},
                       bool readOnly = false) {
    return {label, static_cast<std::uint16_t>(offset), Codec::Text, cap, {}, Unknown::Keep, maxLen, mask, readOnly};
}

// An OFF/ON item shown with a drop-down only.
constexpr RowDesc offOn(std::uint8_t label, std::size_t offset) {
    return {label,
            static_cast<std::uint16_t>(offset),
            Codec::Choice,
            1,
            ItemListEditOffOn,
            Unknown::Zero,
            0,
            kMaskOffOn,
            true,
            true,
            Pick::List};
}

constexpr RowDesc choice(std::uint8_t label, std::size_t offset, std::span<const std::string_view> list,
                         Unknown unknown, std::string_view mask, bool readOnly = true, bool pickStyle = true) {
    return {
        label,     static_cast<std::uint16_t>(offset), Codec::Choice, 1, list, unknown, 0, mask, readOnly, pickStyle,
        Pick::List};
}

constexpr RowDesc bit(std::uint8_t label, std::size_t offset, std::uint8_t k) {
    return {label,
            static_cast<std::uint16_t>(offset),
            Codec::Bit,
            k,
            ItemListEditOffOn,
            Unknown::Zero,
            0,
            kMaskOffOn,
            true,
            true,
            Pick::List};
}

constexpr RowDesc integer(std::uint8_t label, std::size_t offset, std::uint8_t width, std::string_view mask) {
    return {label, static_cast<std::uint16_t>(offset), Codec::Integer, width, {}, Unknown::Keep, 0, mask};
}

constexpr RowDesc kBoardRows[] = {
    nameRow(),
    {1, offsetof(TDataRec, DBVersion), Codec::ShowOnly, 33, {}, Unknown::Keep, 32, {}, true},
};

constexpr RowDesc kConfigRows[] = {
    nameRow(),
    text(1, offsetof(TConfigRec, FileVer), 9, 0, "Ver.0.00;q; ", true),
    choice(2, offsetof(TConfigRec, Tamper_int), ItemListEditOffOn, Unknown::Zero, kMaskOffOn, false),
};

constexpr RowDesc kSystemRows[] = {
    nameRow(),
    text(1, offsetof(TSystemRec, System_FW_Ver), 9, 0, "\\Ver.0.00;q; ", true),
    text(2, offsetof(TSystemRec, System_HW_Ver), 9, 0, "\\Ver.0.00;q; ", true),
    text(3, offsetof(TSystemRec, Cloud), 65, 64),
    text(4, offsetof(TSystemRec, URL), 65, 64, {}, true),
    text(5, offsetof(TSystemRec, Token), 7, 6),
    choice(6, offsetof(TSystemRec, LegalTime_int), ItemListEditOffOn, Unknown::Zero, kMaskOffOn),
    {7,
     offsetof(TSystemRec, TimeZone_int),
     Codec::TimeZone,
     1,
     {},
     Unknown::Zero,
     0,
     kMaskZone,
     false,
     true,
     Pick::Zones},
};

constexpr RowDesc kNetworkRows[] = {
    text(0, offsetof(TNetWorkRec, IpAdd), 18, 17),
    text(1, offsetof(TNetWorkRec, NetMask), 18, 17),
    text(2, offsetof(TNetWorkRec, GateWay), 18, 17),
    text(3, offsetof(TNetWorkRec, Dns1), 18, 17),
    text(4, offsetof(TNetWorkRec, Dns2), 18, 17),
    choice(5, offsetof(TNetWorkRec, Dhcp_int), ItemListEditDhcp, Unknown::Zero, kMask6),
    text(6, offsetof(TNetWorkRec, UID), 33, 32, kMaskUid, true),
    text(7, offsetof(TNetWorkRec, USER), 33, 32),
    text(8, offsetof(TNetWorkRec, PASSWORD), 33, 32),
};

constexpr RowDesc kUserRows[] = {
    nameRow(),
    text(1, offsetof(TUsersRec, Code), 7, 6, "999999;q; "),
    offOn(2, offsetof(TUsersRec, Enable_In_1_int)),
    offOn(3, offsetof(TUsersRec, Enable_In_2_int)),
    offOn(4, offsetof(TUsersRec, Enable_In_3_int)),
    offOn(5, offsetof(TUsersRec, Enable_In_4_int)),
    offOn(6, offsetof(TUsersRec, Enable_In_arm_int)),
    offOn(7, offsetof(TUsersRec, Enable_Out_1_int)),
    offOn(8, offsetof(TUsersRec, Enable_Out_2_int)),
    offOn(9, offsetof(TUsersRec, Enable_Out_3_int)),
    offOn(10, offsetof(TUsersRec, Enable_Out_4_int)),
};

constexpr std::size_t kSnap = offsetof(TInputRec, Snapshot_cam_int);
constexpr std::size_t kCidBits = offsetof(TInputRec, CID_int);
constexpr RowDesc kInputRows[] = {
    nameRow(),
    choice(1, offsetof(TInputRec, Types_int), ItemListEditNcNo, Unknown::Zero, kMaskNcNo),
    offOn(2, offsetof(TInputRec, Excludable_int)),
    offOn(3, offsetof(TInputRec, Push_int)),
    bit(4, kSnap, 0),
    bit(5, kSnap, 1),
    bit(6, kSnap, 2),
    bit(7, kSnap, 3),
    bit(8, kSnap, 4),
    bit(9, kSnap, 5),
    bit(10, kSnap, 6),
    bit(11, kSnap, 7),
    bit(12, kCidBits, 0),
    bit(13, kCidBits, 1),
    choice(14, offsetof(TInputRec, AdemcoEv_int), ItemCidEvents, Unknown::Keep, kMask8),
};

constexpr RowDesc kOutputRows[] = {
    nameRow(),
    choice(1, offsetof(TOutputRec, Polarity_Int), ItemListOpenClose, Unknown::One, kMask8),
    offOn(2, offsetof(TOutputRec, Activable_int)),
    integer(3, offsetof(TOutputRec, pulse_Int), 2, "9999;q; "),
    offOn(4, offsetof(TOutputRec, Push_int)),
};

constexpr RowDesc kCameraRows[] = {
    nameRow(),
    {1, offsetof(TIPCameraRec, Model), Codec::CameraModel, 33, {}, Unknown::Keep, 32, {}, true, true, Pick::Models},
    text(2, offsetof(TIPCameraRec, Url), 65, 64),
    text(3, offsetof(TIPCameraRec, IpAdd), 18, 17),
    text(4, offsetof(TIPCameraRec, Port), 7, 0, "99999;q; "),
    text(5, offsetof(TIPCameraRec, User), 33, 32),
    text(6, offsetof(TIPCameraRec, Password), 33, 32),
    choice(7, offsetof(TIPCameraRec, Auth_int), ItemListAuth, Unknown::Keep, kMask6, false, false),
    {8,
     offsetof(TIPCameraRec, MaxSnapShot_int),
     Codec::Integer,
     1,
     {},
     Unknown::Keep,
     0,
     "99;q; ",
     true,
     false,
     Pick::SnapCounts},
    offOn(9, offsetof(TIPCameraRec, Push_int)),
};

constexpr RowDesc kCidRows[] = {
    nameRow(),
    text(1, offsetof(TCidParametersRec, IpAdd), 17, 16),
    integer(2, offsetof(TCidParametersRec, Port_Int), 2, "!99999;q; "),
    choice(3, offsetof(TCidParametersRec, Tcp_Udp_Int), ItemListTcpUdp, Unknown::Zero, kMaskOffOn),
    choice(4, offsetof(TCidParametersRec, DC9_SIA_CID_Int), ItemListSIA, Unknown::Zero, kMask7),
    text(5, offsetof(TCidParametersRec, IdAccount), 7, 6),
};

constexpr RowDesc eventRow(std::uint8_t i) {
    return {i,
            static_cast<std::uint16_t>(offsetof(TCidEventsRec, Events) + i * sizeof(TCidSia)),
            Codec::EventLine,
            57,
            {},
            Unknown::Keep,
            56,
            kMaskEvent,
            false,
            true,
            Pick::EventLines};
}
constexpr RowDesc kEventRows[] = {eventRow(0), eventRow(1), eventRow(2), eventRow(3), eventRow(4)};

// Raw view of a fixed string at `offset` of a section record.
std::string_view rawText(const std::uint8_t* section, const RowDesc& d) {
    const std::uint8_t len = section[d.offset];
    return {reinterpret_cast<const char*>(section + d.offset + 1), std::min<std::size_t>(len, d.arg)};
}

unsigned readInt(const std::uint8_t* section, const RowDesc& d) {
    if (d.arg == 2) {
        std::uint16_t v;
        std::memcpy(&v, section + d.offset, 2);
        return v;
    }
    return section[d.offset];
}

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
        case Codec::Bit: return std::string(ItemListEditOffOn[(section[d.offset] >> d.arg) & 1]);
        case Codec::Integer: return std::to_string(readInt(section, d));
        case Codec::TimeZone: {
            // A value that is no zone's offset shows an empty text.
            const std::uint8_t x = section[d.offset];
            for (const auto& z : ListViewNameUtc)
                if (static_cast<std::uint8_t>(*ParseInteger(z.offset)) == x) return std::string(z.name);
            return {};
        }
    }
    return {};
}

std::string cutLabel(std::string_view prefix, const FixedString<33>& name, std::size_t max) {
    // Cut in the record's code page, where one character is one byte.
    std::string cp = utf8ToCp1252(prefix);
    cp += name.bytes();
    if (cp.size() > max) cp.resize(max);
    return cp1252ToUtf8(cp);
}

}  // namespace

std::span<const RowDesc> catalogue_detail::Rows(TPageKind kind) {
    switch (kind) {
        case TPageKind::Board: return kBoardRows;
        case TPageKind::Configuration: return kConfigRows;
        case TPageKind::System: return kSystemRows;
        case TPageKind::Network: return kNetworkRows;
        case TPageKind::User: return kUserRows;
        case TPageKind::Input: return kInputRows;
        case TPageKind::Output: return kOutputRows;
        case TPageKind::Camera: return kCameraRows;
        case TPageKind::CidParameters: return kCidRows;
        case TPageKind::CidEvents: return kEventRows;
    }
    return {};
}

std::optional<TPageKind> PageKindOf(TField f) {
    if (f == BOARD_) return TPageKind::Board;
    if (f == CONFIGURATION_) return TPageKind::Configuration;
    if (f == SYSTEM_) return TPageKind::System;
    if (f == NETWORK_) return TPageKind::Network;
    if (f >= USER1_ && f <= USER4_) return TPageKind::User;
    if (f >= INPUT1_ && f <= INPUT_ARM_) return TPageKind::Input;
    if (f >= OUTPUT1_ && f <= OUTPUT4_) return TPageKind::Output;
    if (f >= IPCAMERA1_ && f <= IPCAMERA8_) return TPageKind::Camera;
    if (f == ADEMCO1_ || f == ADEMCO2_) return TPageKind::CidParameters;
    if (f == ADEMCO_EVENTS_) return TPageKind::CidEvents;
    return std::nullopt;
}

// ---- The catalogue --------------------------------------------------------

namespace {
template <std::size_t N>
std::vector<std::string> toStrings(const std::array<std::string_view, N>& a) {
    return {a.begin(), a.end()};
}
}  // namespace

TCatalogue::TCatalogue() {
    for (std::size_t i = 0; i < itemUser_.size(); ++i) itemUser_[i] = ItemUserInitial[i];
    for (std::size_t i = 0; i < itemInput_.size(); ++i) itemInput_[i] = ItemInputInitial[i];
    labels_[static_cast<int>(TPageKind::Board)] = toStrings(ItemBoard);
    labels_[static_cast<int>(TPageKind::Configuration)] = toStrings(ItemConfiguration);
    labels_[static_cast<int>(TPageKind::System)] = toStrings(ItemSystem);
    labels_[static_cast<int>(TPageKind::Network)] = toStrings(ItemNetwork);
    labels_[static_cast<int>(TPageKind::Output)] = toStrings(ItemOutput);
    labels_[static_cast<int>(TPageKind::Camera)] = toStrings(ItemIPCamera);
    labels_[static_cast<int>(TPageKind::CidParameters)] = toStrings(ItemCidParameters);
    labels_[static_cast<int>(TPageKind::CidEvents)] = toStrings(ItemCidEvents);
}

std::span<const std::string> TCatalogue::Labels(TPageKind kind) const {
    if (kind == TPageKind::User) return itemUser_;
    if (kind == TPageKind::Input) return itemInput_;
    return labels_[static_cast<int>(kind)];
}

void TCatalogue::RewriteUserLabels(const TDataRec& cfg) {
    for (int i = 0; i < 5; ++i) itemUser_[2 + i] = cutLabel("(Show/Hide) ", cfg.Inputs[i].Name, 45);
    for (int i = 0; i < 4; ++i) itemUser_[7 + i] = cutLabel("(Show/Hide) ", cfg.Outputs[i].Name, 45);
}

void TCatalogue::RewriteInputLabels(const TDataRec& cfg) {
    for (int i = 0; i < 8; ++i) itemInput_[4 + i] = cutLabel("(Snapshot) ", cfg.IPCam[i].Name, 44);
    for (int i = 0; i < 2; ++i) itemInput_[12 + i] = cutLabel("(ADEMCO) ", cfg.AdemcoParameter[i].Name, 42);
}

std::vector<TRow> TCatalogue::build(TPageKind kind, const std::uint8_t* section) const {
    const auto labels = Labels(kind);
    std::vector<TRow> rows;
    for (const RowDesc& d : Rows(kind)) {
        TRow r;
        r.key = labels[d.label];
        r.value = valueText(section, d);
        r.maxLength = d.maxLength;
        r.mask = std::string(d.mask);
        r.readOnly = d.readOnly;
        r.pickStyle = d.pickStyle;
        rows.push_back(std::move(r));
    }
    return rows;
}

namespace {
template <class T>
const std::uint8_t* bytesOf(const T& rec) {
    return reinterpret_cast<const std::uint8_t*>(&rec);
}
}  // namespace

std::vector<TRow> TCatalogue::FillItemBoard(const TDataRec& MRec) const {
    return build(TPageKind::Board, bytesOf(MRec));
}
std::vector<TRow> TCatalogue::FillItemConfiguration(const TConfigRec& MRec) const {
    return build(TPageKind::Configuration, bytesOf(MRec));
}
std::vector<TRow> TCatalogue::FillItemSystem(const TSystemRec& MRec) const {
    return build(TPageKind::System, bytesOf(MRec));
}
std::vector<TRow> TCatalogue::FillItemNetwork(const TNetWorkRec& MRec) const {
    return build(TPageKind::Network, bytesOf(MRec));
}
std::vector<TRow> TCatalogue::FillItemUser(const TUsersRec& MRec, const TDataRec& names) {
    RewriteUserLabels(names);
    return build(TPageKind::User, bytesOf(MRec));
}
std::vector<TRow> TCatalogue::FillItemInput(const TInputRec& MRec, const TDataRec& names) {
    RewriteInputLabels(names);
    return build(TPageKind::Input, bytesOf(MRec));
}
std::vector<TRow> TCatalogue::FillItemOutput(const TOutputRec& MRec) const {
    return build(TPageKind::Output, bytesOf(MRec));
}
std::vector<TRow> TCatalogue::FillItemIPCamera(const TIPCameraRec& MRec) const {
    return build(TPageKind::Camera, bytesOf(MRec));
}
std::vector<TRow> TCatalogue::FillItemCidParameters(const TCidParametersRec& MRec) const {
    return build(TPageKind::CidParameters, bytesOf(MRec));
}
std::vector<TRow> TCatalogue::FillItemCidEvents(const TCidEventsRec& MRec) const {
    return build(TPageKind::CidEvents, bytesOf(MRec));
}

std::vector<TRow> TCatalogue::BuildPage(TField field, const TDataRec& cfg) {
    const auto kind = PageKindOf(field);
    if (!kind) return {};
    if (*kind == TPageKind::User) RewriteUserLabels(cfg);
    if (*kind == TPageKind::Input) RewriteInputLabels(cfg);
    return build(*kind, SectionPtr(cfg, field));
}

const RowDesc* TCatalogue::FindRow(TPageKind kind, std::string_view key) const {
    const auto labels = Labels(kind);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i] != key) continue;
        for (const RowDesc& d : Rows(kind))
            if (d.label == i) return &d;
        return nullptr;  // the first equal entry belongs to no row
    }
    return nullptr;
}

std::vector<std::string> TCatalogue::PickList(TField idxField, std::string_view keyName) const {
    const auto kind = PageKindOf(idxField);
    if (!kind || *kind == TPageKind::Board) return {};
    const RowDesc* d = FindRow(*kind, keyName);
    return d ? PickEntries(*d) : std::vector<std::string>{};
}

std::vector<std::string> catalogue_detail::PickEntries(const RowDesc& d) {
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
        case Pick::EventLines: out.assign(AdemcoEvents().begin(), AdemcoEvents().end()); break;
    }
    return out;
}
