#include "ui/valuegrid.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <map>
#include <memory>
#include <ostream>

#include "configdb/catalogue.h"

using namespace dalv::configdb;
using namespace dalv::ui;

namespace {

struct Commit {
    int col;
    int row;
    std::string key;
    std::string value;
    bool operator==(const Commit&) const = default;
};

void PrintTo(const Commit& c, std::ostream* os) {
    *os << "{col " << c.col << ", row " << c.row << ", \"" << c.key << "\", \"" << c.value << "\"}";
}

const std::string kUidMask = ">" + std::string(32, 'C') + ";q; ";

// Rows as the catalogue builds them: free text, a read-only list, a digit
// mask, a list that comes only from the list source, a read-only row without
// a list, and free text again as the last row.
std::vector<GridRow> SampleRows() {
    return {
        {"Name", "Front door", 32, "", false, false},
        {"Polarity", "NORMAL", 0, "CCCCCCCC;q; ", true, true},
        {"Pulse (Sec.)", "5", 0, "9999;q; ", false, false},
        {"Auth", "DIGEST", 0, "CCCCCC;q; ", false, false},
        {"UID", "0123456789ABCDEF0123456789ABCDEF", 32, kUidMask, true, false},
        {"ID Account", "996931", 6, "", false, false},
    };
}
enum { kName, kPolarity, kPulse, kAuth, kUid, kAccount };

class ValueGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        grid = new ValueGrid(host.get());
        other = new QLineEdit(host.get());
        layout->addWidget(grid);
        layout->addWidget(other);

        lists["Polarity"] = {"NORMAL", "REVERSED"};
        lists["Auth"] = {"NONE", "BASIC", "DIGEST"};
        grid->pickListSource = [this](const std::string& key) {
            ++listRequests[key];
            auto it = lists.find(key);
            return it == lists.end() ? std::vector<std::string>{} : it->second;
        };
        grid->onValidate = [this](int col, int row, const std::string& key, const std::string& value) {
            commits.push_back({col, row, key, value});
            if (whileValidating) whileValidating();
            return !refuse;
        };
        grid->onSelectCell = [this](int, int row, const std::string&, const std::string&) { selected.push_back(row); };
        grid->setRows(SampleRows());

        host->resize(900, 400);
        other->setFocus();  // as in the main window, the grid starts without the focus
        host->show();
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }

    void TearDown() override { host.reset(); }

    QLineEdit* lineEditor() const {
        QWidget* editor = grid->activeEditor();
        if (auto* combo = qobject_cast<QComboBox*>(editor)) return combo->lineEdit();
        return qobject_cast<QLineEdit*>(editor);
    }
    QComboBox* comboEditor() const { return qobject_cast<QComboBox*>(grid->activeEditor()); }

    // Opens the value editor of `item` and replaces its text by typing.
    void retype(int item, const QString& text) {
        grid->editItem(item);
        ASSERT_NE(lineEditor(), nullptr);
        lineEditor()->selectAll();
        if (text.isEmpty())
            QTest::keyClick(grid->activeEditor(), Qt::Key_Backspace);
        else
            QTest::keyClicks(grid->activeEditor(), text);
    }

    void clickRow(int item) {
        const QRect cell = grid->visualRect(grid->model()->index(item, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    void press(int key) { QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key)); }

    std::unique_ptr<QWidget> host;
    ValueGrid* grid = nullptr;
    QLineEdit* other = nullptr;
    std::map<std::string, std::vector<std::string>> lists;
    std::map<std::string, int> listRequests;
    std::vector<Commit> commits;
    std::vector<int> selected;
    bool refuse = false;
    std::function<void()> whileValidating;
};

TEST_F(ValueGridTest, TypingThenEnterCommitsOnceAndMovesToTheNextRow) {
    grid->editItem(kName);
    ASSERT_NE(lineEditor(), nullptr);
    EXPECT_EQ(lineEditor()->selectedText(), "Front door");  // typing replaces the value
    QTest::keyClicks(grid->activeEditor(), "Back door");
    press(Qt::Key_Return);

    EXPECT_EQ(commits, (std::vector<Commit>{{1, 1, "Name", "Back door"}}));
    EXPECT_EQ(grid->currentRow(), kPolarity);
    EXPECT_EQ(grid->valueAt(kName), "Back door");
    EXPECT_EQ(selected, (std::vector<int>{1, 2}));  // rows count the title row as 0

    press(Qt::Key_Return);  // an unchanged row moves on without a commit
    EXPECT_EQ(commits.size(), 1u);
    EXPECT_EQ(grid->currentRow(), kPulse);
}

TEST_F(ValueGridTest, EnterOnTheLastRowDoesNothing) {
    retype(kAccount, "123456");
    press(Qt::Key_Return);
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(grid->currentRow(), kAccount);
    EXPECT_EQ(lineEditor()->text(), "123456");

    press(Qt::Key_Up);  // leaving the row commits it
    EXPECT_EQ(commits, (std::vector<Commit>{{1, 6, "ID Account", "123456"}}));
}

TEST_F(ValueGridTest, PassingOverRowsCommitsNothing) {
    // The stored name is longer than can be typed; showing it must not cut it.
    std::vector<GridRow> rows = SampleRows();
    rows[kName].value = std::string(33, 'N');
    grid->setRows(rows);

    grid->editItem(kName);
    for (int i = 0; i < 5; ++i) press(Qt::Key_Down);  // also through the drop-downs
    EXPECT_EQ(grid->currentRow(), kAccount);
    for (int i = 0; i < 5; ++i) press(Qt::Key_Up);
    EXPECT_EQ(grid->currentRow(), kName);
    clickRow(kAuth);
    clickRow(kUid);
    press(Qt::Key_Return);
    other->setFocus();

    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(selected.size(), 14u);
    EXPECT_EQ(grid->valueAt(kName), QString(33, u'N'));
}

TEST_F(ValueGridTest, ARefusalKeepsTheRowAndTheTextUntilALaterLeaveCommits) {
    refuse = true;
    retype(kPulse, "");
    press(Qt::Key_Return);
    press(Qt::Key_Down);
    clickRow(kName);
    ASSERT_EQ(commits.size(), 3u);
    EXPECT_EQ(commits[2], (Commit{1, 3, "Pulse (Sec.)", ""}));
    EXPECT_EQ(grid->currentRow(), kPulse);
    EXPECT_EQ(lineEditor()->text(), "");
    EXPECT_EQ(grid->valueAt(kPulse), "");
    EXPECT_EQ(selected, (std::vector<int>{3}));  // the selection never moved

    refuse = false;
    QTest::keyClicks(grid->activeEditor(), "12");
    press(Qt::Key_Down);
    EXPECT_EQ(commits.back(), (Commit{1, 3, "Pulse (Sec.)", "12"}));
    EXPECT_EQ(commits.size(), 4u);
    EXPECT_EQ(grid->currentRow(), kAuth);
}

TEST_F(ValueGridTest, FocusLeavingTheGridCommits) {
    retype(kName, "Garage");
    other->setFocus();
    EXPECT_EQ(commits, (std::vector<Commit>{{1, 1, "Name", "Garage"}}));
    EXPECT_EQ(QApplication::focusWidget(), other);

    // Tab leaves the grid rather than moving to the next cell.
    retype(kName, "Shed");
    press(Qt::Key_Tab);
    EXPECT_EQ(commits.back(), (Commit{1, 1, "Name", "Shed"}));
    EXPECT_EQ(QApplication::focusWidget(), other);
    EXPECT_EQ(grid->currentRow(), kName);

    // A refusal takes the focus back; the next leave commits again.
    refuse = true;
    retype(kName, "Cellar");
    other->setFocus();
    EXPECT_EQ(commits.size(), 3u);
    EXPECT_EQ(QApplication::focusWidget(), grid->activeEditor());
    EXPECT_EQ(lineEditor()->text(), "Cellar");
    refuse = false;
    other->setFocus();
    EXPECT_EQ(commits.back(), (Commit{1, 1, "Name", "Cellar"}));
    EXPECT_EQ(commits.size(), 4u);

    // Given the focus by its owner, the grid hands it on to the open editor.
    grid->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::focusWidget() == grid->activeEditor(); }));
}

TEST_F(ValueGridTest, ARefusalShownInAModalBoxKeepsTheRowAndCommitsOnce) {
    // The owner shows its refusal in a modal box, which takes the focus from
    // the editor while the commit is still running; anything that asks for a
    // commit meanwhile (a timer of the owner) must not start a second one.
    refuse = true;
    int reentered = 0;
    whileValidating = [this, &reentered] {
        if (!grid->commitPending()) ++reentered;
        QDialog box(host.get());
        auto* field = new QLineEdit(&box);
        QTimer::singleShot(0, &box, [&] {
            box.activateWindow();
            if (QTest::qWaitForWindowActive(&box)) field->setFocus();
            box.reject();
        });
        box.exec();
    };
    // The offscreen platform has no window manager to activate the main
    // window again when the box closes, so the test does.
    auto backToMainWindow = [this] {
        host->activateWindow();
        return QTest::qWaitForWindowActive(host.get());
    };

    retype(kPulse, "");
    press(Qt::Key_Return);
    ASSERT_TRUE(backToMainWindow());
    EXPECT_EQ(commits.size(), 1u);
    EXPECT_EQ(grid->currentRow(), kPulse);
    EXPECT_EQ(QApplication::focusWidget(), grid->activeEditor());

    other->setFocus();
    ASSERT_TRUE(backToMainWindow());
    EXPECT_EQ(commits.size(), 2u);
    EXPECT_EQ(reentered, 2);
    EXPECT_EQ(QApplication::focusWidget(), grid->activeEditor());
    EXPECT_EQ(lineEditor()->text(), "");
}

TEST_F(ValueGridTest, ChoosingFromTheDropDownCommitsTheChosenEntry) {
    grid->editItem(kPolarity);
    QComboBox* combo = comboEditor();
    ASSERT_NE(combo, nullptr);
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    EXPECT_EQ(list->currentIndex().data().toString(), "NORMAL");  // the list opens on the cell's value
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);

    EXPECT_EQ(commits, (std::vector<Commit>{{1, 2, "Polarity", "REVERSED"}}));
    EXPECT_EQ(grid->valueAt(kPolarity), "REVERSED");
    EXPECT_EQ(grid->currentRow(), kPolarity);
    press(Qt::Key_Down);
    EXPECT_EQ(commits.size(), 1u);  // already committed
}

TEST_F(ValueGridTest, TheDropDownAsksForItsListEachTimeAndShowsAtMost25) {
    lists["Auth"].clear();
    for (int i = 0; i < 50; ++i) lists["Auth"].push_back("entry " + std::to_string(i));
    grid->setRows(SampleRows());  // "Auth" has a list only through the list source

    grid->editItem(kAuth);
    QComboBox* combo = comboEditor();
    ASSERT_NE(combo, nullptr);
    const int before = listRequests["Auth"];
    combo->showPopup();
    EXPECT_EQ(combo->count(), 50);
    EXPECT_EQ(combo->maxVisibleItems(), 25);
    combo->hidePopup();
    lists["Auth"].resize(3);
    combo->showPopup();
    combo->hidePopup();
    EXPECT_EQ(listRequests["Auth"], before + 2);
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), "DIGEST");  // a text outside the list is shown as it is

    grid->editItem(kName);
    EXPECT_EQ(comboEditor(), nullptr);  // no list, no drop-down
}

TEST_F(ValueGridTest, WhetherARowHasAListIsAskedWhenItOpens) {
    // The rows go up while the source still answers for another section
    // (a camera page received while an output was current), then the source
    // follows: "Auth" opens its list all the same.
    const auto auth = lists["Auth"];
    lists.erase("Auth");
    grid->setRows(SampleRows());
    lists["Auth"] = auth;
    grid->editItem(kAuth);
    QComboBox* combo = comboEditor();
    ASSERT_NE(combo, nullptr);
    combo->showPopup();
    EXPECT_EQ(combo->count(), 3);
    combo->hidePopup();
}

TEST_F(ValueGridTest, ReadOnlyRowsCannotBeTypedInto) {
    for (int item : {kUid, kPolarity}) {
        SCOPED_TRACE(grid->keyAt(item).toStdString());
        const QString stored = grid->valueAt(item);
        grid->editItem(item);
        ASSERT_NE(lineEditor(), nullptr);
        QTest::keyClicks(grid->activeEditor(), "xyz");
        QTest::keyClick(grid->activeEditor(), Qt::Key_Backspace);
        EXPECT_EQ(lineEditor()->text(), stored);
        press(Qt::Key_Up);
    }
    EXPECT_TRUE(commits.empty());
}

TEST_F(ValueGridTest, TheHexFilterDropsEveryOtherTypedCharacter) {
    std::vector<GridRow> rows = SampleRows();
    rows[kName].hexOnly = true;
    grid->setRows(rows);
    grid->editItem(kName);
    lineEditor()->selectAll();
    QTest::keyClicks(grid->activeEditor(), "aB3gz-");
    QTest::keyClick(grid->activeEditor(), Qt::Key_Backspace);
    QTest::keyClick(grid->activeEditor(), Qt::Key_Delete);
    QTest::keyClicks(grid->activeEditor(), "F");
    EXPECT_EQ(lineEditor()->text(), "aB3F");

    press(Qt::Key_Down);
    press(Qt::Key_Down);  // other rows take every key
    lineEditor()->selectAll();
    QTest::keyClicks(grid->activeEditor(), "7g");
    EXPECT_EQ(lineEditor()->text(), "7");  // the pulse's digit mask still applies
    QTest::keyClick(grid->activeEditor(), Qt::Key_Backspace);
    EXPECT_EQ(lineEditor()->text(), "");
}

TEST_F(ValueGridTest, TheWheelNeitherScrollsNorMovesTheSelection) {
    std::vector<GridRow> rows;
    for (int i = 0; i < 60; ++i) rows.push_back({"Row " + std::to_string(i), "OFF", 0, "CCC;q; ", true, true});
    lists["Row 5"] = {"OFF", "ON"};
    grid->setRows(rows);
    grid->editItem(5);
    QScrollBar* bar = grid->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int position = bar->value();

    auto wheel = [](QWidget* w) {
        const QPointF at = QRectF(w->rect()).center();
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    };
    for (QWidget* w :
         {grid->viewport(), static_cast<QWidget*>(bar), grid->activeEditor(), static_cast<QWidget*>(lineEditor())})
        wheel(w);

    EXPECT_EQ(bar->value(), position);
    EXPECT_EQ(grid->currentRow(), 5);
    EXPECT_EQ(lineEditor()->text(), "OFF");
    EXPECT_TRUE(commits.empty());
}

TEST_F(ValueGridTest, TheRowMaskAndLengthLimitApply) {
    retype(kName, QString(40, u'x'));
    EXPECT_EQ(lineEditor()->text(), QString(32, u'x'));
    retype(kPulse, "12a3");
    EXPECT_EQ(lineEditor()->text(), "123");
    press(Qt::Key_Down);
    EXPECT_EQ(commits.back(), (Commit{1, 3, "Pulse (Sec.)", "123"}));
}

TEST_F(ValueGridTest, SetValueOfKeyAndSetRowsReplaceWhatIsShown) {
    grid->editItem(kName);
    grid->setValueOfKey("Auth", "BASIC");
    EXPECT_EQ(grid->valueAt(kAuth), "BASIC");
    grid->editItem(kAuth);
    EXPECT_EQ(lineEditor()->text(), "BASIC");
    press(Qt::Key_Down);
    EXPECT_TRUE(commits.empty());  // a value set by the owner is not a change

    // A refill drops an open edit without committing it.
    retype(kAccount, "777");
    grid->setRows(SampleRows());
    EXPECT_EQ(grid->activeEditor(), nullptr);
    EXPECT_EQ(grid->currentRow(), -1);
    other->setFocus();
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(grid->commitPending(), true);
}

TEST_F(ValueGridTest, CommitPendingCommitsOnDemand) {
    retype(kName, "Hall");
    refuse = true;
    EXPECT_FALSE(grid->commitPending());
    EXPECT_EQ(lineEditor()->text(), "Hall");
    refuse = false;
    EXPECT_TRUE(grid->commitPending());
    EXPECT_TRUE(grid->commitPending());  // nothing left to commit
    EXPECT_EQ(commits.size(), 2u);
}

}  // namespace
