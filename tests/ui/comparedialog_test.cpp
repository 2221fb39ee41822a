#include "ui/comparedialog.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "configdb/configtree.h"

using namespace dalv::configdb;
using namespace dalv::ui;

namespace {

// Double-clicks the Item cell of table row `row`.
void doubleClickRow(QTableWidget* t, int row) {
    const QRect r = t->visualItemRect(t->item(row, 1));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, r.center());
}

TEST(CompareDialog, ListsTheDifferingRowsAndJumpsToThem) {
    const auto a = newConfiguration();
    TDataRec b = *a;
    b.Outputs[1].pulse_Int = 30;
    b.Inputs[0].Snapshot_cam_int ^= 1u << 2;
    b.IPCam[2].Name.assignClear("Front door");

    CompareDialog dlg(*a, "a.mc", b, "b.mc");
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTableWidget* t = dlg.table();

    struct Row {
        QString section, item, a, b;
        TField field;
    };
    const Row rows[] = {
        {"Input #1", "(Snapshot) IPCamera #3", "OFF", "ON", TField::INPUT1_},
        {"Output #2", "Pulse (Sec.)", "0", "30", TField::OUTPUT2_},
        {"IPCamera #3", "Name", "IPCamera #3", "Front door", TField::IPCAMERA3_},
    };
    ASSERT_EQ(t->rowCount(), static_cast<int>(std::size(rows)));
    EXPECT_EQ(t->horizontalHeaderItem(2)->text(), "A: a.mc");
    EXPECT_EQ(t->horizontalHeaderItem(3)->text(), "B: b.mc");

    QSignalSpy spy(&dlg, &CompareDialog::jumpTo);
    // Bottom to top, so the emitted row is not simply the selected first one.
    for (int r = static_cast<int>(std::size(rows)) - 1; r >= 0; --r) {
        const Row& want = rows[r];
        EXPECT_EQ(t->item(r, 0)->text(), want.section) << "row " << r;
        EXPECT_EQ(t->item(r, 1)->text(), want.item) << "row " << r;
        EXPECT_EQ(t->item(r, 2)->text(), want.a) << "row " << r;
        EXPECT_EQ(t->item(r, 3)->text(), want.b) << "row " << r;

        spy.clear();
        doubleClickRow(t, r);
        ASSERT_EQ(spy.size(), 1) << "row " << r;
        EXPECT_EQ(spy.at(0).at(0).value<TField>(), want.field) << "row " << r;
        EXPECT_EQ(spy.at(0).at(1).toString(), want.item) << "row " << r;
    }
}

TEST(CompareDialog, EqualConfigurationsSaySo) {
    const auto a = newConfiguration();
    CompareDialog dlg(*a, "a.mc", *a, "copy.mc");
    EXPECT_EQ(dlg.table()->rowCount(), 0);
    EXPECT_TRUE(dlg.findChild<QLabel*>()->text().contains("show the same values"));
}

}  // namespace
