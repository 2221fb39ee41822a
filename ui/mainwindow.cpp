/*
 * Builds the setup program's main window and serves as the view that the Editor, the DeviceLink
 * and the UndoManager talk to. The constructor makes those three first, gives each this window,
 * and then builds the tool bar, the menus, the tree-and-grid centre and the status bar. Button and
 * menu commands go to the editor or the link, and link commands run through guarded so that a
 * std::exception becomes an error box. Tree items map to TreeNode pointers both ways, through
 * UserRole data and items_, and selectNode uses commitRefused_ to keep a refused grid edit from
 * leaving its section. Window layout, transfer options, the last folder and the last port are kept
 * in QSettings between runs.
 */
#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "configdb/console.h"
#include "configdb/dbfile.h"
#include "ui/about.h"
#include "ui/comparedialog.h"
#include "ui/eventlogdialog.h"
#include "ui/icons.h"
#include "ui/logindialog.h"
#include "ui/myspinsplash.h"
#include "ui/portchoice.h"
#include "ui/recentfiles.h"
#include "ui/report.h"
#include "ui/undo.h"
#include "ui/valuegrid.h"

namespace dalv::ui {
using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;

namespace {

// Converts between the std::string of the editor and link and the QString of the widgets, using
// UTF-8 both ways as fromStdString and toStdString define.
QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

// The positions of the tool-bar buttons, the order they are made in, and
// the two places of the bar that hold no button.
enum class Position : int {
    // The first thirteen values index kToolBar and buttons_, so their order must match that
    // table's rows. The two negative values can never be mistaken for a button index.
    New,
    Open,
    Save,
    SaveAs,
    Delete,
    Connect,
    Read,
    Write,
    WriteAll,
    ReadAll,
    Resync,
    Restart,
    Exit,
    Separator = -1,
    Spring = -2,
};

// The bar, left to right: buttons, separators and the spring that pushes
// Exit to the right end.
using P = Position;
// ReadAll comes before WriteAll on the bar, although the table makes them the other way round;
// only this list sets the order on the bar.
constexpr Position kBarLayout[] = {P::New,       P::Open,      P::Save,      P::SaveAs, P::Delete,
                                   P::Separator, P::Connect,   P::Separator, P::Read,   P::Write,
                                   P::ReadAll,   P::WriteAll,  P::Separator, P::Resync, P::Separator,
                                   P::Restart,   P::Separator, P::Spring,    P::Exit};
// Index of the connect button. Its picture, caption, drop-down and enabled state are handled apart
// from the other buttons.
constexpr int kConnect = underlying(Position::Connect);

// The bar is 70 high so it can hold 66-high buttons with a 48 x 48 picture and the caption under
// it.
constexpr int kToolBarHeight = 70;
constexpr int kButtonHeight = 66;
// Starting width of the tree pane. buildCentre gives the rest of the 1115-wide window, less the
// 10-pixel handle, to the value frame.
constexpr int kTreeWidth = 265;
// Fixed widths of the three status panels; the third one also holds the progress bar.
constexpr int kStatusPanels[3] = {250, 500, 200};

const char* const kMcFilter = "*.mc";

// Where the window remembers its choices between runs
// (~/.config/dalv54-setup/dalv54-setup.conf), and their keys.
const char* const kSettingsName = "dalv54-setup";
const char* const kFastTransfersKey = "transfers/fast";
const char* const kVerifyAfterWriteKey = "transfers/verifyAfterWrite";
const char* const kGeometryKey = "window/geometry";
const char* const kWindowStateKey = "window/state";
const char* const kSplitterKey = "window/splitter";
// Folder of the last file chosen in an open or save dialog.
const char* const kLastFolderKey = "dialogs/lastFolder";

// The button's own width, or more when its caption needs it in the
// platform's font (the widths were made for a smaller one).
void fitButton(QToolButton* b, int width) {
    // Limits from an earlier call are cleared first, so a second fit starts afresh. Example: a
    // 50-wide button whose caption measures 60 gets 60 + 12 = 72.
    b->setMinimumSize(0, 0);
    b->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const int textWidth = b->fontMetrics().horizontalAdvance(b->text()) + 12;
    b->setFixedSize(std::max(width, textWidth), kButtonHeight);
}

}  // namespace

QString buildInfo() {
#ifdef DALV_VERSION
    const QString v = QStringLiteral(DALV_VERSION);
    if (v.isEmpty()) return {};
    // Always four parts: major.minor.release.build.
    QStringList parts = v.split('.');
    while (parts.size() < 4) parts << "0";
    return parts.mid(0, 4).join('.');
#else
    return QStringLiteral("Versione non disponibile");
#endif
}

// ---- The tool bar ----------------------------------------------------------

struct MainWindow::ToolBarAction {
    const char* text = "";  // the caption under the picture
    ToolBarPicture picture = ToolBarPicture::New;
    const char* toolTip = "";  // empty: none
    // The member run by the button or by its action; every table row sets one.
    void (MainWindow::*run)() = nullptr;
    int width = 0;                // at least this wide
    const char* objectName = "";  // the button's
    // A communication command: an action, so that its button follows the
    // enabled state of all of them.
    bool transfer = false;
    // The button is made and placed in the bar but is not shown.
    bool hidden = false;
};

// Rows are in Position order, and row i becomes buttons_[i]. A new button therefore needs a row
// here, a Position value and a place in kBarLayout.
const MainWindow::ToolBarAction MainWindow::kToolBar[kButtons] = {
    {.text = "New",
     .picture = ToolBarPicture::New,
     .toolTip = "New Configuration",
     .run = &MainWindow::runNew,
     .width = 100,
     .objectName = "Button1"},
    {.text = "FileOpen",
     .picture = ToolBarPicture::Open,
     .toolTip = "Open an existing configuration",
     .run = &MainWindow::runOpen,
     .width = 100,
     .objectName = "Button3"},
    // The plain save runs from "FileSaveAs"; this one stays hidden.
    {.text = "FileSave",
     .picture = ToolBarPicture::Save,
     .toolTip = "",
     .run = &MainWindow::runSave,
     .width = 100,
     .objectName = "Button4",
     .hidden = true},
    {.text = "FileSaveAs",
     .picture = ToolBarPicture::SaveAs,
     .toolTip = "Save Configuration",
     .run = &MainWindow::runSaveAs,
     .width = 100,
     .objectName = "Button5"},
    {.text = "Delete",
     .picture = ToolBarPicture::Delete,
     .toolTip = "Delete Configuration",
     .run = &MainWindow::runDelete,
     .width = 100,
     .objectName = "Button8"},
    // Its picture shows whether the board is connected.
    {.text = "Connect",
     .picture = ToolBarPicture::Disconnected,
     .toolTip = "Connect to Dalv-54\nSelect the connection type first",
     .run = &MainWindow::runConnect,
     .width = 123,
     .objectName = "Button2"},
    {.text = "Read",
     .picture = ToolBarPicture::Read,
     .toolTip = "Read single field",
     .run = &MainWindow::runRead,
     .width = 50,
     .objectName = "Button9",
     .transfer = true},
    {.text = "Write",
     .picture = ToolBarPicture::Write,
     .toolTip = "Write single field",
     .run = &MainWindow::runWrite,
     .width = 50,
     .objectName = "Button10",
     .transfer = true},
    {.text = "Write All",
     .picture = ToolBarPicture::WriteAll,
     .toolTip = "Write All Configuration",
     .run = &MainWindow::runWriteAll,
     .width = 50,
     .objectName = "Button12",
     .transfer = true},
    {.text = "Read All",
     .picture = ToolBarPicture::ReadAll,
     .toolTip = "Read All Configuration",
     .run = &MainWindow::runReadAll,
     .width = 50,
     .objectName = "Button13",
     .transfer = true},
    {.text = "Cloud Resync",
     .picture = ToolBarPicture::CloudResync,
     .toolTip = "Resynchronization of the OLB appl.",
     .run = &MainWindow::runResync,
     .width = 71,
     .objectName = "Button7",
     .transfer = true},
    {.text = "Restart",
     .picture = ToolBarPicture::Restart,
     .toolTip = "Restart DALV-54",
     .run = &MainWindow::runRestart,
     .width = 50,
     .objectName = "Button11",
     .transfer = true},
    {.text = "Exit",
     .picture = ToolBarPicture::Exit,
     .toolTip = "Exit|Quits the application",
     .run = &MainWindow::runExit,
     .width = 50,
     .objectName = "Button6"},
};

// Only std::exception and the types derived from it become an error box; any other exception
// leaves through the caller.
template <class F>
void MainWindow::guarded(F&& command) {
    try {
        command();
    } catch (const std::exception& e) {
        showError(e.what());
    }
}

void MainWindow::runNew() { editor_->createConfiguration(); }
void MainWindow::runOpen() { editor_->openWithDialog(Command::Open); }
void MainWindow::runSave() { editor_->saveCurrent(Command::None); }
void MainWindow::runSaveAs() { editor_->saveCurrent(Command::SaveAs); }
// The root count before and after tells whether a configuration really went, since the call can
// leave the tree as it was. The link is told only in that case.
void MainWindow::runDelete() {
    const auto before = editor_->tree().roots().size();
    editor_->deleteConfiguration(nodeOf(tree_->currentItem()));
    if (editor_->tree().roots().size() != before) link_->configurationDeleted();
}
// The connect runs guarded, and the port check below runs whether or not it threw.
void MainWindow::runConnect() {
    guarded([this] { link_->connectChosen(); });
    // A port that opened is chosen again at the next start.
    if (link_->path() == LinkPath::Serial && link_->connected() && link_->lastPortError().empty()) {
        QSettings settings(kSettingsName, kSettingsName);
        rememberLastPort(settings, qs(link_->chosenConnection()));
    }
}
void MainWindow::runRead() {
    guarded([this] { link_->readSection(); });
}
void MainWindow::runWrite() {
    guarded([this] { link_->writeSection(); });
}
void MainWindow::runWriteAll() {
    guarded([this] { link_->startWriteAll(); });
}
void MainWindow::runReadAll() {
    guarded([this] { link_->startReadAll(); });
}
void MainWindow::runResync() {
    guarded([this] { link_->resyncBoard(); });
}
void MainWindow::runRestart() {
    guarded([this] { link_->restartBoard(); });
}
// Closing goes through closeEvent, so the editor can still keep the window open.
void MainWindow::runExit() { close(); }

// ---- The window ------------------------------------------------------------

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    // The order matters. The link and the undo manager are given *editor_, so the editor must come
    // first. The build steps below need link_ and undo_, and restoreWindowSettings needs the tool
    // bar and the splitter that those steps make.
    editor_ = std::make_unique<Editor>(*this, diagnosticStream());
    link_ = new DeviceLink(*editor_, *this, *this, diagnosticStream(), this);
    undo_ = new UndoManager(*editor_, *this, this);

    setWindowTitle("[DALV 5/4 SETUP] (Build:" + buildInfo() + ")");
    buildToolBar();
    buildMenu();
    buildCentre();
    buildEditAndToolsMenus();
    buildHelpMenu();
    buildStatusBar();

    // Ctrl+Shift+F8 switches the extra cloud-domain prompt of the login.
    auto* domain = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F8), this);
    // As an application shortcut it works while any window of the program is active. The flag only
    // changes what askCloudLogin shows the next time it opens.
    domain->setContext(Qt::ApplicationShortcut);
    connect(domain, &QShortcut::activated, this, [this] { setDomainCloud_ = !setDomainCloud_; });

    // Tool tips of the tool-bar buttons come from their table.
    qApp->installEventFilter(this);

    // comm_ and the connect button exist only after buildToolBar. Every transfer command and the
    // connect button start disabled until enableTransferCommands or enableConnect turns them on.
    enableTransferCommands(false);
    enableConnect(false);
    grid_->setTitles("ITEMS", "VALUE");
    splash_ = new BusyIndicator(this);

    resize(1115, 675);
    // Centres the 1115 x 675 window on its screen. restoreWindowSettings below moves it again when
    // a geometry was saved.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

    // The port of the last run, when it is still there.
    const QString port = lastPort(QSettings(kSettingsName, kSettingsName));
    // A remembered port that is no longer in the list is left unchosen.
    if (portPresent(port, listSerialPorts())) link_->chooseConnection(ss(port));
    restoreWindowSettings();
    setAcceptDrops(true);
}

// The filter sits on the whole application, so it is taken off before the window's members are
// destroyed.
MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    if (splash_) splash_->stop();
}

void MainWindow::buildToolBar() {
    auto* bar = addToolBar("Tools");
    bar->setObjectName("toolBar");  // names it in the saved window state
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setFixedHeight(kToolBarHeight);
    bar->setIconSize(QSize(48, 48));

    // All buttons are made first, in table order, so buttons_[i] matches kToolBar[i] before the
    // layout loop places them.
    for (int i = 0; i < kButtons; ++i) {
        const ToolBarAction& a = kToolBar[i];
        auto* b = new QToolButton(bar);
        b->setObjectName(QLatin1String(a.objectName));
        b->setText(a.text);
        b->setIcon(toolBarImage(a.picture));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        fitButton(b, a.width);
        b->setAutoRaise(true);
        buttons_[i] = b;
    }

    // The arrow of the connect button lists the connections.
    buttons_[kConnect]->setPopupMode(QToolButton::MenuButtonPopup);
    for (const Position place : kBarLayout) {
        if (place == Position::Separator) {
            bar->addSeparator();
        } else if (place == Position::Spring) {
            auto* spring = new QWidget(bar);
            spring->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            bar->addWidget(spring);
        } else {
            const int i = underlying(place);
            // addWidget returns the bar's own action for the button, and hiding that action hides
            // the button inside the bar.
            bar->addWidget(buttons_[i])->setVisible(!kToolBar[i].hidden);
        }
    }

    // The communication commands are actions so menu and buttons share
    // their enabled state; the others run on a click of their button.
    std::size_t transfers = 0;
    for (int i = 0; i < kButtons; ++i) {
        const ToolBarAction& a = kToolBar[i];
        QToolButton* b = buttons_[i];
        const auto run = a.run;
        if (a.transfer) {
            QAction* action = new QAction(b->icon(), b->text(), this);
            // comm_ takes one action per transfer row, in table order; the table has six such
            // rows.
            comm_[transfers++] = action;
            b->setDefaultAction(action);
            // The fit runs again once the action is the button's default, so the width follows the
            // caption the button now takes from the action.
            fitButton(b, a.width);
            // The member pointer is copied into the lambda, so the table row is not needed when
            // the command runs.
            connect(action, &QAction::triggered, this, [this, run] { (this->*run)(); });
        } else {
            connect(b, &QToolButton::clicked, this, [this, run] { (this->*run)(); });
        }
    }

    // The drop-down of the connect button is filled when it opens, and again
    // while it is open when ports come or go; no polling while it is closed.
    auto* menu = new QMenu(buttons_[kConnect]);
    buttons_[kConnect]->setMenu(menu);
    // The timer is a child of the menu, so it is destroyed with it.
    auto* poll = new QTimer(menu);
    poll->setObjectName("portPoll");
    poll->setInterval(timing::kPortPollMs);
    // On opening, the menu is cleared first so the fill below always rebuilds it, and polling
    // starts; hiding the menu stops the timer.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, poll] {
        menu->clear();
        fillConnectMenu(menu);
        link_->connectionMenuShown();
        poll->start();
    });
    connect(menu, &QMenu::aboutToHide, poll, &QTimer::stop);
    // While the menu is open, each poll rebuilds it only when the entries have changed (see
    // fillConnectMenu).
    connect(poll, &QTimer::timeout, this, [this, menu] { fillConnectMenu(menu); });
}

void MainWindow::fillConnectMenu(QMenu* menu) {
    const auto entries =
        connectEntries(link_->connectionChoices(), typedPorts(QSettings(kSettingsName, kSettingsName)));
    // The captions as given: a '&' in a port's description is no shortcut.
    auto caption = [](const ConnectEntry& e) { return QString(e.label).replace('&', "&&"); };
    const QList<QAction*> shown = menu->actions();
    // When every caption matches the shown actions one for one and in order, the menu is left as
    // it is, so an open menu is not rebuilt under the pointer on every poll.
    if (std::equal(entries.begin(), entries.end(), shown.begin(), shown.end(),
                   [&](const ConnectEntry& e, const QAction* a) { return caption(e) == a->text(); }))
        return;
    menu->clear();
    for (const ConnectEntry& e : entries) {
        QAction* a = menu->addAction(caption(e));
        // An entry without a connection is the one that asks for another port.
        if (e.connection.isEmpty()) {
            connect(a, &QAction::triggered, this, [this] { askOtherPort(); });
            continue;
        }
        a->setCheckable(true);
        // The check mark goes on the link's chosen connection, which is read again each time the
        // menu is filled.
        a->setChecked(e.connection == qs(link_->chosenConnection()));
        // The connection is captured as its own std::string, so the action does not depend on the
        // entries list, which ends with this call.
        connect(a, &QAction::triggered, this, [this, c = ss(e.connection)] { link_->chooseConnection(c); });
    }
}

// The typed path is remembered before it is chosen, so it is listed next time even if it fails to
// open.
void MainWindow::askOtherPort() {
    QSettings settings(kSettingsName, kSettingsName);
    OtherPortDialog dlg(typedPorts(settings), this);
    if (dlg.exec() != QDialog::Accepted) return;
    rememberTypedPort(settings, dlg.path());
    link_->chooseConnection(ss(dlg.path()));
}

void MainWindow::buildMenu() {
    QMenu* file = menuBar()->addMenu("File");
    // Each item gets an application-wide shortcut when a key is given and joins fileMenu_, which
    // menuAction searches by caption.
    auto item = [&](const char* caption, auto slot, QKeySequence key = {}) {
        QAction* a = file->addAction(caption);
        a->setShortcut(key);
        a->setShortcutContext(Qt::ApplicationShortcut);
        connect(a, &QAction::triggered, this, slot);
        fileMenu_ << a;
    };
    item("New", [this] { editor_->createConfiguration(); });
    // Unlike the tool-bar button, which passes Command::Open, this menu item opens with
    // Command::None.
    item(
        "FileOpen", [this] { editor_->openWithDialog(Command::None); }, QKeySequence(Qt::CTRL | Qt::Key_O));
    // The recent-files submenu sits between FileOpen and FileSave.
    buildRecentMenu(file);
    item("FileSave", [this] { editor_->saveCurrent(Command::None); });
    item(
        "FileSaveAs", [this] { editor_->saveCurrentAs(); }, QKeySequence(Qt::CTRL | Qt::Key_S));
    item("Exit", [this] { close(); });
}

void MainWindow::buildRecentMenu(QMenu* file) {
    recent_ = new RecentFilesMenu(kSettingsName, file);
    fileMenu_ << file->addMenu(recent_);
    connect(recent_, &RecentFilesMenu::chosen, this, &MainWindow::openPath);
    // Every file the editor reports as used is added to the recent list.
    editor_->onFileUsed = [this](const std::string& path) { recent_->add(qs(path)); };
}

// Opening from the recent list or from a drop records Command::None first, as the FileOpen menu
// item does.
void MainWindow::openPath(const QString& path) {
    editor_->recordCommand(Command::None);
    editor_->openFile(ss(path));
}

// Returns the first action in fileMenu_ whose text is exactly this caption, or nullptr. The list
// holds the File items, the recent submenu's action and the Tools items.
QAction* MainWindow::menuAction(const QString& caption) const {
    for (QAction* a : fileMenu_)
        if (a->text() == caption) return a;
    return nullptr;
}

void MainWindow::buildEditAndToolsMenus() {
    QMenu* edit = menuBar()->addMenu("Edit");
    edit->addAction(undo_->undoAction());
    edit->addAction(undo_->redoAction());
    QMenu* tools = menuBar()->addMenu("Tools");
    fileMenu_ << tools->addAction("Event Log...", this, [this] { showEventLog(); });
    fileMenu_ << tools->addAction("Compare With...", this, [this] { compareWith(); });
    fileMenu_ << tools->addAction("Export Report...", this, [this] { exportReportCommand(); });

    // How the transfers run: check items, remembered between runs.
    tools->addSeparator();
    const QSettings settings(kSettingsName, kSettingsName);
    // apply runs once now with the stored value, so the link starts as it was last left, and it
    // runs again on each toggle after the new value is stored. A missing key counts as false.
    auto checkItem = [&](const char* caption, const char* key, std::function<void(bool)> apply) {
        QAction* a = tools->addAction(caption);
        a->setCheckable(true);
        a->setChecked(settings.value(key, false).toBool());
        apply(a->isChecked());
        connect(a, &QAction::toggled, this, [key, apply](bool on) {
            QSettings(kSettingsName, kSettingsName).setValue(key, on);
            apply(on);
        });
        fileMenu_ << a;
    };
    checkItem("Fast Transfers", kFastTransfersKey,
              [this](bool on) { link_->setPacing(on ? Pacing::Fast : Pacing::Normal); });
    checkItem("Verify After Write", kVerifyAfterWriteKey, [this](bool on) { link_->setVerifyAfterWrite(on); });
    // A verified write whose sections came back otherwise shows how.
    connect(link_, &DeviceLink::transferEnded, this, [this] {
        // Only a Mismatch opens the differences; any other outcome shows nothing here.
        if (link_->outcome().result == Outcome::Mismatch) showWriteDifferences();
    });
}

void MainWindow::buildHelpMenu() {
    userGuideFile_ = defaultUserGuideFile();
    QMenu* help = menuBar()->addMenu("Help");
    help->addAction("User Guide", QKeySequence::HelpContents, this, [this] { showUserGuide(); });
    help->addAction("About DALV-54 Setup", this, [this] { showAbout(); })->setMenuRole(QAction::AboutRole);
}

void MainWindow::showUserGuide() {
    // A missing file and a browser that fails to start get different warnings, and both name the
    // path.
    if (!QFileInfo(userGuideFile_).isFile()) {
        QMessageBox::warning(this, "User Guide",
                             "The user guide is not installed: it was looked for at\n" + userGuideFile_);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(userGuideFile_))) {
        QMessageBox::warning(this, "User Guide", "No web browser could be started to show\n" + userGuideFile_);
    }
}

void MainWindow::showAbout() { QMessageBox::about(this, "About DALV-54 Setup", aboutText()); }

void MainWindow::showWriteDifferences() {
    const ReadBack& readBack = link_->readBack();
    // The dialog is non-modal and deleted when closed, and jumping to a row leaves it open.
    auto* dlg = new CompareDialog(readBack.differences(), readBack.sent(), "Sent", "Read back", this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &CompareDialog::jumpTo, this, [this](TField f, QString key) { showRow(f, key); });
    dlg->show();
}

// Returns nullptr when the current node belongs to no configuration, after telling the user. Each
// Tools command stops in that case.
TDataRec* MainWindow::currentConfiguration() {
    TDataRec* cfg = configOf(editor_->state().CurrentNode);
    if (!cfg) showMessage("Select The Configuration First");
    return cfg;
}

void MainWindow::showEventLog() {
    TDataRec* cfg = currentConfiguration();
    if (!cfg) return;
    auto* dlg = new EventLogDialog(*cfg, qs(cfg->Name.text()), this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->show();
}

void MainWindow::compareWith() {
    TDataRec* a = currentConfiguration();
    if (!a) return;
    // Another open configuration, or a .mc file.
    QStringList choices;
    // others and choices are filled in step, with the file entry added last, so one list index
    // picks the same configuration in both.
    std::vector<const TDataRec*> others;
    for (const auto& r : editor_->tree().roots()) {
        if (r->section.config == a) continue;
        others.push_back(r->section.config);
        choices << qs(r->caption);
    }
    const QString fromFile = "A .mc file...";
    choices << fromFile;
    bool ok = false;
    // When no other configuration is open, the only choice is a file and no list is shown.
    const QString choice =
        choices.size() == 1 ? fromFile
                            : QInputDialog::getItem(this, "Compare With...",
                                                    "Compare " + qs(a->Name.text()) + " with:", choices, 0, false, &ok);
    // A cancelled list ends the command; ok is read only when the list was shown.
    if (choices.size() > 1 && !ok) return;
    std::unique_ptr<TDataRec> fileRec;
    const TDataRec* b = nullptr;
    QString nameB;
    if (choice == fromFile) {
        const auto path = askOpenFileName();
        if (!path) return;
        try {
            // A refused configuration gets a plain message, and any other failure gets an error
            // box.
            fileRec = openConfiguration(*path);
        } catch (const ConfigurationRefused& e) {
            showMessage(e.what());
            return;
        } catch (const std::exception& e) {
            showError(e.what());
            return;
        }
        // b points into fileRec, which lives until this method returns.
        b = fileRec.get();
        nameB = qs(*path);
    } else {
        const int i = static_cast<int>(choices.indexOf(choice));
        b = others[static_cast<std::size_t>(i)];
        nameB = choice;
    }
    auto* dlg = new CompareDialog(*a, qs(a->Name.text()), *b, nameB, this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &CompareDialog::jumpTo, this, [this](TField f, QString key) { showRow(f, key); });
    dlg->show();
}

void MainWindow::showRow(TField field, const QString& key) {
    // Finds the node from the current node and the field, shows it as if it had been clicked, then
    // makes the value cell (column 1) of the row with this key current. An unknown key leaves the
    // selection on the section.
    TreeNode* node = nodeOfField(editor_->tree(), editor_->state().CurrentNode, field);
    QTreeWidgetItem* item = itemOf(node);
    if (!item) return;
    tree_->setCurrentItem(item);
    selectNode();
    for (int i = 0; i < grid_->itemCount(); ++i) {
        if (grid_->keyAt(i) != key) continue;
        grid_->setCurrentCell(i, 1);
        break;
    }
}

void MainWindow::exportReportCommand() {
    TDataRec* cfg = currentConfiguration();
    if (!cfg) return;
    QFileDialog dlg(this, "Export Report...", QString(), "*.pdf");
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setDefaultSuffix("pdf");
    // Proposes the configuration's name, trimmed of blanks and control characters, as the file
    // name.
    dlg.selectFile(qs(trimSpacesAndControls(cfg->Name.text())) + ".pdf");
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    QString error;
    // exportReport fills error when it returns false.
    if (!exportReport(*cfg, dlg.selectedFiles().first(), &error)) showError(ss(error));
}

void MainWindow::buildCentre() {
    auto* split = splitter_ = new QSplitter(Qt::Horizontal, this);
    split->setHandleWidth(10);
    split->setChildrenCollapsible(false);

    tree_ = new QTreeWidget(split);
    tree_->setHeaderHidden(true);
    tree_->setIndentation(35);
    tree_->setIconSize(QSize(32, 32));
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The filter sees key releases on the tree and mouse presses on its viewport (see
    // eventFilter).
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
    connect(tree_, &QTreeWidget::itemClicked, this, [this] { selectNode(); });

    frame_ = new QGroupBox(split);
    QFont f = frame_->font();
    f.setBold(true);
    f.setPointSize(12);
    frame_->setFont(f);
    // The title's colour through the palette, not a style sheet: a sheet
    // would route the painting of every widget inside through the slower
    // style-sheet style.
    QPalette titlePalette = frame_->palette();
    titlePalette.setColor(QPalette::WindowText, QColor(64, 128, 128));
    frame_->setPalette(titlePalette);
    auto* lay = new QVBoxLayout(frame_);
    lay->setContentsMargins(2, 2, 2, 2);
    stack_ = new QStackedWidget(frame_);
    // The stack takes back the application palette, so the widgets inside do not inherit the title
    // colour set on the frame.
    stack_->setPalette(QApplication::palette());
    lay->addWidget(stack_);
    grid_ = new ValueGrid(stack_);
    QFont gf = grid_->font();
    gf.setBold(false);
    // Only the frame title is bold at 12 points; the grid goes back to the application's font
    // size.
    gf.setPointSize(QApplication::font().pointSize());
    grid_->setFont(gf);
    empty_ = new QWidget(stack_);
    stack_->addWidget(grid_);
    stack_->addWidget(empty_);
    stack_->setCurrentWidget(grid_);

    grid_->pickListSource = [this](const std::string& key) { return editor_->pickList(key); };
    grid_->onSelectCell = [this](int c, int r, const std::string& k, const std::string& v) {
        editor_->selectCell(c, r, k, v);
    };
    // A refused commit is recorded in commitRefused_, which selectNode reads to keep the current
    // section shown.
    grid_->onValidate = [this](int c, int r, const std::string& k, const std::string& v) {
        const bool ok = editor_->commitCell(c, r, k, v);
        if (!ok) commitRefused_ = true;
        return ok;
    };

    split->addWidget(tree_);
    split->addWidget(frame_);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // The frame gets 1115 - 265 - 10 = 840, so tree, handle and frame fill the starting window
    // width.
    split->setSizes({kTreeWidth, 1115 - kTreeWidth - 10});
    setCentralWidget(split);
}

void MainWindow::buildStatusBar() {
    auto* bar = statusBar();
    bar->setSizeGripEnabled(true);
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new QLabel(bar);
        panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panels_[i]->setFixedWidth(kStatusPanels[i]);
        bar->addWidget(panels_[i]);
    }
    // The bar is a child of the third panel, and layoutPanels places it once the panel has its
    // size.
    progress_ = new QProgressBar(panels_[2]);
    progress_->setTextVisible(false);
    progress_->setRange(0, 100);
    progress_->setValue(0);
}

// Keeps the progress bar exactly inside the third status-bar panel.
void MainWindow::layoutPanels() {
    if (!progress_ || !panels_[2]) return;
    if (progress_->parentWidget() != panels_[2]) progress_->setParent(panels_[2]);
    progress_->setGeometry(panels_[2]->contentsRect());
    progress_->show();
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    layoutPanels();
}

void MainWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    layoutPanels();
}

// The editor can refuse, which keeps the window open. Otherwise both transfer timers and the busy
// indicator stop before the layout is saved.
void MainWindow::closeEvent(QCloseEvent* e) {
    if (!editor_->canClose()) {
        e->ignore();
        return;
    }
    link_->readAllTimer()->stop();
    link_->writeAllTimer()->stop();
    if (splash_) splash_->stop();
    saveWindowSettings();
    e->accept();
}

// ---- Remembered between runs ----------------------------------------------

void MainWindow::restoreWindowSettings() {
    const QSettings settings(kSettingsName, kSettingsName);
    // A window saved on a screen that is gone is put back on a present
    // one: restoreGeometry keeps it within reach.
    restoreGeometry(settings.value(kGeometryKey).toByteArray());
    // An empty or unreadable saved value leaves the layout as it was built.
    restoreState(settings.value(kWindowStateKey).toByteArray());
    splitter_->restoreState(settings.value(kSplitterKey).toByteArray());
}

void MainWindow::saveWindowSettings() {
    QSettings settings(kSettingsName, kSettingsName);
    settings.setValue(kGeometryKey, saveGeometry());
    settings.setValue(kWindowStateKey, saveState());
    settings.setValue(kSplitterKey, splitter_->saveState());
}

// A remembered folder that no longer exists gives an empty string, so the dialog starts in its
// default place.
QString MainWindow::lastFolder() const {
    const QString folder = QSettings(kSettingsName, kSettingsName).value(kLastFolderKey).toString();
    return QFileInfo(folder).isDir() ? folder : QString();
}

void MainWindow::rememberFolder(const QString& chosenFile) {
    QSettings(kSettingsName, kSettingsName).setValue(kLastFolderKey, QFileInfo(chosenFile).absolutePath());
}

// ---- Drop to open -----------------------------------------------------------

namespace {
// A configuration file on this machine, known by its extension.
bool isConfigurationFile(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    const QFileInfo info(url.toLocalFile());
    // Example: C:/a/b.MC is accepted, but a folder named x.mc is not.
    return info.suffix().compare("mc", Qt::CaseInsensitive) == 0 && !info.isDir();
}

// Any drag of files or links is taken, so that what is not a configuration
// file gets a message naming it rather than a silent refusal. Taken as a copy
// whatever the drag proposes: a source told its files were moved would
// delete them.
void acceptCopy(QDropEvent* e) {
    if (e->mimeData()->hasUrls() && !e->mimeData()->urls().isEmpty()) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}
}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* e) { acceptCopy(e); }

void MainWindow::dropEvent(QDropEvent* e) {
    // The drop is accepted first, and the URL list is copied into the later call.
    acceptCopy(e);
    const QList<QUrl> urls = e->mimeData()->urls();
    // Opened from the event loop, so the program the files came from is
    // not kept waiting while an open shows its messages.
    QTimer::singleShot(0, this, [this, urls] { openDropped(urls); });
}

// Each dropped configuration file is opened in turn. Every other item is named, one per line, in a
// single warning at the end.
void MainWindow::openDropped(const QList<QUrl>& urls) {
    QStringList refused;
    for (const QUrl& url : urls) {
        if (isConfigurationFile(url))
            openPath(url.toLocalFile());
        else
            refused << "Not a configuration file (.mc): " +
                           (url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toDisplayString());
    }
    if (refused.isEmpty()) return;
    QMessageBox box(QMessageBox::Warning, windowTitle(), refused.join('\n'), QMessageBox::Ok, this);
    box.exec();
}

// Returns an empty string for a widget that is not a tool-bar button and for a button whose table
// tool tip is empty.
QString MainWindow::hintFor(const QWidget* w) const {
    for (int i = 0; i < kButtons; ++i)
        if (buttons_[i] == w) return QString::fromUtf8(kToolBar[i].toolTip);
    return {};
}

// Installed on the application, the tree and its viewport, so it sees the events of every object.
// It acts only on tool tips of tool-bar buttons, presses on the tree's viewport and arrow-key
// releases on the tree; everything else passes on.
bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        for (int i = 0; i < kButtons; ++i) {
            if (watched != buttons_[i]) continue;
            const QString text = hintFor(buttons_[i]);
            auto* he = static_cast<QHelpEvent*>(e);
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(he->globalPos(), text, buttons_[i]);
            // The event is taken here, so Qt shows no tool tip of its own for the button.
            return true;
        }
    }
    if (watched == tree_->viewport() && e->type() == QEvent::MouseButtonPress) {
        // Any press starts a new attempt to select, so a refusal from before no longer blocks it.
        commitRefused_ = false;
        // A right click only moves the highlight.
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::RightButton) {
            if (QTreeWidgetItem* it = tree_->itemAt(me->position().toPoint())) tree_->setCurrentItem(it);
            // The press is swallowed: the tree never sees it, so no itemClicked and no selectNode
            // follow.
            return true;
        }
    }
    if (watched == tree_ && e->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Arrow keys select on release, after the tree has moved its current item.
        if (key == Qt::Key_Up || key == Qt::Key_Down) selectNode();
    }
    return QMainWindow::eventFilter(watched, e);
}

void MainWindow::selectNode() {
    // A change still in the grid belongs to the section shown so far; if it
    // was refused, the grid keeps the focus and the section stays.
    if (commitRefused_ || !grid_->commitPending()) {
        commitRefused_ = false;
        // Puts the highlight back on the section that is still shown.
        if (shownItem_) tree_->setCurrentItem(shownItem_);
        grid_->setFocus();
        return;
    }
    QTreeWidgetItem* item = tree_->currentItem();
    shownItem_ = item;
    editor_->selectNode(nodeOf(item));
    // The undo manager follows the editor's current node, read after the editor has handled the
    // selection.
    undo_->setCurrentNode(editor_->state().CurrentNode);
}

TreeNode* MainWindow::nodeOf(const QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    // Reads back the pointer that addItem stored; an item without one gives nullptr.
    return reinterpret_cast<TreeNode*>(item->data(0, Qt::UserRole).value<quintptr>());
}

QTreeWidgetItem* MainWindow::addItem(QTreeWidgetItem* parent, TreeNode* node) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, qs(node->caption));
    item->setIcon(0, treeImage(node->picture));
    // The node pointer is kept in the item as an integer, and items_ maps the other way. Both must
    // change together, as treeNodeRemoving does.
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    items_.insert(node, item);
    // Items are made for the whole subtree, depth first.
    for (auto& c : node->children) addItem(item, c.get());
    return item;
}

// ---- EditorView ----------------------------------------------------------

void MainWindow::showMessage(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, "MESSAGE", qs(text), QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::showInformation(const std::string& text) {
    QMessageBox box(QMessageBox::Information, windowTitle(), qs(text), QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::showError(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, windowTitle(), qs(text), QMessageBox::Ok, this);
    box.exec();
}

// Escape or closing the box gives Cancel.
SaveChoice MainWindow::askSaveChanges(const std::string& name) {
    QMessageBox box(QMessageBox::Warning, "MESSAGE", "Save changes to " + qs(name) + "?",
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
        case QMessageBox::Save: return SaveChoice::Save;
        case QMessageBox::Discard: return SaveChoice::Discard;
        default: return SaveChoice::Cancel;
    }
}

std::optional<std::string> MainWindow::askOpenFileName() {
    QFileDialog dlg(this, "FileOpen", lastFolder(), kMcFilter);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    rememberFolder(dlg.selectedFiles().first());
    return ss(dlg.selectedFiles().first());
}

std::optional<std::string> MainWindow::askSaveFileName(const std::string& proposed) {
    // The last non-empty proposal is kept for the whole run, so a later call with an empty name
    // proposes it again.
    static QString lastProposal;
    if (!proposed.empty()) lastProposal = qs(proposed);
    QFileDialog dlg(this, "FileSaveAs", lastFolder(), kMcFilter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setOption(QFileDialog::ReadOnly, false);
    dlg.selectFile(lastProposal);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    rememberFolder(dlg.selectedFiles().first());
    return ss(dlg.selectedFiles().first());
}

void MainWindow::setStatusText(int panel, const std::string& text) {
    // Only panels 0 to 2 exist; any other index is ignored.
    if (panel >= 0 && panel < 3) panels_[panel]->setText(qs(text));
}

void MainWindow::treeNodeAdded(TreeNode* top) {
    addItem(nullptr, top);
    // A new configuration gets items for its whole subtree, and the undo manager follows the
    // current node once undo_ is set.
    if (undo_) undo_->setCurrentNode(editor_->state().CurrentNode);
}

void MainWindow::treeNodeRemoving(TreeNode* top) {
    QTreeWidgetItem* item = itemOf(top);
    if (!item) return;
    // Forget the items of every node of this configuration.
    std::function<void(const TreeNode*)> forget = [&](const TreeNode* n) {
        items_.remove(n);
        for (const auto& c : n->children) forget(c.get());
    };
    forget(top);
    // shownItem_ is cleared when it is the removed item or lies under it.
    for (QTreeWidgetItem* p = shownItem_; p; p = p->parent())
        if (p == item) shownItem_ = nullptr;
    // Deleting the item also deletes its child items.
    delete item;
}

void MainWindow::treeCaptionChanged(TreeNode* node) {
    if (QTreeWidgetItem* item = itemOf(node)) item->setText(0, qs(node->caption));
}

void MainWindow::treeModifiedChanged(TreeNode* top) {
    if (QTreeWidgetItem* item = itemOf(top)) {
        QFont f = item->font(0);
        // A modified configuration is shown in italics.
        f.setItalic(top->modified);
        item->setFont(0, f);
    }
}

void MainWindow::selectTreeNode(TreeNode* node) {
    if (QTreeWidgetItem* item = itemOf(node)) tree_->setCurrentItem(item);
    // The viewport is repainted even when the node has no item.
    tree_->viewport()->update();
}

void MainWindow::showRows(const std::vector<GridRow>& rows) {
    // A change still typed in a cell belongs to the rows shown until now.
    grid_->commitPending();
    grid_->setRows(rows);
    stack_->setCurrentWidget(grid_);
}

void MainWindow::showEmptyPanel() { stack_->setCurrentWidget(empty_); }

void MainWindow::setFrameCaption(const std::string& caption) { frame_->setTitle(qs(caption)); }

void MainWindow::setGridValue(const std::string& key, const std::string& value) {
    grid_->setValueOfKey(qs(key), qs(value));
}

void MainWindow::enableTransferCommands(bool enable) {
    // Only the transfer actions change; the buttons follow them through their default actions.
    for (QAction* a : comm_) a->setEnabled(enable);
}

void MainWindow::enableConnect(bool enable) { buttons_[kConnect]->setEnabled(enable); }

// ---- LinkView --------------------------------------------------------------

void MainWindow::setProgressRange(int min, int max) { progress_->setRange(min, max); }
void MainWindow::setProgressPosition(int pos) { progress_->setValue(pos); }
void MainWindow::progressToMinimum() { progress_->setValue(progress_->minimum()); }
void MainWindow::progressToMaximum() { progress_->setValue(progress_->maximum()); }
void MainWindow::startBusyIndicator() { splash_->start(); }
void MainWindow::stopBusyIndicator() { splash_->stop(); }

bool MainWindow::askYesNo(const std::string& text) {
    QMessageBox box(QMessageBox::Question, "MESSAGE", qs(text), QMessageBox::Yes | QMessageBox::No, this);
    return box.exec() == QMessageBox::Yes;
}

void MainWindow::setConnected(bool connected) {
    // The picture is kept, so the current state is known after the icon is set.
    connectPicture_ = connected ? ToolBarPicture::Connected : ToolBarPicture::Disconnected;
    buttons_[kConnect]->setIcon(toolBarImage(connectPicture_));
}

void MainWindow::setConnectCaption(const std::string& caption) { buttons_[kConnect]->setText(qs(caption)); }

TreeNode* MainWindow::selectedTreeNode() { return nodeOf(tree_->currentItem()); }

// Cloud is copied back only while the domain switch is on. Otherwise values.Cloud stays as given,
// whatever the hidden box holds.
bool MainWindow::askCloudLogin(const std::string& caption, CloudLogin& values) {
    LoginDialog dlg(qs(caption), values, setDomainCloud_, this);
    if (dlg.exec() != QDialog::Accepted) return false;
    const CloudLogin typed = dlg.values();
    values.User = typed.User;
    values.Password = typed.Password;
    values.UID = typed.UID;
    if (setDomainCloud_) values.Cloud = typed.Cloud;
    return true;
}

bool MainWindow::acceptCertificate(const CertificateProblem& p) {
    // A host and fingerprint pair, once accepted, is not asked about again while this window
    // lives; a refusal is not remembered.
    const QString key = qs(p.host) + "|" + qs(p.sha256);
    if (acceptedCertificates_.contains(key)) return true;
    QMessageBox box(QMessageBox::Warning, "MESSAGE",
                    "The certificate of " + qs(p.host) + " could not be verified: " + qs(p.reason) +
                        "\n\nSHA-256 fingerprint:\n" + qs(p.sha256) + "\n\nConnect anyway?",
                    QMessageBox::Yes | QMessageBox::No, this);
    // No is the default button, so pressing Enter refuses.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) return false;
    acceptedCertificates_.insert(key);
    return true;
}

void MainWindow::showSessionMessage(const std::string& text) {
    // The box has no title and no icon.
    QMessageBox box(QMessageBox::NoIcon, QString(), qs(text), QMessageBox::Ok, this);
    box.exec();
}

}  // namespace dalv::ui
