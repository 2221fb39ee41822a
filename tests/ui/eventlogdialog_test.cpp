/*
 * Checks the event-log dialog on a record holding three entries. The table must sort numerically
 * by entry number and by the stored time, not by the displayed text, and each column must render
 * as expected. Writing the CSV file must produce exactly the text that eventLogCsv builds. A path
 * in a folder that does not exist must fail with an error message.
 */
#include "ui/eventlogdialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <memory>

using namespace dalv::configdb;
using namespace dalv::ui;

namespace {

// Fills slots 2, 10 and 100 of the event array. Their slot order and their time order differ, so
// the number sort and the time sort give different row orders and one cannot pass for the other.
std::unique_ptr<TDataRec> withEvents() {
    auto rec = std::make_unique<TDataRec>();
    // Captures rec by reference and writes one slot of the array in place; slots it does not touch
    // are left as make_unique created them.
    auto set = [&](int i, t_EvType t, t_EvObj o, std::int32_t dt, std::uint16_t num) {
        TEvents_t& e = rec->Events.EventsArray[i];
        e.Types = t;
        e.Objs = o;
        e.datetime = dt;
        e.ObjNum = num;
    };
    // Entry numbers and times in different orders, so that each sort shows.
    set(2, t_EvType::TYPE_INPUT_OPEN, t_EvObj::OBJ_ZONE, 1700000000, 1);
    set(10, t_EvType::TYPE_OUT_ON, t_EvObj::OBJ_OUTPUT, 999, 3);  // not a plausible time: shown raw
    set(100, t_EvType::TYPE_ACCESS, t_EvObj::OBJ_USER, 1600000000, 2);
    return rec;
}

// Reads column c from top to bottom in the table's current sorted order; it expects every cell of
// that column to hold an item.
QStringList column(QTableWidget* t, int c) {
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r) out << t->item(r, c)->text();
    return out;
}

TEST(EventLogDialog, ShowsTheStoredEntriesAndSortsByNumberAndTime) {
    auto rec = withEvents();
    EventLogDialog dlg(*rec, "Shop", nullptr);
    QTableWidget* t = dlg.table();
    EXPECT_EQ(dlg.windowTitle(), "Event Log - Shop");
    EXPECT_EQ(dlg.exportButton()->text(), "Export CSV...");

    static const struct {
        int column;
        Qt::SortOrder order;
        QStringList entries;
    } cases[] = {
        {0, Qt::AscendingOrder, {"2", "10", "100"}},  // numerically, not "10" < "100" < "2"
        {0, Qt::DescendingOrder, {"100", "10", "2"}},
        {1, Qt::AscendingOrder, {"10", "100", "2"}},  // by the stored time, not its text
        {1, Qt::DescendingOrder, {"2", "100", "10"}},
    };
    // Column 1 ascending gives 10, 100, 2 because the stored times are 999 < 1600000000 <
    // 1700000000. Sorting the displayed text would put both formatted times before the raw "999",
    // giving 100, 2, 10 instead.
    for (const auto& c : cases) {
        t->sortByColumn(c.column, c.order);
        EXPECT_EQ(column(t, 0), c.entries) << "column " << c.column << " order " << c.order;
    }
    // Returns the table to entry-number order so the other columns line up with entries 2, 10 and
    // 100.
    t->sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(column(t, 1), QStringList({"2023-11-14 22:13:20", "999", "2020-09-13 12:26:40"}));
    EXPECT_EQ(column(t, 2), QStringList({"INPUT_OPEN", "OUT_ON", "ACCESS"}));
    EXPECT_EQ(column(t, 3), QStringList({"ZONE", "OUTPUT", "USER"}));
    EXPECT_EQ(column(t, 4), QStringList({"1", "3", "2"}));
}

TEST(EventLogDialog, ExportWritesTheCsvAndReportsAFailure) {
    auto rec = withEvents();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("log.csv");
    QString error;
    // Calls the functions behind the export button directly, so no file dialog is needed; error is
    // only printed if the write fails.
    ASSERT_TRUE(writeEventLogCsv(eventLog(*rec), path, &error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file on disk must match the in-memory CSV text byte for byte.
    EXPECT_EQ(f.readAll().toStdString(), eventLogCsv(eventLog(*rec)));

    // The subfolder "missing" does not exist inside the temporary directory, so the write must
    // fail and fill in error.
    EXPECT_FALSE(writeEventLogCsv(eventLog(*rec), dir.filePath("missing/log.csv"), &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
