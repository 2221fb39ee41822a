/*
 * Drives the main window end to end on the offscreen platform. Each test gets a fresh MainWindow
 * and a private temporary folder. Tests click toolbar buttons, tree nodes and grid cells with
 * QTest, and queue answers to the dialogs those actions will open through answerNext,
 * answerMessageBox and answerFileDialog. The fixture reaches the records behind the tree through
 * editor().tree().roots(), so a test can change a configuration directly and then check what the
 * tree, grid, frame and status bar show. Link tests run a simulated board process, and settings
 * tests point QSettings at a folder inside the test's directory before building a window.
 */
#include "ui/mainwindow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../devicelink/sim_process.h"
#include "configdb/dbfile.h"
#include "configdb/defaults.h"
#include "modal.h"
#include "ui/comparedialog.h"
#include "ui/eventlogdialog.h"
#include "ui/logindialog.h"
#include "ui/myspinsplash.h"
#include "ui/valuegrid.h"

using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;
using namespace dalv::ui;

namespace fs = std::filesystem;

namespace {

// Chooses `path` in the next file dialog (empty: cancels it).
void answerFileDialog(const QString& path, QString* proposed = nullptr) {
    // The callback runs when the next file dialog opens. The name box is read before it is
    // overwritten, so proposed receives the name the window suggested.
    answerNext<QFileDialog>([path, proposed](QFileDialog* dlg) {
        auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
        if (proposed) *proposed = name ? name->text() : QString();
        // An empty path stands for the user cancelling the dialog.
        if (path.isEmpty()) {
            dlg->reject();
            return;
        }
        // Typed into the name box, as a user would.
        if (name)
            name->setText(path);
        else
            dlg->selectFile(path);
        // Invoked directly so the dialog accepts the typed name inside this callback, before
        // control returns to the code that opened it.
        QMetaObject::invokeMethod(dlg, "accept", Qt::DirectConnection);
    });
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so parallel runs and successive
        // tests never share files. The folder is wiped both before the window is built and after
        // it is destroyed.
        dir_ = fs::temp_directory_path() / ("dalv54-ui-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        io_ = std::make_unique<MainWindow>();
        io_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(io_.get()));
    }
    void TearDown() override {
        // Modified configurations would ask; the test decides nothing more.
        for (const auto& r : io_->editor().tree().roots()) r->modified = false;
        // The window goes first, so nothing it still holds open is removed out from under it.
        io_.reset();
        fs::remove_all(dir_);
    }

    QString path(const std::string& name) const { return QString::fromStdString((dir_ / name).string()); }

    QTreeWidgetItem* topItem(int i) const { return io_->tree()->topLevelItem(i); }
    // Maps a configuration index and a section field to the tree item showing that section. The
    // index follows the order of roots, which is the order in which boards were created or opened.
    QTreeWidgetItem* itemFor(int config, TField f) {
        TreeNode* top = io_->editor().tree().roots()[config].get();
        return io_->itemOf(nodeOfField(io_->editor().tree(), top, f));
    }
    // The live record behind configuration i; writing to it changes what the window edits, without
    // marking it modified.
    TDataRec& cfg(int i) { return *io_->editor().tree().roots()[i]->section.config; }

    // Expands every ancestor and scrolls both before and after, so the item is visible and has a
    // real rectangle. processEvents lets the layout settle before the centre of that rectangle is
    // clicked on the viewport.
    void clickItem(QTreeWidgetItem* item, Qt::MouseButton button = Qt::LeftButton) {
        QTreeWidget* t = io_->tree();
        t->scrollToItem(item);
        for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
        t->scrollToItem(item);
        QApplication::processEvents();
        const QPoint at = t->visualItemRect(item).center();
        QTest::mouseClick(t->viewport(), button, {}, at);
    }

    // Linear search of the current grid page by key text; returns -1 when the key is not on the
    // page.
    int rowOf(const QString& key) const {
        for (int i = 0; i < io_->grid()->itemCount(); ++i)
            if (io_->grid()->keyAt(i) == key) return i;
        return -1;
    }

    // Types `text` into the value cell of row `key`, replacing what is there,
    // and leaves the cell with Enter.
    void typeInto(const QString& key, const QString& text) {
        // Fails the test at once when the key is missing, before an editor is opened on a bad row.
        const int row = rowOf(key);
        ASSERT_GE(row, 0) << key.toStdString();
        io_->grid()->editItem(row);
        auto* edit = qobject_cast<QLineEdit*>(io_->grid()->activeEditor());
        ASSERT_NE(edit, nullptr) << key.toStdString();
        // Select all and Delete empty the editor first, so masked or length-limited editors do not
        // merge the old text with the new; Return then commits the edit.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Chooses `entry` from the drop-down of row `key`.
    void choose(const QString& key, const QString& entry) {
        const int row = rowOf(key);
        ASSERT_GE(row, 0) << key.toStdString();
        io_->grid()->editItem(row);
        auto* combo = qobject_cast<QComboBox*>(io_->grid()->activeEditor());
        ASSERT_NE(combo, nullptr) << key.toStdString();
        // The popup must be open before findText, since the entries are only filled in when the
        // list opens.
        combo->showPopup();  // the list is asked for when it opens
        const int idx = combo->findText(entry, Qt::MatchExactly);
        ASSERT_GE(idx, 0) << entry.toStdString();
        QAbstractItemView* list = combo->view();
        // Setting the current index and pressing Return picks the entry the way a keyboard user
        // would, which commits the value.
        list->setCurrentIndex(list->model()->index(idx, 0));
        QTest::keyClick(list, Qt::Key_Return);
    }

    fs::path dir_;
    std::unique_ptr<MainWindow> io_;
};

// The title embeds buildInfo, which must have three dots, that is, four parts.
TEST_F(MainWindowTest, StartState) {
    EXPECT_EQ(io_->windowTitle(), "[DALV 5/4 SETUP] (Build:" + buildInfo() + ")");
    EXPECT_EQ(buildInfo().count('.'), 3);
    const char* captions[] = {"New",   "FileOpen",  "FileSave", "FileSaveAs",   "Delete",  "Connect", "Read",
                              "Write", "Write All", "Read All", "Cloud Resync", "Restart", "Exit"};
    const bool enabled[] = {true, true, true, true, true, false, false, false, false, false, false, false, true};
    // captions and enabled are indexed like button(i). Entry 2 is the hidden plain Save, so its
    // enabled state is not compared; only its visibility is checked below.
    for (int i = 0; i < MainWindow::kButtons; ++i) {
        EXPECT_EQ(io_->button(i)->text(), captions[i]);
        if (i == 2) continue;  // hidden
        EXPECT_EQ(io_->button(i)->isEnabled(), enabled[i]) << captions[i];
    }
    EXPECT_FALSE(io_->button(2)->isVisible()) << "the plain save button is hidden";
    EXPECT_TRUE(io_->button(3)->isVisible());
    EXPECT_EQ(io_->tree()->topLevelItemCount(), 0);
    EXPECT_EQ(io_->frameStack()->currentWidget(), io_->grid());
    EXPECT_EQ(io_->grid()->itemCount(), 0);
    EXPECT_EQ(io_->grid()->horizontalHeaderItem(0)->text(), "ITEMS");
    EXPECT_EQ(io_->grid()->horizontalHeaderItem(1)->text(), "VALUE");
    EXPECT_EQ(io_->frame()->title(), "");
    EXPECT_FALSE(io_->splash()->waitingWidget()->isVisible());
    EXPECT_EQ(io_->editor().state().IdxField, TField::END_FIELD_);
    EXPECT_FALSE(io_->readAllTimer()->isActive());
    EXPECT_EQ(io_->readAllTimer()->interval(), 250);
    EXPECT_EQ(io_->writeAllTimer()->interval(), 500);
    EXPECT_NE(io_->menuAction("FileSaveAs"), nullptr);
    EXPECT_EQ(io_->menuAction("FileSaveAs")->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(io_->menuAction("FileOpen")->shortcut(), QKeySequence("Ctrl+O"));
}

TEST_F(MainWindowTest, NewSelectAndEdit) {
    // The counter is read before any board exists. Each New names its board BOARD followed by the
    // next counter value, so two clicks give n + 1 and n + 2.
    const int n = ConfigurationCounter;
    QTest::mouseClick(io_->button(0), Qt::LeftButton);
    QTest::mouseClick(io_->button(0), Qt::LeftButton);
    ASSERT_EQ(io_->tree()->topLevelItemCount(), 2);
    EXPECT_EQ(topItem(0)->text(0), QString("BOARD %1").arg(n + 1));
    EXPECT_EQ(topItem(1)->text(0), QString("BOARD %1").arg(n + 2));
    EXPECT_TRUE(io_->button(5)->isEnabled()) << "a configuration enables Connect";

    // A section node shows its rows; the network node its fixed caption.
    clickItem(itemFor(1, TField::NETWORK_));
    EXPECT_EQ(io_->frame()->title(), "NETWORK");
    EXPECT_EQ(io_->grid()->itemCount(), 9);
    EXPECT_EQ(io_->frameStack()->currentWidget(), io_->grid());

    // A group node shows the empty panel.
    clickItem(itemFor(1, TField::USER1_)->parent());
    EXPECT_EQ(io_->frameStack()->currentWidget(), io_->emptyPanel());
    EXPECT_EQ(io_->frame()->title(), "");
    EXPECT_EQ(io_->editor().state().IdxField, TField::END_FIELD_);

    // Typing: renaming through the Name row renames the node.
    clickItem(itemFor(1, TField::USER3_));
    // Renaming a user through its Name row also renames its tree item. It marks only that board as
    // modified, shown by an italic font on its top item.
    typeInto("Name", "Alice");
    EXPECT_EQ(cfg(1).Users[2].Name.text(), "Alice");
    EXPECT_EQ(itemFor(1, TField::USER3_)->text(0), "Alice");
    EXPECT_TRUE(topItem(1)->font(0).italic()) << "the modified mark";
    EXPECT_FALSE(topItem(0)->font(0).italic());

    // The drop-down.
    clickItem(itemFor(1, TField::OUTPUT2_));
    choose("Polarity", "REVERSED");
    // Choosing REVERSED stores 1, and the grid shows the entry's text rather than the number.
    EXPECT_EQ(cfg(1).Outputs[1].Polarity_Int, 1);
    EXPECT_EQ(io_->grid()->valueAt(rowOf("Polarity")), "REVERSED");

    // A camera model fills the Url row at once.
    clickItem(itemFor(1, TField::IPCAMERA4_));
    choose("Model", "Axis");
    EXPECT_EQ(io_->grid()->valueAt(rowOf("Url")), "/axis-cgi/jpg/image.cgi?resolution=320x240&compression=25");
    EXPECT_EQ(cfg(1).IPCam[3].Url.text(), "/axis-cgi/jpg/image.cgi?resolution=320x240&compression=25");

    // A right click highlights without showing.
    clickItem(itemFor(0, TField::SYSTEM_), Qt::RightButton);
    EXPECT_EQ(io_->tree()->currentItem(), itemFor(0, TField::SYSTEM_));
    EXPECT_EQ(io_->frame()->title(), "IPCamera #4");
}

TEST_F(MainWindowTest, IntegerRefusalKeepsTheRowAndTheText) {
    QTest::mouseClick(io_->button(0), Qt::LeftButton);
    clickItem(itemFor(0, TField::OUTPUT1_));
    // Set directly, bypassing the grid, so the check below can tell that the refused edit left the
    // stored value alone.
    cfg(0).Outputs[0].pulse_Int = 12;

    QString shown;
    answerMessageBox(&shown);
    const int row = rowOf("Pulse (Sec.)");
    io_->grid()->editItem(row);
    auto* edit = qobject_cast<QLineEdit*>(io_->grid()->activeEditor());
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Return);
    // The part before | is the box's title. The text names the empty string that was refused.
    EXPECT_TRUE(shown.endsWith("|'' is not a valid integer value")) << shown.toStdString();
    EXPECT_EQ(unsigned{cfg(0).Outputs[0].pulse_Int}, 12u);
    EXPECT_EQ(io_->grid()->currentRow(), row) << "the selection stays on the row";

    // Clicking the tree while the text is still refused keeps the section.
    answerMessageBox(nullptr);
    clickItem(itemFor(0, TField::SYSTEM_));
    EXPECT_EQ(io_->frame()->title(), "Output #1");
    EXPECT_EQ(io_->editor().state().IdxField, TField::OUTPUT1_);
}

TEST_F(MainWindowTest, SaveAsOpenAndOldDataBase) {
    QTest::mouseClick(io_->button(0), Qt::LeftButton);
    // The name's surrounding blanks do not appear in the proposed file name, which becomes
    // Garage.mc. The UID is given 33 characters.
    cfg(0).Name.assignClear("  Garage ");
    cfg(0).Net.UID.assignClear(std::string(33, 'A'));
    clickItem(itemFor(0, TField::INPUT1_));

    QString proposed;
    answerFileDialog(path("garage.mc"), &proposed);
    // Ctrl+S is the Save As shortcut. Saving puts the path in status panel 1 and clears the italic
    // modified mark.
    QTest::keyClick(io_.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(proposed, "Garage.mc");
    ASSERT_TRUE(fs::exists(dir_ / "garage.mc"));
    EXPECT_EQ(io_->statusPanel(1)->text(), path("garage.mc"));
    EXPECT_FALSE(topItem(0)->font(0).italic());

    answerFileDialog(path("garage.mc"));
    QTest::mouseClick(io_->button(1), Qt::LeftButton);
    ASSERT_EQ(io_->tree()->topLevelItemCount(), 2);
    // The reopened copy must equal the original byte for byte except the UID's byte at index 32,
    // which the loaded copy holds as zero.
    TDataRec expected = cfg(0);
    expected.Net.UID.Data[32] = 0;
    EXPECT_EQ(std::memcmp(&expected, &cfg(1), sizeof expected), 0);
    // The opened file is added as a second root, while the current item stays on the first.
    EXPECT_EQ(io_->tree()->currentItem(), topItem(0));

    // A file of another size is refused, and nothing is added.
    { std::ofstream(path("old.mc").toStdString(), std::ios::binary) << std::string(15000, 'x'); }
    QString shown;
    answerFileDialog(path("old.mc"));
    answerMessageBox(&shown);
    // The window must be active for the Ctrl+O key click to reach its shortcut.
    io_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(io_.get()));
    QTest::keyClick(io_.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(shown, "MESSAGE|Old DataBase");
    EXPECT_EQ(io_->tree()->topLevelItemCount(), 2);
}

TEST_F(MainWindowTest, DeleteAndTheModifiedPrompt) {
    QTest::mouseClick(io_->button(0), Qt::LeftButton);
    QTest::mouseClick(io_->button(0), Qt::LeftButton);
    clickItem(itemFor(0, TField::CONFIGURATION_));
    choose("System Tamper", "ON");
    ASSERT_TRUE(io_->editor().tree().roots()[0]->modified);

    // Cancel keeps the configuration; Discard deletes it.
    QString asked;
    // Cancel on the save question aborts the delete, and both boards stay.
    answerMessageBox(&asked, QMessageBox::Cancel);
    // A right click makes configuration 0 current without changing the page; Delete acts on the
    // configuration of the current item.
    clickItem(itemFor(0, TField::IPCAMERA1_), Qt::RightButton);
    QTest::mouseClick(io_->button(4), Qt::LeftButton);
    EXPECT_EQ(asked, "MESSAGE|Save changes to " + topItem(0)->text(0) + "?");
    EXPECT_EQ(io_->tree()->topLevelItemCount(), 2);

    answerMessageBox(nullptr, QMessageBox::Discard);
    QTest::mouseClick(io_->button(4), Qt::LeftButton);
    EXPECT_EQ(io_->tree()->topLevelItemCount(), 1);
    EXPECT_EQ(io_->frameStack()->currentWidget(), io_->emptyPanel());
    // After the delete, no section is selected and there is no current node, so the empty panel
    // shows.
    EXPECT_FALSE(io_->editor().state().section);
    EXPECT_EQ(io_->editor().state().CurrentNode, nullptr);

    // An unmodified configuration goes without a question.
    clickItem(topItem(0));
    QTest::mouseClick(io_->button(4), Qt::LeftButton);
    EXPECT_EQ(io_->tree()->topLevelItemCount(), 0);

    // Closing with a modified configuration asks; Cancel keeps the window.
    QTest::mouseClick(io_->button(0), Qt::LeftButton);
    clickItem(itemFor(0, TField::USER1_));
    typeInto("Code", "123456");
    answerMessageBox(&asked, QMessageBox::Cancel);
    // close returns false when the save question is cancelled, and the window stays visible.
    EXPECT_FALSE(io_->close());
    EXPECT_TRUE(io_->isVisible());
}

// Closing the window with a modified configuration: Save writes it and
// closes, unless its file dialog is cancelled; Discard closes.
TEST_F(MainWindowTest, ClosingWithUnsavedChanges) {
    struct Case {
        const char* what;
        QMessageBox::StandardButton choice;
        std::string saveAs;  // the file dialog's answer; empty: cancelled
        bool closes;
    };
    const Case cases[] = {
        {"Save, dialog cancelled", QMessageBox::Save, "", false},
        {"Save to a path", QMessageBox::Save, "closing.mc", true},
        {"Discard", QMessageBox::Discard, "", true},
    };
    for (const auto& c : cases) {
        if (!io_->isVisible()) {
            io_->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(io_.get())) << c.what;
        }
        QTest::mouseClick(io_->button(0), Qt::LeftButton);
        // The newest board is the last root, so each pass edits a freshly created configuration,
        // including after a close in an earlier case.
        const int last = io_->tree()->topLevelItemCount() - 1;
        clickItem(itemFor(last, TField::OUTPUT1_));
        typeInto("Pulse (Sec.)", "9");
        ASSERT_TRUE(io_->editor().tree().roots()[last]->modified) << c.what;
        // Earlier configurations are saved or discarded already.
        for (int i = 0; i < last; ++i) io_->editor().tree().roots()[i]->modified = false;

        QString asked;
        answerMessageBox(&asked, c.choice);
        // The file dialog answer is queued only for Save; Discard opens no file dialog. An empty
        // name cancels it.
        if (c.choice == QMessageBox::Save) answerFileDialog(c.saveAs.empty() ? QString() : path(c.saveAs));
        EXPECT_EQ(io_->close(), c.closes) << c.what;
        EXPECT_TRUE(asked.contains("Save changes to")) << c.what << ": " << asked.toStdString();
        EXPECT_EQ(io_->isVisible(), !c.closes) << c.what;
        if (!c.saveAs.empty()) {
            TDataRec saved{};
            // Reading 9 back from the file shows that Save wrote the edited record before the
            // window closed.
            ASSERT_NO_THROW(saved = *loadConfiguration(path(c.saveAs).toStdString())) << c.what;
            EXPECT_EQ(unsigned{saved.Outputs[0].pulse_Int}, 9u) << c.what;
        }
    }
}

// At each size, the progress bar must be a child of status panel 2 and exactly fill its contents
// rectangle, so its geometry follows the panel through resizes.
TEST_F(MainWindowTest, ProgressBarStaysInTheThirdPanel) {
    for (QSize s : {QSize(1115, 675), QSize(1500, 800), QSize(700, 500), QSize(1280, 720)}) {
        io_->resize(s);
        QApplication::processEvents();
        QLabel* panel = io_->statusPanel(2);
        EXPECT_EQ(io_->progressBar()->parentWidget(), panel);
        EXPECT_EQ(io_->progressBar()->geometry(), panel->contentsRect()) << s.width() << "x" << s.height();
    }
}

TEST_F(MainWindowTest, ToolTipsAndTheCloudDomainKey) {
    // Hints come from a table per control. The hidden Save has an empty hint, while the tree's
    // null string means it has no entry and keeps its own tool tip.
    EXPECT_EQ(io_->hintFor(io_->button(12)), "Exit|Quits the application");
    EXPECT_EQ(io_->hintFor(io_->button(5)), "Connect to Dalv-54\nSelect the connection type first");
    EXPECT_EQ(io_->hintFor(io_->button(2)), "");
    EXPECT_EQ(io_->hintFor(io_->button(0)), "New Configuration");
    EXPECT_TRUE(io_->hintFor(io_->tree()).isNull()) << "other controls keep their own tool tip";

    // The tool tip event of a button shows the table's text.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), io_->button(9)->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(io_->button(9), &help);
    EXPECT_EQ(QToolTip::text(), "Read All Configuration");
    QToolTip::hideText();

    // Only Ctrl+Shift+F8 toggles the cloud domain flag. F8 alone, or with just one of the two
    // modifiers, leaves it as it is.
    EXPECT_FALSE(io_->setDomainCloud());
    QTest::keyClick(io_.get(), Qt::Key_F8, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(io_->setDomainCloud());
    QTest::keyClick(io_.get(), Qt::Key_F8);
    QTest::keyClick(io_.get(), Qt::Key_F8, Qt::ControlModifier);
    QTest::keyClick(io_.get(), Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_TRUE(io_->setDomainCloud());
    QTest::keyClick(io_.get(), Qt::Key_F8, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(io_->setDomainCloud());
}

TEST_F(MainWindowTest, ConnectToASerialBoardAndRead) {
    // The drop-down lists the ports, then the remote connection; opening it
    // disables the communication commands.
    QMenu* menu = io_->button(5)->menu();
    ASSERT_NE(menu, nullptr);
    // Invoking aboutToShow fills the menu without opening it. Its last entry must be Remote
    // Connection, and Read must be disabled while disconnected.
    QMetaObject::invokeMethod(menu, "aboutToShow");
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().back()->text(), "Remote Connection");
    EXPECT_EQ(io_->connectPicture(), ToolBarPicture::Disconnected);
    EXPECT_FALSE(io_->button(6)->isEnabled());

    // With no arguments the simulator acts as a serial board. Choosing its path shows it in status
    // panel 0, and Connect then enables Read.
    SimProcess sim({});
    QTest::mouseClick(io_->button(0), Qt::LeftButton);
    io_->link().chooseConnection(sim.path());
    EXPECT_EQ(io_->statusPanel(0)->text().toStdString(), sim.path());
    QTest::mouseClick(io_->button(5), Qt::LeftButton);
    EXPECT_EQ(io_->connectPicture(), ToolBarPicture::Connected);
    EXPECT_TRUE(io_->button(6)->isEnabled()) << "Read";

    // A name typed here gives way to the board's in the tree, the rows and
    // the frame's caption alike.
    cfg(0).Outputs[1].Name.assignClear("Front door");
    clickItem(itemFor(0, TField::OUTPUT2_));
    EXPECT_EQ(io_->frame()->title(), "Front door");
    QString shown;
    answerMessageBox(&shown);
    QTest::mouseClick(io_->button(6), Qt::LeftButton);
    EXPECT_EQ(shown, "MESSAGE|RECEIVED SUCCESSFULLY");
    // After a successful read, the progress bar sits at its maximum.
    EXPECT_EQ(io_->progressBar()->value(), io_->progressBar()->maximum());
    EXPECT_EQ(itemFor(0, TField::OUTPUT2_)->text(0), "Output #2");
    EXPECT_EQ(io_->frame()->title(), "Output #2");
}

TEST_F(MainWindowTest, CloudLoginAndRemoteRead) {
    // The board on the relay carries this UID; the configuration starts
    // without one, so the login asks for it.
    const std::string uid = "00112233445566778899AABBCCDDEEFF";
    // The simulator runs as a cloud relay with this UID and writes its certificate to relay.pem.
    // Its first output line reports the address; the port is the text after the last colon, so a
    // line ending in ":40123" gives 40123.
    SimProcess sim({"--cloud", "0", "--uid", uid, "--cert-out", (dir_ / "relay.pem").string()});
    const std::string cloud = sim.readLine();
    const int port = std::stoi(cloud.substr(cloud.rfind(':') + 1));
    // Each cloud session the link creates is pointed at the local relay's port.
    io_->link().setSessionSetup([port](CloudSession& s) {
        s.Host = "localhost";
        s.Port = port;
    });

    QTest::mouseClick(io_->button(0), Qt::LeftButton);
    clickItem(itemFor(0, TField::NETWORK_));
    io_->link().chooseConnection(kRemoteConnection);

    // A UID of 31 characters leaves OK without effect; 32 are accepted.
    QString title, certificate;
    bool refusedShort = false;
    // The login dialog is driven inside its own callback. The first accept, with a 31-character
    // UID, must leave it open, which is recorded in refusedShort. The second, with the full UID,
    // closes it. The certificate question follows the login, so its answer is queued only at that
    // point.
    answerNext<LoginDialog>([&](LoginDialog* dlg) {
        title = dlg->windowTitle();
        EXPECT_TRUE(dlg->field(3)->isHidden()) << "no Cloud: prompt while the switch is off";
        dlg->field(0)->setText("  administrator ");
        dlg->field(2)->setText(QString::fromStdString(uid.substr(1)));
        dlg->accept();
        refusedShort = dlg->isVisible();
        dlg->field(0)->setText("administrator");
        dlg->field(2)->setText(QString::fromStdString(uid));
        dlg->accept();
        // The relay's own certificate is not trusted: the window asks.
        answerMessageBox(&certificate, QMessageBox::Yes);
    });
    QTest::mouseClick(io_->button(5), Qt::LeftButton);
    // The login title names the board, and a successful connect relabels the Connect button with
    // the same name.
    EXPECT_EQ(title, "Login " + topItem(0)->text(0));
    EXPECT_TRUE(refusedShort);
    EXPECT_TRUE(certificate.contains("could not be verified")) << certificate.toStdString();
    EXPECT_TRUE(certificate.contains("Connect anyway?"));
    EXPECT_EQ(cfg(0).Net.UID.text(), uid) << "the login is written back";
    ASSERT_TRUE(io_->link().connected());
    EXPECT_EQ(io_->button(5)->text(), topItem(0)->text(0));
    // The relay handshake finishes asynchronously, so the test waits up to five seconds for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return io_->link().cloudSession()->handshakeAccepted(); }, 5000));

    QString shown;
    answerMessageBox(&shown);
    // The shown page is NETWORK, so Read fetches that section through the relay; the reply message
    // arrives asynchronously.
    QTest::mouseClick(io_->button(6), Qt::LeftButton);  // Read of the network section
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 5000));
    EXPECT_EQ(shown, "MESSAGE|RECEIVED SUCCESSFULLY");
    EXPECT_EQ(io_->frame()->title(), "NETWORK");
}

// Tools > Fast Transfers and Verify After Write: off at first, set the
// link, and are remembered when the window starts again.
TEST_F(MainWindowTest, TransferSettingsSurviveARestart) {
    // Settings go to a folder inside this test's directory, so each restart reads what the
    // previous window wrote.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path("settings"));
    // The new window is built before the assignment releases the old one, so the choices it reads
    // must already have been stored when the menu items were triggered.
    auto start = [this] {
        io_ = std::make_unique<MainWindow>();
        ASSERT_NE(io_->menuAction("Fast Transfers"), nullptr);
        ASSERT_NE(io_->menuAction("Verify After Write"), nullptr);
    };
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_FALSE(io_->menuAction("Fast Transfers")->isChecked());
    EXPECT_FALSE(io_->menuAction("Verify After Write")->isChecked());
    EXPECT_EQ(io_->link().pacing(), Pacing::Normal);
    EXPECT_FALSE(io_->link().verifyAfterWrite());

    // Each pass toggles both items, on in the first pass and off in the second. The link is
    // checked right away and again after a restart.
    for (const bool on : {true, false}) {
        io_->menuAction("Fast Transfers")->trigger();
        io_->menuAction("Verify After Write")->trigger();
        EXPECT_EQ(io_->link().pacing(), on ? Pacing::Fast : Pacing::Normal);
        EXPECT_EQ(io_->link().verifyAfterWrite(), on);
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_EQ(io_->menuAction("Fast Transfers")->isChecked(), on);
        EXPECT_EQ(io_->menuAction("Verify After Write")->isChecked(), on);
        EXPECT_EQ(io_->link().pacing(), on ? Pacing::Fast : Pacing::Normal);
        EXPECT_EQ(io_->link().verifyAfterWrite(), on);
    }
}

// The window's size and place, the splitter and the folder the file dialogs
// ended in come back in the next window; a place on a screen that is gone
// does not hide it.
TEST_F(MainWindowTest, WindowSettingsSurviveARestart) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path("settings"));
    fs::create_directories(dir_ / "jobs");
    fs::create_directories(dir_ / "out");
    // A saved file in jobs gives the open dialog a folder to end in.
    saveConfiguration(*newConfiguration(), (dir_ / "jobs" / "site.mc").string());
    auto start = [this] {
        io_ = std::make_unique<MainWindow>();
        io_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(io_.get()));
    };
    // The folder the next file dialog starts in.
    auto dialogFolder = [this] {
        QString folder;
        answerNext<QFileDialog>([&folder](QFileDialog* dlg) {
            folder = dlg->directory().absolutePath();
            dlg->reject();
        });
        io_->menuAction("FileOpen")->trigger();
        return folder;
    };

    ASSERT_NO_FATAL_FAILURE(start());
    // Geometry and splitter sizes are read back after the open, and those values, not the ones
    // requested, are what the next window must restore.
    io_->setGeometry(40, 30, 700, 500);
    io_->splitter()->setSizes({333, 300});
    answerFileDialog(path("jobs/site.mc"));
    io_->menuAction("FileOpen")->trigger();
    ASSERT_EQ(io_->tree()->topLevelItemCount(), 1);
    const QRect placed = io_->geometry();
    const QList<int> sizes = io_->splitter()->sizes();
    // close must succeed without a question, since the opened configuration is unmodified.
    ASSERT_TRUE(io_->close());

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(io_->geometry(), placed);
    EXPECT_EQ(io_->splitter()->sizes(), sizes);
    EXPECT_EQ(dialogFolder(), path("jobs")) << "the open dialog's folder";
    QTest::mouseClick(io_->button(0), Qt::LeftButton);
    answerFileDialog(path("out/copy.mc"));
    io_->menuAction("FileSaveAs")->trigger();
    ASSERT_TRUE(fs::exists(dir_ / "out" / "copy.mc"));
    EXPECT_EQ(dialogFolder(), path("out")) << "the save dialog's folder";
    // Moves the window far off every screen. The next start must bring it back onto the available
    // area while keeping its size.
    io_->move(20000, 20000);
    ASSERT_FALSE(io_->screen()->availableGeometry().intersects(io_->geometry()));
    ASSERT_TRUE(io_->close());

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(io_->screen()->availableGeometry().intersects(io_->geometry())) << io_->geometry().x();
    EXPECT_EQ(io_->geometry().size(), placed.size());
}

// File > Open Recent: the last eight files opened or saved, newest first,
// each once, by absolute path; a file gone is greyed; an entry opens its
// file, and one that fails to open stays listed; Clear List empties it.
TEST_F(MainWindowTest, OpenRecentMenu) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path("settings"));
    io_ = std::make_unique<MainWindow>();
    QMenu* file = io_->menuBar()->actions().value(0)->menu();
    ASSERT_NE(file, nullptr);
    QStringList captions;
    for (QAction* a : file->actions()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{"New", "FileOpen", "Open Recent", "FileSave", "FileSaveAs", "Exit"}));
    QAction* recentItem = io_->menuAction("Open Recent");
    QMenu* recent = recentItem->menu();
    ASSERT_NE(recent, nullptr);
    // The entries as the user sees them when the menu opens: the full path
    // (the tool tip), greyed or not.
    auto entries = [&] {
        emit file->aboutToShow();
        emit recent->aboutToShow();
        QStringList shown;
        for (QAction* a : recent->actions())
            shown << (a->isSeparator() ? "-" : a->toolTip()) + (a->isEnabled() ? "" : " (grey)");
        return shown;
    };
    // f8.mc is removed below.
    auto listed = [&](std::initializer_list<const char*> names) {
        QStringList shown;
        for (const char* n : names) shown << path(n) + (std::strcmp(n, "f8.mc") == 0 ? " (grey)" : "");
        return shown << "-"
                     << "Clear List";
    };
    EXPECT_EQ(entries(), (QStringList{"-", "Clear List (grey)"}));
    EXPECT_FALSE(recentItem->isEnabled());

    // All ten files are saved, and all but f4 are opened. The list keeps eight, newest first: f9,
    // f8, f7, f6, f5, f3, f2, f1.
    for (int i = 0; i < 10; ++i) {
        const std::string name = "f" + std::to_string(i) + ".mc";
        saveConfiguration(*newConfiguration(), (dir_ / name).string());
        if (i != 4) {
            ASSERT_TRUE(io_->editor().openFile((dir_ / name).string()));
        }
    }
    {
        // A relative path is listed as the absolute one.
        const fs::path cwd = fs::current_path();
        // Changing the working directory lets openFile take bare names, which the list must store
        // as absolute paths. The old directory is restored straight after.
        fs::current_path(dir_);
        ASSERT_TRUE(io_->editor().openFile("f4.mc"));
        ASSERT_TRUE(io_->editor().openFile("f6.mc"));
        fs::current_path(cwd);
    }
    // A file refused is not listed.
    { std::ofstream(path("old.mc").toStdString(), std::ios::binary) << std::string(15000, 'x'); }
    answerMessageBox(nullptr);
    EXPECT_FALSE(io_->editor().openFile(path("old.mc").toStdString()));
    // Saving lists the file saved.
    answerFileDialog(path("a&b.mc"));
    io_->menuAction("FileSaveAs")->trigger();
    fs::remove(dir_ / "f8.mc");
    // Trace: opening f4 gives f4, f9, f8, f7, f6, f5, f3, f2. Reopening f6 moves it to the top.
    // The refused old.mc adds nothing. Saving a&b.mc pushes f2 out of the eight.
    EXPECT_EQ(entries(), listed({"a&b.mc", "f6.mc", "f4.mc", "f9.mc", "f8.mc", "f7.mc", "f5.mc", "f3.mc"}));
    EXPECT_TRUE(recentItem->isEnabled());
    // The visible text is "&1", then the name with & doubled so it is not taken as a mnemonic,
    // then the folder in native separators; chopped(1) drops the trailing separator of path("").
    EXPECT_EQ(recent->actions()[0]->text(), "&1 a&&b.mc  (" + QDir::toNativeSeparators(path("")).chopped(1) + ")");

    // An entry that fails to open stays where it was.
    { std::ofstream(path("f3.mc").toStdString(), std::ios::binary) << std::string(15000, 'x'); }
    const int open = io_->tree()->topLevelItemCount();
    QString shown;
    answerMessageBox(&shown);
    // Entry 7 is f3.mc, now overwritten with a 15000-byte file that is refused as Old DataBase.
    // The count of open boards and the list must stay unchanged.
    recent->actions()[7]->trigger();
    EXPECT_EQ(shown, "MESSAGE|Old DataBase");
    EXPECT_EQ(io_->tree()->topLevelItemCount(), open);
    EXPECT_EQ(entries(), listed({"a&b.mc", "f6.mc", "f4.mc", "f9.mc", "f8.mc", "f7.mc", "f5.mc", "f3.mc"}));

    // An entry opens as FileOpen does, and moves to the top.
    recent->actions()[6]->trigger();
    EXPECT_EQ(io_->tree()->topLevelItemCount(), open + 1);
    EXPECT_EQ(io_->statusPanel(1)->text(), path("f5.mc"));
    const QStringList last = listed({"f5.mc", "a&b.mc", "f6.mc", "f4.mc", "f9.mc", "f8.mc", "f7.mc", "f3.mc"});
    EXPECT_EQ(entries(), last);

    // The list is shared with the next window, until cleared.
    io_ = std::make_unique<MainWindow>();
    file = io_->menuBar()->actions().value(0)->menu();
    recentItem = io_->menuAction("Open Recent");
    recent = recentItem->menu();
    EXPECT_EQ(entries(), last);
    recent->actions().last()->trigger();
    EXPECT_EQ(entries(), (QStringList{"-", "Clear List (grey)"}));
    EXPECT_FALSE(recentItem->isEnabled());
}

// Dropping files on the window: the drag is taken only when it carries a
// configuration file; each one opens as FileOpen opens it, and anything
// dropped with them is named in one message and left alone.
TEST_F(MainWindowTest, DropToOpen) {
    saveConfiguration(*newConfiguration(), path("a.mc").toStdString());
    saveConfiguration(*newConfiguration(), path("B.MC").toStdString());
    { std::ofstream(path("notes.txt").toStdString()) << "notes\n"; }
    const QUrl a = QUrl::fromLocalFile(path("a.mc"));
    const QUrl upper = QUrl::fromLocalFile(path("B.MC"));
    const QUrl notes = QUrl::fromLocalFile(path("notes.txt"));
    const QUrl remote("https://example.com/site.mc");
    const QString refused = "Not a configuration file (.mc): ";
    struct Case {
        const char* what;
        QList<QUrl> urls;
        bool accepted;
        int opened;
        QStringList messages;
    };
    const Case cases[] = {
        {"one file", {a}, true, 1, {}},
        {"the extension in capitals", {upper}, true, 1, {}},
        {"another kind of file", {notes}, true, 0, {refused + path("notes.txt")}},
        {"a file elsewhere", {remote}, true, 0, {refused + "https://example.com/site.mc"}},
        {"a mix",
         {a, notes, upper, remote},
         true,
         2,
         {refused + path("notes.txt") + "\n" + refused + "https://example.com/site.mc"}},
    };

    // Every message box is answered and recorded.
    QStringList shown;
    // A timer answers every message box with Ok and records its text, because the refusal box can
    // appear after the drop event has returned.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(10);

    for (const Case& c : cases) {
        shown.clear();
        const int before = io_->tree()->topLevelItemCount();
        QMimeData mime;
        mime.setUrls(c.urls);
        // The events are sent to the window itself, so the tree's centre is mapped into window
        // coordinates.
        const QPoint at = io_->tree()->mapTo(io_.get(), io_->tree()->rect().center());
        // Shift proposes a move; the files are only ever copied from.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(io_.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << c.what;
        }

        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(io_.get(), &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << c.what;
        }
        const int expected = before + c.opened;
        // Opening may finish after the drop event returns, so the test waits until both the root
        // count and the number of messages reach the expected values. In the mix, both refused
        // URLs share one box, joined by a newline.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return io_->tree()->topLevelItemCount() == expected && shown.size() == c.messages.size();
        })) << c.what;
        EXPECT_EQ(io_->tree()->topLevelItemCount(), expected) << c.what;
        EXPECT_EQ(shown, c.messages) << c.what;
    }
    // In the mix, B.MC is the last file opened, after a.mc, matching the drop order.
    EXPECT_EQ(io_->statusPanel(1)->text(), path("B.MC")) << "opened in the order dropped";
}

// A verified Write: "VERIFIED" after the write's own text when the board
// holds what was sent; the Compare view on the differing row when the
// board stored a byte wrong.
TEST_F(MainWindowTest, VerifyAfterWriteOpensTheComparisonOnADifference) {
    SimProcess sim({});
    QTest::mouseClick(io_->button(0), Qt::LeftButton);
    io_->link().chooseConnection(sim.path());
    QTest::mouseClick(io_->button(5), Qt::LeftButton);
    io_->menuAction("Verify After Write")->trigger();
    clickItem(itemFor(0, TField::OUTPUT2_));

    QString written, verified;
    answerMessageBox(&written);
    // written takes the write's own message, and the answer for verified is queued only once a
    // further box opens, so each string receives a separate box.
    answerNext<QMessageBox>([&verified](QMessageBox*) { answerMessageBox(&verified); });
    QTest::mouseClick(io_->button(7), Qt::LeftButton);  // Write
    ASSERT_TRUE(QTest::qWaitFor([&] { return !verified.isEmpty(); }, 5000));
    EXPECT_EQ(written, "MESSAGE|SENT SUCCESSFULLY");
    EXPECT_EQ(verified, "MESSAGE|VERIFIED");
    EXPECT_EQ(io_->findChild<CompareDialog*>(), nullptr);

    // Tells the simulator to store a byte wrongly. Verification then finds one difference and
    // opens the Compare view on it.
    sim.command("corrupt");
    answerMessageBox(&written);
    QTest::mouseClick(io_->button(7), Qt::LeftButton);
    CompareDialog* cmp = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (cmp = io_->findChild<CompareDialog*>()) != nullptr; }, 5000));
    ASSERT_EQ(cmp->differences().size(), 1u);
    EXPECT_EQ(cmp->table()->item(0, 1)->text(), "Push/Notification (On State Change)");
    EXPECT_EQ(cmp->table()->item(0, 2)->text(), "OFF");
    EXPECT_EQ(cmp->table()->item(0, 3)->text(), "ON");
    // The comparison shows OFF sent and ON read back, while the local record keeps 0.
    EXPECT_EQ(cfg(0).Outputs[1].Push_int, 0) << "the configuration written stays as it was";
}

TEST_F(MainWindowTest, EditAndToolsMenus) {
    QTest::mouseClick(io_->button(0), Qt::LeftButton);
    QTest::mouseClick(io_->button(0), Qt::LeftButton);
    // The File menu stays as it is; Edit, Tools and Help sit beside it.
    QStringList menus;
    for (QAction* a : io_->menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{"File", "Edit", "Tools", "Help"}));

    // Undo and redo act on the configuration of the current node.
    clickItem(itemFor(0, TField::OUTPUT1_));
    typeInto("Pulse (Sec.)", "12");
    ASSERT_EQ(unsigned{cfg(0).Outputs[0].pulse_Int}, 12u);
    // The window must be active, with focus on the tree rather than in a grid editor, for Ctrl+Z
    // and Ctrl+Y to reach the window's undo and redo.
    io_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(io_.get()));
    io_->tree()->setFocus();
    QTest::keyClick(io_.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(unsigned{cfg(0).Outputs[0].pulse_Int}, 0u);
    EXPECT_EQ(io_->grid()->valueAt(rowOf("Pulse (Sec.)")), "0") << "the grid follows";
    QTest::keyClick(io_.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(unsigned{cfg(0).Outputs[0].pulse_Int}, 12u);

    // Compare with the other open configuration: the edited row differs;
    // a double click shows it.
    cfg(1).Outputs[0].Name.assignClear("Output #1");
    // Accepts the configuration picker with its preselected choice.
    answerNext<QInputDialog>([](QInputDialog* d) { QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection); });
    io_->compareWith();
    auto* cmp = io_->findChild<CompareDialog*>();
    ASSERT_NE(cmp, nullptr);
    ASSERT_EQ(cmp->differences().size(), 2u);  // the board's name and the pulse
    const int row = cmp->table()->rowCount() - 1;
    // Emitting jumpTo with the last row's field and key does what a double click does: it selects
    // that section and that row in the grid.
    emit cmp->jumpTo(cmp->differences()[static_cast<std::size_t>(row)].field,
                     QString::fromStdString(cmp->differences()[static_cast<std::size_t>(row)].key));
    EXPECT_EQ(io_->editor().state().IdxField, TField::OUTPUT1_);
    EXPECT_EQ(io_->grid()->keyAt(io_->grid()->currentRow()), "Pulse (Sec.)");
    cmp->close();

    // The event log and the report.
    cfg(0).Events.EventsArray[3].datetime = 1700000000;
    cfg(0).Events.EventsArray[3].Types = t_EvType::TYPE_INPUT_OPEN;
    io_->showEventLog();
    auto* log = io_->findChild<EventLogDialog*>();
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->table()->rowCount(), 1);
    EXPECT_EQ(log->table()->item(0, 0)->text(), "3");
    EXPECT_EQ(log->table()->item(0, 1)->text(), "2023-11-14 22:13:20");
    EXPECT_EQ(log->table()->item(0, 2)->text(), "INPUT_OPEN");
    log->close();
    // The report goes to the path answered in the file dialog.
    answerFileDialog(path("report.pdf"));
    io_->exportReportCommand();
    EXPECT_TRUE(fs::exists(dir_ / "report.pdf"));
}

}  // namespace
