/*
 * Tests how an edited cell is committed into a configuration record. The fixture attaches a fresh
 * configuration to a ConfigTree, then selects a section's node into the TVlist the way the tree
 * does, and builds that section's Catalogue page. Only then does it call commitCell, or
 * commitValue for the path without a grid cell. The select step must come first, because
 * commitCell and commitValue read the field, the section and the page from vlist_ and cat_. The
 * checks cover integer wrap and sign, bit fields, pick lists and flags, text trimming and
 * capacity, camera model paths, diagnostic dumps and checkStrictValue's accept and refuse rules.
 */
#include "configdb/commit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string_view>

#include "configdb/configtree.h"
#include "configdb/sections.h"

using namespace dalv::configdb;

namespace {

// One configuration attached to a tree, with a section selected as the tree
// selects it, committed the way the grid commits a left cell.
class Commit : public ::testing::Test {
protected:
    // Attaches a new configuration to tree_ and keeps its top node; called again inside a test, it
    // adds another configuration to the same tree and moves top_ to it.
    void SetUp() override { top_ = tree_.addConfiguration(newConfiguration(), vlist_); }

    // The record behind the top node's section; what a test writes here is what the next commit
    // reads and changes.
    TDataRec& cfg() { return *top_->section.config; }

    // Puts vlist_ in the state a tree selection leaves it in for field f, then rebuilds cat_'s
    // page for f from the current record, so the rows match what the record holds right now.
    void select(TField f) {
        // The lookup stays inside top_'s configuration, so older configurations added by repeated
        // SetUp calls are never reached.
        TreeNode* n = nodeOfField(tree_, top_, f);
        // ASSERT_NE in a void helper returns from select only, leaving vlist_ unchanged, and marks
        // the test failed.
        ASSERT_NE(n, nullptr);
        vlist_.CurrentNode = n;
        vlist_.IdxField = f;
        vlist_.section = n->section;
        vlist_.Obj = TVlistObj::Tree;
        cat_.buildPage(f, cfg());
    }

    // Every commit goes through select, so each call sees a freshly built page; the cell is always
    // column 1, row 1, and diag, when given, receives the diagnostic lines.
    CommitResult commit(TField f, const std::string& key, const std::string& value, std::ostream* diag = nullptr) {
        select(f);
        return commitCell(vlist_, cat_, 1, 1, key, value, diag);
    }

    ConfigTree tree_;
    TVlist vlist_;
    Catalogue cat_;
    TreeNode* top_ = nullptr;
};

// Table-driven rows: each case prepares the record, commits one key and value, and reads the field
// back widened to unsigned for comparison.
TEST_F(Commit, RowRules) {
    struct Case {
        const char* what;
        TField field;
        std::string key, value;
        // Sets the field to a value the commit must change, or must leave, before the commit runs.
        std::function<void(TDataRec&)> before;
        std::function<unsigned(const TDataRec&)> read;
        unsigned expected;
    };
    // Leaves the record as newConfiguration made it.
    auto none = [](TDataRec&) {};
    // Worked values: 70000 mod 65536 = 4464; 257 in 8 bits is 1; -1 in 16 bits is 65535; UTC-11
    // and UTC-4 stored as 8-bit two's complement are 245 and 252. Camera #3 is bit 2, so 0x81 |
    // 0x04 = 0x85 and 0xFF & ~0x04 = 0xFB. "Event #4" stores index 3; an unknown pick keeps the
    // old value; a zone name not in the list stores 0.
    const Case cases[] = {
        {"port modulo 65536", TField::ADEMCO1_, "Port", "70000", none,
         [](const TDataRec& r) { return unsigned{r.AdemcoParameter[0].Port_Int}; }, 4464},
        {"port at its top", TField::ADEMCO2_, "Port", " 65535 ", none,
         [](const TDataRec& r) { return unsigned{r.AdemcoParameter[1].Port_Int}; }, 65535},
        {"negative pulse", TField::OUTPUT2_, "Pulse (Sec.)", "-1", none,
         [](const TDataRec& r) { return unsigned{r.Outputs[1].pulse_Int}; }, 65535},
        {"snapshot count is 8 bits", TField::IPCAMERA1_, "Snapshot", "257", none,
         [](const TDataRec& r) { return unsigned{r.IPCam[0].MaxSnapShot_int}; }, 1},
        {"zone +1", TField::SYSTEM_, "Time Zone", "ECT European Central, Rome (UTC+1:00)", none,
         [](const TDataRec& r) { return unsigned{r.Sys.TimeZone_int}; }, 1},
        {"zone -11", TField::SYSTEM_, "Time Zone", "MIT Midway Islands (UTC-11:00)", none,
         [](const TDataRec& r) { return unsigned{r.Sys.TimeZone_int}; }, 245},
        {"zone with a TAB", TField::SYSTEM_, "Time Zone", "PRT Puerto Rico and US Virgin Islands\t(UTC-4:00)", none,
         [](const TDataRec& r) { return unsigned{r.Sys.TimeZone_int}; }, 252},
        {"no zone name", TField::SYSTEM_, "Time Zone", "Mars", [](TDataRec& r) { r.Sys.TimeZone_int = 5; },
         [](const TDataRec& r) { return unsigned{r.Sys.TimeZone_int}; }, 0},
        {"input polarity NO", TField::INPUT1_, "Polarity", "NO", [](TDataRec& r) { r.Inputs[0].Types_int = 0; },
         [](const TDataRec& r) { return unsigned{r.Inputs[0].Types_int}; }, 1},
        {"input polarity NC", TField::INPUT1_, "Polarity", "NC", none,
         [](const TDataRec& r) { return unsigned{r.Inputs[0].Types_int}; }, 0},
        {"input polarity other", TField::INPUT1_, "Polarity", "no", none,
         [](const TDataRec& r) { return unsigned{r.Inputs[0].Types_int}; }, 0},
        {"output polarity NORMAL", TField::OUTPUT1_, "Polarity", "NORMAL",
         [](TDataRec& r) { r.Outputs[0].Polarity_Int = 1; },
         [](const TDataRec& r) { return unsigned{r.Outputs[0].Polarity_Int}; }, 0},
        {"output polarity other", TField::OUTPUT1_, "Polarity", "normal", none,
         [](const TDataRec& r) { return unsigned{r.Outputs[0].Polarity_Int}; }, 1},
        {"snapshot camera 3 on", TField::INPUT2_, "(Snapshot) IPCamera #3", "ON",
         [](TDataRec& r) { r.Inputs[1].Snapshot_cam_int = 0x81; },
         [](const TDataRec& r) { return unsigned{r.Inputs[1].Snapshot_cam_int}; }, 0x85},
        {"snapshot camera 3 off", TField::INPUT2_, "(Snapshot) IPCamera #3", "OFF",
         [](TDataRec& r) { r.Inputs[1].Snapshot_cam_int = 0xFF; },
         [](const TDataRec& r) { return unsigned{r.Inputs[1].Snapshot_cam_int}; }, 0xFB},
        {"receiver channel 2", TField::INPUT_ARM_, "(ADEMCO) CID PARAMETERS #2", "ON", none,
         [](const TDataRec& r) { return unsigned{r.Inputs[4].CID_int}; }, 2},
        {"alarm event choice", TField::INPUT1_, "(ADEMCO) Event", "Event #4", none,
         [](const TDataRec& r) { return unsigned{r.Inputs[0].AdemcoEv_int}; }, 3},
        {"alarm event unknown keeps", TField::INPUT1_, "(ADEMCO) Event", "Event #9",
         [](TDataRec& r) { r.Inputs[0].AdemcoEv_int = 2; },
         [](const TDataRec& r) { return unsigned{r.Inputs[0].AdemcoEv_int}; }, 2},
        {"auth unknown keeps", TField::IPCAMERA4_, "Auth", "TOKEN", [](TDataRec& r) { r.IPCam[3].Auth_int = 1; },
         [](const TDataRec& r) { return unsigned{r.IPCam[3].Auth_int}; }, 1},
        {"auth NONE", TField::IPCAMERA4_, "Auth", "NONE", none,
         [](const TDataRec& r) { return unsigned{r.IPCam[3].Auth_int}; }, 0},
        {"tamper ON", TField::CONFIGURATION_, "System Tamper", "ON", none,
         [](const TDataRec& r) { return unsigned{r.Config.Tamper_int}; }, 1},
        {"flag other text is OFF", TField::SYSTEM_, "Legal/Time", "On", [](TDataRec& r) { r.Sys.LegalTime_int = 1; },
         [](const TDataRec& r) { return unsigned{r.Sys.LegalTime_int}; }, 0},
        {"DHCP STATIC", TField::NETWORK_, "DHCP", "STATIC", none,
         [](const TDataRec& r) { return unsigned{r.Net.Dhcp_int}; }, 0},
        {"UDP", TField::ADEMCO2_, "TCP/UDP", "UDP", none,
         [](const TDataRec& r) { return unsigned{r.AdemcoParameter[1].Tcp_Udp_Int}; }, 1},
        {"format other text", TField::ADEMCO1_, "DC-09-SIA/DC-09-CID", "CID", none,
         [](const TDataRec& r) { return unsigned{r.AdemcoParameter[0].DC9_SIA_CID_Int}; }, 0},
        {"user enable", TField::USER3_, "(Show/Hide) Output #2", "OFF", none,
         [](const TDataRec& r) { return unsigned{r.Users[2].Enable_Out_2_int}; }, 0},
        {"a key of another page keeps", TField::OUTPUT1_, "Auth", "1", none,
         [](const TDataRec& r) { return unsigned{r.Outputs[0].Push_int}; }, 0},
    };
    // Each case starts from a new configuration, so no case sees another's writes.
    for (const auto& c : cases) {
        // Called by hand because TEST_F runs SetUp only once per test.
        SetUp();
        c.before(cfg());
        // A row that stores is seen to store: the value before differs from
        // the one expected. Rows that keep what was there say so.
        const bool keeps = std::string_view(c.what).ends_with(" keeps");
        // For a storing row, the value before must differ from expected, or a commit that did
        // nothing would pass; for a "keeps" row, the value before must already be the expected
        // one.
        EXPECT_EQ(c.read(cfg()) == c.expected, keeps) << c.what << ": the value before the commit";
        const auto res = commit(c.field, c.key, c.value);
        EXPECT_FALSE(res.refused) << c.what;
        EXPECT_EQ(c.read(cfg()), c.expected) << c.what;
    }
}

TEST_F(Commit, IntegerRefusalWritesNothing) {
    struct Case {
        const char* typed;
        const char* shown;  // the trimmed text in the message
    };
    const Case cases[] = {{"", ""},    {"  ", ""}, {"12a", "12a"}, {"0x10", "0x10"}, {"99999999999", "99999999999"},
                          {" + ", "+"}};
    for (const auto& c : cases) {
        // Reset to 42 before each attempt, so the check below shows that no refused text reached
        // the field.
        cfg().Outputs[0].pulse_Int = 42;
        const auto res = commit(TField::OUTPUT1_, "Pulse (Sec.)", c.typed);
        EXPECT_TRUE(res.refused) << c.typed;
        // The message quotes the trimmed text, so "" and "  " both give '' and " + " gives '+'.
        EXPECT_EQ(res.error, "'" + std::string(c.shown) + "' is not a valid integer value");
        EXPECT_EQ(unsigned{cfg().Outputs[0].pulse_Int}, 42u) << c.typed;
        // A refusal also reports no change.
        EXPECT_FALSE(res.changed);
    }
}

TEST_F(Commit, TextRules) {
    // Text is trimmed, cut to its capacity and cleared behind.
    std::memset(cfg().Net.USER.Data, 'Z', 33);
    // The field is filled with 'Z' across all 33 bytes first, so the check below proves that the
    // bytes after "installer" (indexes 9 to 32) are zeroed, not just left as they were.
    commit(TField::NETWORK_, "USER", "  installer  ");
    EXPECT_EQ(cfg().Net.USER.text(), "installer");
    for (std::size_t i = 9; i < 33; ++i) ASSERT_EQ(cfg().Net.USER.Data[i], 0);

    const std::string longName(40, 'n');
    // Forty characters are cut to the 33 the user name holds, while nodeCaption carries the
    // untruncated text.
    auto res = commit(TField::USER1_, "Name", longName);
    EXPECT_EQ(cfg().Users[0].Name.text(), std::string(33, 'n'));
    EXPECT_EQ(res.nodeCaption, longName) << "the node shows the whole value";

    // Alarm lines keep their blanks.
    const std::string line = ademcoEvents()[3];
    commit(TField::ADEMCO_EVENTS_, "Event #2", line);
    EXPECT_EQ(cfg().AdemcoEvent.Events[1].Stringa.text(), line);
    // The key's blanks are trimmed for matching, but the value's are not: 60 blanks plus "x" are
    // cut to 57 bytes, and only blanks remain.
    commit(TField::ADEMCO_EVENTS_, " Event #3 ", std::string(60, ' ') + "x");
    EXPECT_EQ(cfg().AdemcoEvent.Events[2].Stringa.text(), std::string(57, ' '));

    // The network page has no Name row; nothing renames its node.
    const TDataRec beforeName = cfg();
    res = commit(TField::NETWORK_, "Name", "x");
    EXPECT_FALSE(res.nodeCaption);
    EXPECT_FALSE(res.changed);
    EXPECT_EQ(std::memcmp(&beforeName, &cfg(), sizeof beforeName), 0);

    // DBVer. is shown, never stored.
    res = commit(TField::BOARD_, "DBVer.", "2.00");
    // "1.00" is the value the new configuration already held, so the commit of "2.00" wrote
    // nothing.
    EXPECT_EQ(cfg().DBVersion.text(), "1.00");
    // The board Name is trimmed, stored, and echoed as the node caption, and the result is marked
    // as a change.
    res = commit(TField::BOARD_, "Name", " Garage ");
    EXPECT_EQ(cfg().Name.text(), "Garage");
    EXPECT_EQ(res.nodeCaption, "Garage");
    EXPECT_TRUE(res.changed);

    // Code page: a euro sign is one byte; a character it lacks becomes "?".
    commit(TField::IPCAMERA1_, "Password", "\xE2\x82\xAC\xE6\x97\xA5");
    // Compared through bytes() so the raw stored code-page bytes are checked, not a converted
    // text.
    EXPECT_EQ(std::string(cfg().IPCam[0].Password.bytes()), "\x80?");
}

TEST_F(Commit, CameraModelSetsTheUrl) {
    // A known model stores its name and fills Url from the model's path, and urlRow hands the grid
    // that same text for its Url row.
    auto res = commit(TField::IPCAMERA2_, "Model", "Axis");
    EXPECT_EQ(cfg().IPCam[1].Model.text(), "Axis");
    EXPECT_EQ(cfg().IPCam[1].Url.text(), "/axis-cgi/jpg/image.cgi?resolution=320x240&compression=25");
    EXPECT_EQ(res.urlRow, cfg().IPCam[1].Url.text()) << "the grid's Url row follows at once";

    // "OFF" clears the path; urlRow is set but empty, so the grid also clears its row.
    res = commit(TField::IPCAMERA2_, "Model", "OFF");
    EXPECT_EQ(cfg().IPCam[1].Url.text(), "");
    EXPECT_EQ(res.urlRow, "");

    commit(TField::IPCAMERA2_, "Model", "Axis");
    // Axis is set first, so the empty model is seen to clear a path that was there.
    res = commit(TField::IPCAMERA2_, "Model", "");
    EXPECT_EQ(cfg().IPCam[1].Model.text(), "");
    EXPECT_EQ(cfg().IPCam[1].Url.text(), "") << "the empty model empties the path";

    // A path written by hand, to show that an unknown model keeps it and sets no urlRow.
    cfg().IPCam[1].Url.assignClear("/kept");
    res = commit(TField::IPCAMERA2_, "Model", "Unknown brand");
    EXPECT_EQ(cfg().IPCam[1].Model.text(), "Unknown brand");
    EXPECT_EQ(cfg().IPCam[1].Url.text(), "/kept");
    EXPECT_FALSE(res.urlRow);

    // Raised by the tree rather than the grid: the record changes, no row.
    select(TField::IPCAMERA2_);
    vlist_.KeyName = "Model";
    vlist_.Value = "Sony";
    res = commitValue(vlist_, cat_, nullptr);
    EXPECT_EQ(cfg().IPCam[1].Url.text(), "/oneshotimage.jpg");
    EXPECT_FALSE(res.urlRow);
}

// Cameras at indexes 1 and 4 share the name "Gate"; the snapshot key sets only bit 1 (0x02), the
// bit of the first match.
TEST_F(Commit, DuplicateCameraNamesActOnTheFirst) {
    cfg().IPCam[1].Name.assignKeep("Gate");
    cfg().IPCam[4].Name.assignKeep("Gate");
    commit(TField::INPUT1_, "(Snapshot) Gate", "ON");
    EXPECT_EQ(cfg().Inputs[0].Snapshot_cam_int, 0x02);
}

TEST_F(Commit, DiagnosticLines) {
    std::ostringstream out;
    // Key and value are printed trimmed; the header names both of them "KeyName".
    commit(TField::OUTPUT1_, " Pulse (Sec.) ", " 7 ", &out);
    EXPECT_EQ(out.str(),
              "-------------------------------------------------------\n"
              "KeyName : Pulse (Sec.)  KeyName : 7\n"
              "ACol : 1  ARow : 1\n");

    // A name with a trailing blank gives a key the trimmed key never equals:
    // nothing is stored and the dump is written instead.
    cfg().Inputs[0].Name.assignKeep("Hall ");
    out.str("");
    commit(TField::USER1_, "(Show/Hide) Hall ", "OFF", &out);
    EXPECT_EQ(cfg().Users[0].Enable_In_1_int, 1);
    EXPECT_EQ(out.str(),
              "-------------------------------------------------------\n"
              "KeyName : (Show/Hide) Hall  KeyName : OFF\n"
              "ACol : 1  ARow : 1\n"
              "--------------------  USERS   ------------------------\n"
              "KeyName : (Show/Hide) Hall  KeyName : OFF\n"
              "UsersRec[2] Enable_In_1 : 1 = 1\n"
              "UsersRec[3] Enable_In_2 : 1 = 1\n"
              "UsersRec[4] Enable_In_3 : 1 = 1\n"
              "UsersRec[5] Enable_In_4 : 1 = 1\n"
              "UsersRec[6] Enable_In_arm : 1 = 1\n"
              "UsersRec[7]  Enable_Out_1_int : 1 = 1\n"
              "UsersRec[8] Enable_Out_2_int : 1 = 1\n"
              "UsersRec[9] Enable_Out_3_int : 1 = 1\n"
              "UsersRec[10] Enable_Out_4_int : 1 = 1\n"
              "-------------------------------------------------------\n");

    out.str("");
    cfg().Outputs[3].pulse_Int = 300;
    // With commitValue there is no cell, so the dump starts at the section banner without the
    // separator and ACol lines; it shows the pulse of 300 set just above.
    select(TField::OUTPUT4_);
    // Page key with no matching row: dumped, not stored.
    vlist_.KeyName = "(ADEMCO) Event";  // an entry of the label table with no row
    vlist_.Value = "x";
    commitValue(vlist_, cat_, &out);
    EXPECT_EQ(out.str(),
              "--------------------  OUTPUTS  ------------------------\n"
              "KeyName : (ADEMCO) Event  KeyName : x\n"
              "ItemOutput[1] Polarity_Int : 0\n"
              "ItemOutput[2] pulse_Int : 300\n"
              "-------------------------------------------------------\n");

    out.str("");
    select(TField::INPUT1_);
    vlist_.KeyName = "nothing";
    // An unknown key on an input page also dumps its section.
    commitValue(vlist_, cat_, &out);
    EXPECT_NE(out.str().find("ItemInput[2] Excludable_int : 1\n"), std::string::npos);

    // Other pages ignore unknown keys silently.
    out.str("");
    // vlist_.KeyName is still "nothing", because select does not reset it; on a camera page the
    // unknown key writes no output and changes no byte.
    select(TField::IPCAMERA1_);
    const TDataRec beforeUnknown = cfg();
    commitValue(vlist_, cat_, &out);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(std::memcmp(&beforeUnknown, &cfg(), sizeof beforeUnknown), 0);
}

TEST_F(Commit, NoSectionShownChangesNothing) {
    const TDataRec before = cfg();
    // END_FIELD_ marks no section as shown, even though section points at a real record; a Name
    // commit must then rename nothing and write nothing.
    vlist_.IdxField = TField::END_FIELD_;
    vlist_.section = {&cfg(), TField::CONFIGURATION_};
    vlist_.KeyName = "Name";
    vlist_.Value = "x";
    EXPECT_FALSE(commitValue(vlist_, cat_, nullptr).nodeCaption);
    EXPECT_EQ(std::memcmp(&before, &cfg(), sizeof before), 0);
}

// A script's value is checked before the commit, which would store a
// fallback for it: the text to commit, or the refusal.
TEST_F(Commit, StrictValues) {
    // checkStrictValue either returns the text that would be committed or an error; an empty
    // committed field marks a case that must be refused.
    struct Case {
        TField field;
        std::string key, value;
        std::string committed;  // empty: refused
        std::string errorHas;
    };
    const std::string zoneList = "'MIT Midway Islands (UTC-11:00)', 'HST Hawaii (UTC-10:00)'";
    const Case cases[] = {
        // Pick lists: an entry in any case gives the entry's own spelling.
        {TField::OUTPUT2_, "Polarity", "normal", "NORMAL", ""},
        {TField::OUTPUT2_, "Polarity", "NORMALLY", "", "'NORMALLY' is not in the list: 'NORMAL', 'REVERSED'"},
        {TField::SYSTEM_, "Time Zone", "ect european central, rome (utc+1:00)", "ECT European Central, Rome (UTC+1:00)",
         ""},
        {TField::SYSTEM_, "Time Zone", "ECT", "", "'ECT' is not in the list: " + zoneList},
        // An entry holding a TAB, typed with it or as show prints it.
        {TField::SYSTEM_, "Time Zone", "PRT Puerto Rico and US Virgin Islands\t(UTC-4:00)",
         "PRT Puerto Rico and US Virgin Islands\t(UTC-4:00)", ""},
        {TField::SYSTEM_, "Time Zone", "PRT Puerto Rico and US Virgin Islands\\t(UTC-4:00)",
         "PRT Puerto Rico and US Virgin Islands\t(UTC-4:00)", ""},
        {TField::IPCAMERA1_, "Model", "axis", "Axis", ""},
        {TField::IPCAMERA1_, "Model", "Acme", "", "not in the list: 'OFF', 'Avigilon'"},
        {TField::IPCAMERA1_, "Snapshot", "17", "", "'17' is not in the list: '1', '2'"},
        {TField::IPCAMERA1_, "Auth", "Basic", "BASIC", ""},
        {TField::INPUT1_, "(Snapshot) IPCamera #1", "yes", "", "'yes' is not in the list: 'OFF', 'ON'"},
        {TField::NETWORK_, "DHCP", "dhcp", "DHCP", ""},
        // Read-only rows.
        {TField::BOARD_, "DBVer.", "9.9", "", "the row cannot be edited"},
        {TField::NETWORK_, "UID", "00FF", "", "the row cannot be edited"},
        // Free text: its length, its code page, no control characters.
        {TField::BOARD_, "Name", std::string(32, 'n'), std::string(32, 'n'), ""},
        {TField::BOARD_, "Name", std::string(33, 'n'), "", "is longer than the 32 characters the row takes"},
        {TField::USER1_, "Code", "1234567", "", "is longer than the 6 characters the row takes"},
        {TField::BOARD_, "Name", "Caf\u00e9 \u20ac", "Caf\u00e9 \u20ac", ""},
        {TField::BOARD_, "Name", "\u0141\u00f3d\u017a", "",
         "holds a character the board cannot store (Windows-1252 only)"},
        {TField::BOARD_, "Name", "a\tb", "", "'a\\tb' holds a control character"},
        {TField::BOARD_, "Name", "red\x1b[31m", "", "'red\\x1b[31m' holds a control character"},
        {TField::BOARD_, "Name", "c1 \u009b", "", "holds a control character"},
        {TField::BOARD_, "Name", "trimmed away\n", "", "'trimmed away\\n' holds a control character"},
        // A refused password is named, not repeated.
        {TField::NETWORK_, "PASSWORD", std::string(33, 'p'), "", "the password is longer than the 32 characters"},
        {TField::NETWORK_, "PASSWORD", "p\tq", "", "the password holds a control character"},
        {TField::IPCAMERA2_, "Password", "\u0141\u00f3d\u017a", "", "the password holds a character the board"},
        // Alarm event lines: an entry, or free text that keeps its blanks.
        {TField::ADEMCO_EVENTS_, "Event #1", "  my own line  ", "  my own line  ", ""},
        {TField::ADEMCO_EVENTS_, "Event #1", std::string(57, 'e'), "", "longer than the 56 characters"},
        // Integers are the commit's own business.
        {TField::OUTPUT1_, "Pulse (Sec.)", "abc", "abc", ""},
    };
    for (const Case& c : cases) {
        // Names the field, key and value in any failure inside this iteration.
        SCOPED_TRACE(std::string(fieldTag(c.field)) + " \"" + c.key + "\" = \"" + c.value + "\"");
        // The check reads the selected page from cat_, so the page is built first.
        select(c.field);
        const StrictValue got = checkStrictValue(cat_, c.field, c.key, c.value);
        if (c.committed.empty()) {
            // Refusal means the optional text is empty.
            EXPECT_FALSE(got.text);
            // Only a part of the message is required, so long list texts need not be spelled out
            // in full.
            EXPECT_NE(got.error.find(c.errorHas), std::string::npos) << got.error;
        } else {
            ASSERT_TRUE(got.text) << got.error;
            EXPECT_EQ(*got.text, c.committed);
        }
    }
}

}  // namespace
