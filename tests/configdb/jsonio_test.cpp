#include "configdb/jsonio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <span>

#include "configdb/base64.h"
#include "configdb/catalogue.h"
#include "configdb/commit.h"
#include "configdb/configtree.h"
#include "configdb/defaults.h"
#include "configdb/sections.h"

using namespace dalv::configdb;

namespace {

std::string hexAround(const TDataRec& x, const TDataRec& y) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&x);
    const auto* q = reinterpret_cast<const std::uint8_t*>(&y);
    for (std::size_t i = 0; i < sizeof(TDataRec); ++i)
        if (p[i] != q[i])
            return "first difference at offset " + std::to_string(i) + ": expected " + std::to_string(p[i]) + ", got " +
                   std::to_string(q[i]);
    return "equal";
}

bool same(const TDataRec& x, const TDataRec& y) { return std::memcmp(&x, &y, sizeof(TDataRec)) == 0; }

// What importConfiguration gives: the configuration, or why it refused.
struct Imported {
    std::unique_ptr<TDataRec> rec;
    std::string error;
};

Imported tryImport(std::string_view json) {
    try {
        return {importConfiguration(json), {}};
    } catch (const ConfigurationRefused& e) {
        return {nullptr, e.what()};
    }
}

// A factory configuration with its Field bytes stamped, as every saved file has.
TDataRec factory() {
    auto rec = newConfiguration();
    stampFields(*rec);
    return *rec;
}

std::string raw(const TDataRec& rec) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(&rec), sizeof rec));
}

// A document with only the given sections text; every other row keeps what
// "raw" holds.
std::string document(const TDataRec& rec, const std::string& sections, const std::string& version = "1") {
    return R"J({"format": "dalv54-configuration", "version": )J" + version + R"J(, "sections": {)J" + sections +
           R"J(}, "raw": ")J" + raw(rec) + "\"}";
}

// The row committed as the editor commits it: attached to a tree, the node
// selected, its page built.
TDataRec committedInEditor(const TDataRec& base, TField field, const std::string& key, const std::string& value) {
    ConfigTree tree;
    TVlist vlist;
    TreeNode* top = tree.addConfiguration(std::make_unique<TDataRec>(base), vlist);
    auto* cfg = top->section.config;
    TreeNode* node = nodeOfField(tree, top, field);
    vlist.CurrentNode = node;
    vlist.IdxField = field;
    vlist.section = node->section;
    vlist.Obj = TVlistObj::Tree;
    Catalogue cat;
    cat.buildPage(field, *cfg);
    const CommitResult res = commitCell(vlist, cat, 1, 1, key, value, nullptr);
    EXPECT_FALSE(res.refused) << res.error;
    return *cfg;
}

// Random bytes everywhere but the Field bytes and the layout version: text
// lengths beyond the capacity, bytes behind the lengths, choices that name no
// entry, time zones that match no zone, undefined code-page bytes, controls.
TEST(JsonIo, RoundTripOfRandomRecordsIsByteForByte) {
    std::mt19937 gen(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    const TDataRec base = factory();
    for (int iter = 0; iter < 300; ++iter) {
        TDataRec rec;
        auto* p = reinterpret_cast<std::uint8_t*>(&rec);
        for (std::size_t i = 0; i < sizeof rec; ++i) p[i] = static_cast<std::uint8_t>(byte(gen));
        stampFields(rec);
        rec.DBVersion.Len = base.DBVersion.Len;
        std::memcpy(rec.DBVersion.Data, base.DBVersion.Data, base.DBVersion.Len);

        const std::string json = exportConfiguration(rec);
        const Imported back = tryImport(json);
        ASSERT_TRUE(back.rec) << "iteration " << iter << ": " << back.error;
        ASSERT_TRUE(same(rec, *back.rec)) << "iteration " << iter << ": " << hexAround(rec, *back.rec);
        // The text shows the rows: exporting the result gives the same text.
        ASSERT_EQ(exportConfiguration(*back.rec), json) << "iteration " << iter;
    }
}

// The rows carry the configuration, not only "raw": the sections of an
// export, imported over another configuration, give back every row of the
// original. An export that dropped or mislabelled a row fails here.
TEST(JsonIo, SectionsImportedOverAnotherBaseGiveBackEveryRow) {
    TDataRec orig = factory();
    // Inputs, outputs, cameras and receivers keep the base's names: they label
    // rows of other pages, which the import looks up on the base's pages.
    const auto labelsOtherPages = [](TField f) {
        return (f >= TField::INPUT1_ && f <= TField::INPUT_ARM_) || (f >= TField::OUTPUT1_ && f <= TField::OUTPUT4_) ||
               (f >= TField::IPCAMERA1_ && f <= TField::IPCAMERA8_) || f == TField::ADEMCO1_ || f == TField::ADEMCO2_;
    };
    for (const auto& s : kSections) {
        if (s.field == TField::BOARD_ || s.caption != CaptionRule::RecordName || labelsOtherPages(s.field)) continue;
        reinterpret_cast<FixedString<33>*>(sectionPtr(orig, s.field) + 1)->assignClear("Shop " + std::string(s.tag));
    }
    orig.Name.assignClear("Shop board");
    orig.Config.Tamper_int = 1;
    orig.Sys.TimeZone_int = 1;
    orig.Sys.LegalTime_int = 1;
    orig.Net.Dhcp_int = 0;
    orig.Net.IpAdd.assignClear("10.1.2.3");
    orig.Users[0].Code.assignClear("123456");
    orig.Users[0].Enable_Out_4_int = 0;
    orig.Inputs[1].Types_int = 0;
    orig.Inputs[1].Snapshot_cam_int = 0x04;
    orig.Outputs[1].pulse_Int = 30;
    orig.Outputs[2].Polarity_Int = 1;
    orig.IPCam[1].Auth_int = 1;
    orig.IPCam[1].MaxSnapShot_int = 7;
    orig.AdemcoParameter[0].Port_Int = 4464;
    orig.AdemcoParameter[1].Tcp_Udp_Int = 1;
    orig.AdemcoEvent.Events[1].Stringa.assignClear(ademcoEvents()[3]);

    const std::string json = exportConfiguration(orig);
    const std::string open = "\"sections\": {", close = "},\n  \"raw\"";
    const std::size_t from = json.find(open), to = json.rfind(close);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string sections = json.substr(from + open.size(), to - from - open.size());

    const TDataRec base = factory();
    const Imported res = tryImport(document(base, sections));
    ASSERT_TRUE(res.rec) << res.error;
    Catalogue cat;
    int differing = 0;  // rows where the base shows something else
    for (TField f : GET_FIELD) {
        if (f == TField::END_FIELD_) continue;
        const std::vector<GridRow> want = cat.buildPage(f, orig);
        const std::vector<GridRow> got = cat.buildPage(f, *res.rec);
        const std::vector<GridRow> other = cat.buildPage(f, base);
        ASSERT_EQ(got.size(), want.size()) << fieldTag(f);
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].key, want[i].key) << fieldTag(f) << " row " << i;
            EXPECT_EQ(got[i].value, want[i].value) << fieldTag(f) << " \"" << want[i].key << "\"";
            if (i < other.size() && other[i].value != want[i].value) ++differing;
        }
    }
    EXPECT_GE(differing, 20) << "the base shows the original's values: the import proves nothing";
}

TEST(JsonIo, ExportShowsTheEditorRowsInOrder) {
    const std::string json = exportConfiguration(factory());
    const char* const inOrder[] = {
        "\"format\": \"dalv54-configuration\"",
        "\"version\": 1",
        "\"BOARD_\": {\n      \"Name\": \"BOARD ",
        "\"OUTPUT2_\": {\n      \"Name\": \"Output #2\",\n      \"Polarity\": \"NORMAL\",\n      \"Activable\": "
        "\"ON\",\n      \"Pulse (Sec.)\": \"0\",",
        "\"ADEMCO_EVENTS_\": {",
        "\"raw\": \""};
    std::size_t at = 0;
    for (const char* text : inOrder) {
        const std::size_t found = json.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text;
        at = found;
    }
}

// An edited row is stored by the commit the editor uses, and only that row
// changes: the import equals the editor's commit on the same configuration.
TEST(JsonIo, EditedRowsTakeTheCommitRules) {
    struct Case {
        TField field;
        std::string key, value;
    };
    const Case cases[] = {
        {TField::OUTPUT1_, "Pulse (Sec.)", "70000"},
        {TField::ADEMCO2_, "Port", "-1"},
        {TField::SYSTEM_, "Time Zone", "ECT European Central, Rome (UTC+1:00)"},
        {TField::OUTPUT3_, "Polarity", "REVERSED"},
        {TField::INPUT2_, "(Snapshot) IPCamera #3", "ON"},
        {TField::USER1_, "(Show/Hide) Output #4", "OFF"},
        {TField::IPCAMERA2_, "Model", "Axis"},
        {TField::IPCAMERA4_, "Name", "  Porch  "},
        {TField::ADEMCO_EVENTS_, "Event #2", "  FIRE  "},
        {TField::NETWORK_, "DHCP", "STATIC"},
    };
    TDataRec base = factory();
    base.Sys.TimeZone_int = 7;
    base.Outputs[2].Polarity_Int = 0;
    for (const Case& c : cases) {
        const std::string what = std::string(fieldTag(c.field)) + " \"" + c.key + "\" = \"" + c.value + "\"";
        const Imported res = tryImport(
            document(base, "\"" + std::string(fieldTag(c.field)) + "\": {\"" + c.key + "\": \"" + c.value + "\"}"));
        ASSERT_TRUE(res.rec) << what << ": " << res.error;
        const TDataRec expected = committedInEditor(base, c.field, c.key, c.value);
        EXPECT_TRUE(same(expected, *res.rec)) << what << ": " << hexAround(expected, *res.rec);
        EXPECT_FALSE(same(base, *res.rec)) << what << ": nothing changed";
    }
    // The rule itself, spelled out once: a pulse is stored modulo 65536.
    const Imported pulse = tryImport(document(base, R"J("OUTPUT1_": {"Pulse (Sec.)": "70000"})J"));
    ASSERT_TRUE(pulse.rec);
    EXPECT_EQ(unsigned{pulse.rec->Outputs[0].pulse_Int}, 4464u);
}

// Choosing a model sets the Url; a Url edited beside it is committed after
// it, in row order, and wins.
TEST(JsonIo, CameraModelAndUrl) {
    const TDataRec base = factory();
    auto modelOnly = tryImport(document(base, R"J("IPCAMERA1_": {"Model": "Sony", "Url": ""})J"));
    ASSERT_TRUE(modelOnly.rec) << modelOnly.error;
    EXPECT_EQ(modelOnly.rec->IPCam[0].Model.text(), "Sony");
    EXPECT_EQ(modelOnly.rec->IPCam[0].Url.text(), "/oneshotimage.jpg");

    auto both = tryImport(document(base, R"J("IPCAMERA1_": {"Model": "Sony", "Url": "/mine.jpg"})J"));
    ASSERT_TRUE(both.rec) << both.error;
    EXPECT_EQ(both.rec->IPCam[0].Url.text(), "/mine.jpg");
}

// Two rows with one label (two inputs with one name on a user page) travel
// as two members; only the first can be edited, as in the editor.
TEST(JsonIo, RowsSharingALabel) {
    TDataRec base = factory();
    base.Inputs[0].Name.assignClear("Door");
    base.Inputs[1].Name.assignClear("Door");
    const auto back = tryImport(exportConfiguration(base));
    ASSERT_TRUE(back.rec) << back.error;
    EXPECT_TRUE(same(base, *back.rec));

    const auto first = tryImport(document(base, R"J("USER1_": {"(Show/Hide) Door": "OFF"})J"));
    ASSERT_TRUE(first.rec) << first.error;
    EXPECT_EQ(first.rec->Users[0].Enable_In_1_int, 0);
    EXPECT_EQ(first.rec->Users[0].Enable_In_2_int, base.Users[0].Enable_In_2_int);

    const auto second = tryImport(document(base, R"J("USER1_": {"(Show/Hide) Door": ")J" +
                                                     std::string(base.Users[0].Enable_In_1_int ? "ON" : "OFF") +
                                                     R"J(", "(Show/Hide) Door": "OFF"})J"));
    EXPECT_FALSE(second.rec);
    EXPECT_EQ(second.error, "USER1_ \"(Show/Hide) Door\": the row cannot be told apart from another by its label");
}

TEST(JsonIo, Refusals) {
    TDataRec base = factory();
    TDataRec oldLayout = base;
    oldLayout.DBVersion.assignClear("0.99");
    std::string shortRaw = raw(base);
    shortRaw.resize(shortRaw.size() - 8);
    struct Case {
        const char* what;
        std::string json;
        std::string error;
    };
    const Case cases[] = {
        {"bad integer", document(base, R"J("OUTPUT1_": {"Pulse (Sec.)": "abc"})J"),
         "OUTPUT1_ \"Pulse (Sec.)\": 'abc' is not a valid integer value"},
        {"unknown section", document(base, R"J("OUTPUT9_": {})J"), "unknown section \"OUTPUT9_\""},
        {"unknown key", document(base, R"J("OUTPUT1_": {"Colour": "red"})J"), "section OUTPUT1_ has no row \"Colour\""},
        {"read-only row", document(base, R"J("BOARD_": {"DBVer.": "2.00"})J"),
         "BOARD_ \"DBVer.\": the row cannot be edited"},
        {"a value outside the pick list", document(base, R"J("OUTPUT1_": {"Polarity": "normally"})J"),
         "OUTPUT1_ \"Polarity\": 'normally' is not in the list: 'NORMAL', 'REVERSED'"},
        {"over-long text", document(base, R"J("OUTPUT1_": {"Name": ")J" + std::string(40, 'x') + "\"}"),
         "OUTPUT1_ \"Name\": '" + std::string(40, 'x') + "' is longer than the 32 characters the row takes"},
        {"value not a text", document(base, R"J("OUTPUT1_": {"Pulse (Sec.)": 5})J"),
         "OUTPUT1_ \"Pulse (Sec.)\": the value is not a text"},
        {"section twice", document(base, R"J("OUTPUT1_": {}, "OUTPUT1_": {})J"), "section OUTPUT1_ appears twice"},
        {"version", document(base, "", "2"), "\"version\" must be 1"},
        {"format", R"J({"format": "other", "version": 1, "raw": ""})J",
         "not a DALV-54 configuration: \"format\" is not \"dalv54-configuration\""},
        {"not base64", R"J({"format": "dalv54-configuration", "version": 1, "raw": "AB$="})J",
         "\"raw\" is not a base64 text"},
        {"short image", R"J({"format": "dalv54-configuration", "version": 1, "raw": ")J" + shortRaw + "\"}",
         "\"raw\" holds 15936 bytes; a configuration has 15940"},
        {"old layout", document(oldLayout, ""), "Old DataBase"},
        {"unknown member", R"J({"format": "dalv54-configuration", "extra": 1})J", "unknown member \"extra\""},
        {"not JSON", "{\"format\": ", "not valid JSON: value expected at offset 11"},
        {"trailing text", "{} x", "not valid JSON: unexpected text after the end at offset 3"},
        {"raw control character", "{\"a\": \"x\ny\"}", "not valid JSON: control character in a string at offset 9"},
        {"lone surrogate", R"J({"a": "\ud800"})J", "not valid JSON: lone high surrogate at offset 13"},
        {"too deep", std::string(100, '['), "not valid JSON: nested too deeply at offset 33"},
    };
    for (const Case& c : cases) {
        const Imported res = tryImport(c.json);
        EXPECT_FALSE(res.rec) << c.what;
        EXPECT_EQ(res.error, c.error) << c.what;
    }
}

}  // namespace
