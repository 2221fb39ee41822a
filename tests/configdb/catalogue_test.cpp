/*
 * Tests Catalogue, which turns a TDataRec configuration into editor grid rows for each TField
 * section (buildPage), keeps row labels per page kind (labels, findRow) and gives the choices for
 * a row's key (pickList). Each test starts from a factory record that is zeroed, filled with
 * setFactoryValues and finished by stampFields. Whole pages are compared row by row, then single
 * fields are changed to check how odd values are shown. Labels depend on which configuration and
 * page were built last, so the order of buildPage calls matters in the label and pick-list tests.
 */
#include "configdb/catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>

#include "configdb/defaults.h"
#include "configdb/sections.h"

using namespace dalv::configdb;

// Writes a GridRow on one line for failure messages; the read-only and pick flags appear only when
// set.
void PrintTo(const GridRow& r, std::ostream* os) {
    *os << "{\"" << r.key << "\", \"" << r.value << "\", max " << r.maxLength << ", mask \"" << r.mask << "\""
        << (r.readOnly ? ", read-only" : "") << (r.pickStyle ? ", pick" : "") << "}";
}

namespace {

// Named true values so the flag arguments of R(...) read as what they mean.
constexpr bool RO = true, PICK = true;
// The time zone mask is 50 'C' characters followed by the ";q; " suffix that most masks here end
// with.
const std::string kZoneMask = std::string(50, 'C') + ";q; ";
const std::string kEventMask = "CCCCCCCCCCCCCCCC,[\\A-\\CID]999,[D\\CS]AAAAA\\/AAAAA,AAAAA\\/AAAAA";
// The value an unused event row shows; it is 56 characters, the maxLength of the event rows, with
// its commas and slashes at the same places as in kEventMask.
const std::string kEmptyLine = "                ,[A-CID]   ,[DCS]     /     ,     /     ";

// Zeroing the whole record first means fields the defaults do not set compare as 0 on every run.
std::unique_ptr<TDataRec> factory() {
    auto r = std::make_unique<TDataRec>();
    std::memset(r.get(), 0, sizeof *r);
    setFactoryValues(r.get());
    stampFields(*r);
    return r;
}

// Builds an expected row; by default it has max length 0, an empty mask, is editable and has no
// pick list.
GridRow R(std::string key, std::string value, int maxLength = 0, std::string mask = "", bool readOnly = false,
          bool pick = false) {
    return {std::move(key), std::move(value), maxLength, std::move(mask), readOnly, pick};
}

struct PageCase {
    TField field;
    std::vector<GridRow> rows;
};

TEST(Catalogue, EveryPageOfAFactoryConfiguration) {
    auto cfg = factory();
    const std::string board = cfg->Name.text();
    const GridRow offOnRow = R("", "ON", 0, "CCC;q; ", RO, PICK);
    // Switch rows are read-only pick rows with mask "CCC;q; " showing ON; off() is the same row
    // showing OFF.
    auto on = [&](std::string key) {
        GridRow r = offOnRow;
        r.key = std::move(key);
        return r;
    };
    auto off = [&](std::string key) {
        GridRow r = on(std::move(key));
        r.value = "OFF";
        return r;
    };
    // The UID row is read-only and hex-only, with a 32-character mask behind a ">" prefix, and is
    // empty in a factory record.
    GridRow uid = R("UID", "", 32, ">" + std::string(32, 'C') + ";q; ", RO);
    uid.hexOnly = true;
    const PageCase pages[] = {
        {TField::BOARD_, {R("Name", board, 32), R("DBVer.", "1.00", 32, "", RO)}},
        {TField::CONFIGURATION_,
         {R("Name", "System Configuration", 32), R("File Ver.", "Ver.1.00", 0, "Ver.0.00;q; ", RO),
          R("System Tamper", "OFF", 0, "CCC;q; ", false, PICK)}},
        {TField::SYSTEM_,
         {R("Name", "SYSTEM", 32), R("System F.W. Ver", "Ver.1.00", 0, "\\Ver.0.00;q; ", RO),
          R("System H.W. Ver", "Ver.1.00", 0, "\\Ver.0.00;q; ", RO), R("CLOUD", "cloud.dalv-54.example:443", 64),
          R("URL", "ws/v2/central?centralID=", 64, "", RO), R("Token", "735184", 6),
          R("Legal/Time", "OFF", 0, "CCC;q; ", RO, PICK),
          R("Time Zone", "GMT Greenwich Mean (UTC+0)", 0, kZoneMask, false, PICK)}},
        {TField::NETWORK_,
         {R("IP Address", "192.168.2.100", 17), R("Net Mask", "255.255.255.0", 17), R("Gateway", "192.168.2.1", 17),
          R("DNS1", "192.168.2.1", 17), R("DNS2", "192.168.2.1", 17), R("DHCP", "DHCP", 0, "CCCCCC;q; ", RO, PICK), uid,
          R("USER", "administrator", 32), R("PASSWORD", "qvelt", 32)}},
        {TField::USER2_,
         {R("Name", "User #2", 32), R("Code", "613047", 6, "999999;q; "), on("(Show/Hide) Input #1"),
          on("(Show/Hide) Input #2"), on("(Show/Hide) Input #3"), on("(Show/Hide) Input #4"),
          on("(Show/Hide) Input #5"), on("(Show/Hide) Output #1"), on("(Show/Hide) Output #2"),
          on("(Show/Hide) Output #3"), on("(Show/Hide) Output #4")}},
        {TField::INPUT_ARM_,
         {R("Name", "Input #5", 32), R("Polarity", "NO", 0, "CC;q; ", RO, PICK), on("Excludable"),
          off("(ON STATE CHANGE) Push/Notification"), off("(Snapshot) IPCamera #1"), off("(Snapshot) IPCamera #2"),
          off("(Snapshot) IPCamera #3"), off("(Snapshot) IPCamera #4"), off("(Snapshot) IPCamera #5"),
          off("(Snapshot) IPCamera #6"), off("(Snapshot) IPCamera #7"), off("(Snapshot) IPCamera #8"),
          off("(ADEMCO) CID PARAMETERS #1"), off("(ADEMCO) CID PARAMETERS #2"),
          R("(ADEMCO) Event", "Event #1", 0, "CCCCCCCC;q; ", RO, PICK)}},
        {TField::OUTPUT3_,
         {R("Name", "Output #3", 32), R("Polarity", "NORMAL", 0, "CCCCCCCC;q; ", RO, PICK), on("Activable"),
          R("Pulse (Sec.)", "0", 0, "9999;q; "), off("Push/Notification (On State Change)")}},
        {TField::IPCAMERA8_,
         {R("Name", "IPCamera #8", 32), R("Model", "OFF", 32, "", RO, PICK), R("Url", "", 64), R("IP Address", "", 17),
          R("Port", "", 0, "99999;q; "), R("User", "", 32), R("Password", "", 32), R("Auth", "DIGEST", 0, "CCCCCC;q; "),
          R("Snapshot", "3", 0, "99;q; ", RO), off("Push/Notification")}},
        {TField::ADEMCO1_,
         {R("Name", "CID PARAMETERS #1", 32), R("IP Address", "192.168.2.100", 16), R("Port", "0", 0, "!99999;q; "),
          R("TCP/UDP", "UDP", 0, "CCC;q; ", RO, PICK), R("DC-09-SIA/DC-09-CID", "DC9_CID", 0, "CCCCCCC;q; ", RO, PICK),
          R("ID Account", "996931", 6)}},
        {TField::ADEMCO2_,
         {R("Name", "CID PARAMETERS #2", 32), R("IP Address", "192.168.2.100", 16), R("Port", "0", 0, "!99999;q; "),
          R("TCP/UDP", "TCP", 0, "CCC;q; ", RO, PICK), R("DC-09-SIA/DC-09-CID", "DC9_SIA", 0, "CCCCCCC;q; ", RO, PICK),
          R("ID Account", "996931", 6)}},
        {TField::ADEMCO_EVENTS_,
         {R("Event #1", kEmptyLine, 56, kEventMask, false, PICK),
          R("Event #2", kEmptyLine, 56, kEventMask, false, PICK),
          R("Event #3", kEmptyLine, 56, kEventMask, false, PICK),
          R("Event #4", kEmptyLine, 56, kEventMask, false, PICK),
          R("Event #5", kEmptyLine, 56, kEventMask, false, PICK)}},
    };
    // One Catalogue builds every page in turn, so each page's expected rows must not depend on the
    // pages built before it.
    Catalogue cat;
    for (const auto& p : pages) {
        const auto rows = cat.buildPage(p.field, *cfg);
        ASSERT_EQ(rows.size(), p.rows.size()) << fieldTag(p.field);
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i], p.rows[i]) << fieldTag(p.field) << " row " << i;
    }
    // USERS_ and END_FIELD_ produce no rows.
    EXPECT_TRUE(cat.buildPage(TField::USERS_, *cfg).empty());
    EXPECT_TRUE(cat.buildPage(TField::END_FIELD_, *cfg).empty());
}

TEST(Catalogue, UnusualValues) {
    auto cfg = factory();
    // 5 is binary 101, so cameras 1 and 3 show ON and the rest OFF. CID_int 2 sets only the second
    // bit, so CID #2 is ON and #1 is OFF. Event 7 has no entry, so its number is shown.
    cfg->Inputs[0].Snapshot_cam_int = 5;
    cfg->Inputs[0].CID_int = 2;
    cfg->Inputs[0].AdemcoEv_int = 7;
    cfg->IPCam[2].Name.assignKeep("Front door");
    cfg->IPCam[0].Auth_int = 3;
    cfg->Config.Tamper_int = 2;
    cfg->Outputs[0].Polarity_Int = 1;
    cfg->Outputs[0].pulse_Int = 65535;
    cfg->AdemcoParameter[0].Port_Int = 4464;
    cfg->Users[0].Name.assignKeep(std::string(33, 'N'));
    cfg->AdemcoEvent.Events[1].Stringa.assignRawKeep(ademcoEvents()[33]);

    Catalogue cat;
    auto input = cat.buildPage(TField::INPUT1_, *cfg);
    const char* snapshotBits[8] = {"ON", "OFF", "ON", "OFF", "OFF", "OFF", "OFF", "OFF"};
    // Rows 4 to 11 of an input page are the eight snapshot switches, camera k+1 at row 4+k.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(input[4 + k].value, snapshotBits[k]) << "camera " << k + 1;
    // Renaming camera 3 changes that row's label, not just its value.
    EXPECT_EQ(input[6].key, "(Snapshot) Front door");
    EXPECT_EQ(input[12].value, "OFF");
    EXPECT_EQ(input[13].value, "ON");
    EXPECT_EQ(input[14].value, "7") << "a byte with no entry shows its number";

    // Auth 3 is past the three-entry NONE to DIGEST list, so it is shown as its number, as is
    // tamper 2.
    EXPECT_EQ(cat.buildPage(TField::IPCAMERA1_, *cfg)[7].value, "3");
    EXPECT_EQ(cat.buildPage(TField::CONFIGURATION_, *cfg)[2].value, "2");
    EXPECT_EQ(cat.buildPage(TField::OUTPUT1_, *cfg)[1].value, "REVERSED");
    EXPECT_EQ(cat.buildPage(TField::OUTPUT1_, *cfg)[3].value, "65535");
    EXPECT_EQ(cat.buildPage(TField::ADEMCO1_, *cfg)[2].value, "4464");
    // The name is one character over the row's max length of 32 and is still shown whole.
    EXPECT_EQ(cat.buildPage(TField::USER1_, *cfg)[0].value, std::string(33, 'N')) << "33 characters shown whole";
    EXPECT_EQ(cat.buildPage(TField::ADEMCO_EVENTS_, *cfg)[1].value, ademcoEvents()[33]);

    struct Zone {
        std::uint8_t byte;
        const char* shown;
    };
    // 245 and 12 give the first and last entries of the 24-zone pick list, 0 gives Greenwich, and
    // 100 matches none and shows empty.
    for (const Zone z : {Zone{0, "GMT Greenwich Mean (UTC+0)"}, Zone{245, "MIT Midway Islands (UTC-11:00)"},
                         Zone{12, "NST New Zealand (UTC+12:00)"}, Zone{100, ""}}) {
        cfg->Sys.TimeZone_int = z.byte;
        EXPECT_EQ(cat.buildPage(TField::SYSTEM_, *cfg)[7].value, z.shown) << int{z.byte};
    }
}

// Before any build the labels are the built-in spellings. Building a user page rewrites only the
// user labels from that configuration's input names, and only an input page rewrites the input
// labels. findRow matches current labels only, so the old default spelling and a label from
// another page both give nullptr.
TEST(Catalogue, LabelsFollowTheConfigurationLastBuilt) {
    auto a = factory();
    auto b = factory();
    b->Inputs[0].Name.assignKeep("Door");
    b->AdemcoParameter[1].Name.assignKeep("Station");
    Catalogue cat;
    auto user = [&](std::size_t i) { return cat.labels(PageKind::User)[i]; };
    auto input = [&](std::size_t i) { return cat.labels(PageKind::Input)[i]; };
    EXPECT_EQ(user(2), "INPUT #1 (Show/Hide)");
    EXPECT_EQ(input(13), "(ADEMCO) CID #2");
    cat.buildPage(TField::USER1_, *a);
    EXPECT_EQ(user(2), "(Show/Hide) Input #1");
    cat.buildPage(TField::USER3_, *b);
    EXPECT_EQ(user(2), "(Show/Hide) Door");
    EXPECT_EQ(user(1), "Code") << "fixed labels stay";
    EXPECT_EQ(input(13), "(ADEMCO) CID #2") << "only the input page rewrites the input labels";
    cat.buildPage(TField::INPUT2_, *b);
    EXPECT_EQ(input(13), "(ADEMCO) Station");
    EXPECT_EQ(input(14), "(ADEMCO) Event");
    // A label no row carries selects nothing, however it was once spelt.
    EXPECT_EQ(cat.findRow(PageKind::User, "(ADEMCO) Event"), nullptr);
    EXPECT_EQ(cat.findRow(PageKind::User, "INPUT #1 (Show/Hide)"), nullptr);
}

// Every event entry is 56 characters, the width of an event row. The pinned entries fix their
// exact spacing, a tab and a missing restore code included. The other tables are checked at their
// ends and at a few fixed positions.
TEST(Catalogue, Tables) {
    const auto& ev = ademcoEvents();
    for (std::size_t i = 0; i < ev.size(); ++i) EXPECT_EQ(ev[i].size(), 56u) << "entry " << i;
    EXPECT_EQ(ev[1], "MEDICAL                 100      ri00  RR00  ri00  RR00 ");
    EXPECT_EQ(ev[32], "INPUT                   130      ri00  BA00  ri00  BR00 ");
    EXPECT_EQ(ev[33], "Intrusion\t                       BA          BR         ");
    EXPECT_EQ(ev[35], "Motion" + std::string(27, ' ') + "JP" + std::string(21, ' ')) << "no restore code";
    EXPECT_EQ(ev[49], "Disarmed                         OA          OQ         ");

    EXPECT_EQ(IPCAMERA_MODEL.front().name, "OFF");
    EXPECT_EQ(IPCAMERA_MODEL[9].url, "/snap.jpg\"");
    EXPECT_EQ(IPCAMERA_MODEL.back().name, "");
    EXPECT_EQ(ListViewNameUtc[7].name, "PRT Puerto Rico and US Virgin Islands\t(UTC-4:00)");
    std::size_t longest = 0;
    for (const auto& z : ListViewNameUtc) longest = std::max(longest, z.name.size());
    EXPECT_EQ(longest, 48u);
    EXPECT_EQ(displayName(TField::INPUT_ARM_), "INPUTS #ARM");
    EXPECT_EQ(displayName(TField::IPCAMERAS_), "IPCAMERA");
    EXPECT_EQ(displayName(TField::EVENTS_), "") << "no section, no group";
    EXPECT_EQ(GET_FIELD.front(), TField::CONFIGURATION_);
    EXPECT_EQ(GET_FIELD[26], TField::ADEMCO_EVENTS_);
    EXPECT_EQ(GET_FIELD.back(), TField::END_FIELD_);
}

// A user page and an input page are built first, so their labels carry the factory names that
// several keys below are spelt with.
TEST(Catalogue, PickLists) {
    auto cfg = factory();
    Catalogue cat;
    cat.buildPage(TField::USER1_, *cfg);
    cat.buildPage(TField::INPUT1_, *cfg);
    struct Case {
        TField field;
        const char* key;
        std::size_t size;
        std::string first, last;
    };
    // A key matches only as a row's exact current label: the old "(SNAPSHOT) cam #1" spelling and
    // " Legal/Time" with a leading blank both give no list.
    const Case cases[] = {
        {TField::CONFIGURATION_, "System Tamper", 2, "OFF", "ON"},
        {TField::SYSTEM_, "Legal/Time", 2, "OFF", "ON"},
        {TField::SYSTEM_, "Time Zone", 24, "MIT Midway Islands (UTC-11:00)", "NST New Zealand (UTC+12:00)"},
        {TField::NETWORK_, "DHCP", 2, "STATIC", "DHCP"},
        {TField::USER4_, "(Show/Hide) Output #4", 2, "OFF", "ON"},
        {TField::INPUT3_, "Polarity", 2, "NC", "NO"},
        {TField::INPUT3_, "(Snapshot) IPCamera #8", 2, "OFF", "ON"},
        {TField::INPUT3_, "(ADEMCO) CID PARAMETERS #1", 2, "OFF", "ON"},
        {TField::INPUT3_, "(ADEMCO) Event", 5, "Event #1", "Event #5"},
        {TField::OUTPUT1_, "Polarity", 2, "NORMAL", "REVERSED"},
        {TField::OUTPUT1_, "Push/Notification (On State Change)", 2, "OFF", "ON"},
        {TField::IPCAMERA2_, "Model", 33, "OFF", ""},
        {TField::IPCAMERA2_, "Auth", 3, "NONE", "DIGEST"},
        {TField::IPCAMERA2_, "Snapshot", 16, "1", "16"},
        {TField::ADEMCO2_, "TCP/UDP", 2, "TCP", "UDP"},
        {TField::ADEMCO2_, "DC-09-SIA/DC-09-CID", 2, "DC9_SIA", "DC9_CID"},
        {TField::ADEMCO_EVENTS_, "Event #4", 50, ademcoEvents()[0], ademcoEvents()[49]},
        // Rows and sections without a list.
        {TField::BOARD_, "Name", 0, "", ""},
        {TField::OUTPUT1_, "Pulse (Sec.)", 0, "", ""},
        {TField::IPCAMERA2_, "Url", 0, "", ""},
        {TField::INPUT3_, "(SNAPSHOT) cam #1", 0, "", ""},
        {TField::SYSTEM_, " Legal/Time", 0, "", ""},  // keys are matched untrimmed
        {TField::END_FIELD_, "Name", 0, "", ""},
    };
    // An empty list is checked only by its size, since it has no first or last entry.
    for (const auto& c : cases) {
        const auto list = cat.pickList(c.field, c.key);
        ASSERT_EQ(list.size(), c.size) << fieldTag(c.field) << " " << c.key;
        if (c.size) {
            EXPECT_EQ(list.front(), c.first) << c.key;
            EXPECT_EQ(list.back(), c.last) << c.key;
        }
    }
}

}  // namespace
