#include "configdb/compare.h"

#include <gtest/gtest.h>

#include <ostream>

#include "configdb/configtree.h"
#include "configdb/sections.h"

using namespace dalv::configdb;

namespace dalv::configdb {
void PrintTo(const RowDiff& d, std::ostream* os) {
    *os << "{" << d.tag << ", \"" << d.key << "\", \"" << d.a << "\" -> \"" << d.b << "\", row " << d.row << "}";
}
bool operator==(const RowDiff& x, const RowDiff& y) {
    return x.field == y.field && x.tag == y.tag && x.key == y.key && x.a == y.a && x.b == y.b && x.row == y.row;
}
}  // namespace dalv::configdb

namespace {

const std::string kGmt = "GMT Greenwich Mean (UTC+0)";
const std::string kRome = "ECT European Central, Rome (UTC+1:00)";

TEST(Compare, SameConfigurationHasNoDifference) {
    const auto a = newConfiguration();
    EXPECT_TRUE(compareConfigurations(*a, *a).empty());
}

// A renamed camera, a time zone, a pulse and one snapshot bit of input 1 on
// camera 3. The rename is one difference, on the camera's Name row: the input
// pages label their snapshot rows with camera names, but rows are matched by
// position and only a value counts. Keys are A's labels.
TEST(Compare, KnownRowsInTreeOrder) {
    const auto a = newConfiguration();
    TDataRec b = *a;
    b.IPCam[2].Name.assignClear("Front door");
    b.Sys.TimeZone_int = 1;
    b.Outputs[1].pulse_Int = 30;
    b.Inputs[0].Snapshot_cam_int ^= 1u << 2;
    ASSERT_EQ(a->Sys.TimeZone_int, 0);
    ASSERT_EQ(a->Inputs[0].Snapshot_cam_int & 4, 0);

    const std::vector<RowDiff> expected = {
        {TField::SYSTEM_, "SYSTEM_", "Time Zone", kGmt, kRome, 7},
        {TField::INPUT1_, "INPUT1_", "(Snapshot) IPCamera #3", "OFF", "ON", 6},
        {TField::OUTPUT2_, "OUTPUT2_", "Pulse (Sec.)", "0", "30", 3},
        {TField::IPCAMERA3_, "IPCAMERA3_", "Name", "IPCamera #3", "Front door", 0},
    };
    EXPECT_EQ(compareConfigurations(*a, b), expected);

    // The other way round, the keys are B's labels.
    const std::vector<RowDiff> reversed = {
        {TField::SYSTEM_, "SYSTEM_", "Time Zone", kRome, kGmt, 7},
        {TField::INPUT1_, "INPUT1_", "(Snapshot) Front door", "ON", "OFF", 6},
        {TField::OUTPUT2_, "OUTPUT2_", "Pulse (Sec.)", "30", "0", 3},
        {TField::IPCAMERA3_, "IPCAMERA3_", "Name", "Front door", "IPCamera #3", 0},
    };
    EXPECT_EQ(compareConfigurations(b, *a), reversed);
}

// Only what a row shows counts: the file path, the spares, the event log and
// the bytes behind a text's length are not compared.
TEST(Compare, BytesNoRowShowsAreNotCompared) {
    const auto a = newConfiguration();
    TDataRec b = *a;
    b.NameFile.assignKeep("/elsewhere/board.mc");
    b.Config.Spare_int[3] = 9;
    b.Events.EventsArray[0].datetime = 1700000000;
    b.Outputs[0].Name.Data[30] = 'x';
    EXPECT_TRUE(compareConfigurations(*a, b).empty());
}

// Sections compared byte for byte: rows where a row shows the change, the
// bytes themselves where none does, nothing for sections left out or equal.
TEST(Compare, SectionsByteForByte) {
    const auto a = newConfiguration();
    TDataRec b = *a;
    b.Outputs[1].Push_int = 1;         // a row shows it
    b.Config.Spare_int[23] ^= 0x01;    // no row shows it: the record's last byte
    b.Outputs[0].Name.Data[30] = 'x';  // behind the name's length
    b.Outputs[2].pulse_Int = 7;        // a section not compared
    const TField sections[] = {TField::OUTPUT2_, TField::OUTPUT1_, TField::CONFIGURATION_, TField::SYSTEM_};

    const std::vector<RowDiff> expected = {
        {TField::CONFIGURATION_, "CONFIGURATION_", "byte 69", "0x00", "0x01", -1},
        {TField::OUTPUT1_, "OUTPUT1_", "byte 32", "0x00", "0x78", -1},
        {TField::OUTPUT2_, "OUTPUT2_", "Push/Notification (On State Change)", "OFF", "ON", 4},
    };
    EXPECT_EQ(compareSections(*a, b, sections), expected);
    EXPECT_TRUE(compareSections(*a, *a, sections).empty());
}

}  // namespace
