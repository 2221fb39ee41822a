// The main window: tool bar, File menu, the tree of open configurations on
// the left, the value grid of the selected section on the right, and a
// status bar with the transfer progress bar in its third panel. It shows
// the editor engine's state and forwards the user's actions to it.
#pragma once

#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <array>
#include <memory>

#include "configdb/editor.h"
#include "devicelink/devicelink.h"
#include "ui/icons.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

namespace dalv::ui {

class BusyIndicator;
class RecentFilesMenu;
class UndoManager;
class ValueGrid;

// "[DALV 5/4 SETUP] (Build:" is followed by this; the program's four-part
// version, or "Versione non disponibile" when the build carries none.
QString buildInfo();

class MainWindow : public QMainWindow, public configdb::EditorView, public link::LinkView {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    configdb::Editor& editor() { return *editor_; }
    link::DeviceLink& link() { return *link_; }

    // The tool-bar buttons in creation order (positions 0 to 12).
    static constexpr int kButtons = 13;
    QToolButton* button(int order) const { return buttons_[order]; }
    QTreeWidget* tree() const { return tree_; }
    QSplitter* splitter() const { return splitter_; }
    ValueGrid* grid() const { return grid_; }
    QStackedWidget* frameStack() const { return stack_; }
    QWidget* emptyPanel() const { return empty_; }
    QGroupBox* frame() const { return frame_; }
    QLabel* statusPanel(int i) const { return panels_[i]; }
    QProgressBar* progressBar() const { return progress_; }
    BusyIndicator* splash() const { return splash_; }
    QTimer* readAllTimer() const { return link_->readAllTimer(); }
    QTimer* writeAllTimer() const { return link_->writeAllTimer(); }
    // The picture the connect button shows.
    ToolBarPicture connectPicture() const { return connectPicture_; }
    QAction* menuAction(const QString& caption) const;
    UndoManager* undo() const { return undo_; }

    // Tools menu commands, for the configuration of the current node.
    void showEventLog();
    void compareWith();
    void exportReportCommand();
    // The Compare view on how the sections a verified write read back
    // differ from those it sent (opened when such a write ends).
    void showWriteDifferences();
    // Shows row `key` of section `field` of the configuration of the current
    // node (a double click in the comparison).
    void showRow(configdb::TField field, const QString& key);

    // Help menu commands: the user guide in the desktop's browser, and the
    // About box. The guide is looked for at userGuideFile(), at first the
    // installed one (defaultUserGuideFile()).
    void showUserGuide();
    void showAbout();
    const QString& userGuideFile() const { return userGuideFile_; }
    void setUserGuideFile(const QString& path) { userGuideFile_ = path; }

    bool setDomainCloud() const { return setDomainCloud_; }

    // The tree item of a node, and the node of an item.
    QTreeWidgetItem* itemOf(const configdb::TreeNode* node) const { return items_.value(node, nullptr); }
    configdb::TreeNode* nodeOf(const QTreeWidgetItem* item) const;

    // The tool-tip text of the control `w` (the tool-bar rule), or a null
    // string when `w` keeps its own.
    QString hintFor(const QWidget* w) const;

    // EditorView
    void showMessage(const std::string& text) override;
    void showInformation(const std::string& text) override;
    void showError(const std::string& text) override;
    configdb::SaveChoice askSaveChanges(const std::string& name) override;
    std::optional<std::string> askOpenFileName() override;
    std::optional<std::string> askSaveFileName(const std::string& proposed) override;
    void setStatusText(int panel, const std::string& text) override;
    void treeNodeAdded(configdb::TreeNode* top) override;
    void treeNodeRemoving(configdb::TreeNode* top) override;
    void treeCaptionChanged(configdb::TreeNode* node) override;
    void treeModifiedChanged(configdb::TreeNode* top) override;
    void selectTreeNode(configdb::TreeNode* node) override;
    void showRows(const std::vector<configdb::GridRow>& rows) override;
    void showEmptyPanel() override;
    void setFrameCaption(const std::string& caption) override;
    void setGridValue(const std::string& key, const std::string& value) override;
    void enableTransferCommands(bool enable) override;
    void enableConnect(bool enable) override;

    // LinkView
    void setProgressRange(int min, int max) override;
    void setProgressPosition(int pos) override;
    void progressToMinimum() override;
    void progressToMaximum() override;
    void startBusyIndicator() override;
    void stopBusyIndicator() override;
    bool askYesNo(const std::string& text) override;
    void setConnected(bool connected) override;
    void setConnectCaption(const std::string& caption) override;
    configdb::TreeNode* selectedTreeNode() override;
    bool askCloudLogin(const std::string& caption, cloud::CloudLogin& values) override;
    bool domainCloudPrompt() const override { return setDomainCloud_; }
    void showSessionMessage(const std::string& text) override;
    bool acceptCertificate(const cloud::CertificateProblem& problem) override;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // One action of the tool bar; kToolBar holds them all, in the order of
    // their positions.
    struct ToolBarAction;
    static const ToolBarAction kToolBar[kButtons];

    // What the tool-bar buttons run.
    void runNew();
    void runOpen();
    void runSave();
    void runSaveAs();
    void runDelete();
    void runConnect();
    void runRead();
    void runWrite();
    void runWriteAll();
    void runReadAll();
    void runResync();
    void runRestart();
    void runExit();
    // Runs a device link command; an error inside it ends it with its text
    // in a box, and the window stays open.
    template <class F>
    void guarded(F&& command);

    void buildToolBar();
    // The connect button's drop-down: (re)filled from the ports present
    // when they differ from its entries; the selection carries a check mark.
    void fillConnectMenu(QMenu* menu);
    // "Other Port...": asks for a device path and chooses it.
    void askOtherPort();
    void buildMenu();
    // File > Open Recent, fed by every file opened or saved.
    void buildRecentMenu(QMenu* file);
    // Opens `path` as FileOpen opens the file chosen in its dialog.
    void openPath(const QString& path);
    // Opens the dropped configuration files and names the others in one
    // message.
    void openDropped(const QList<QUrl>& urls);
    // The window's size and place, its bars and the splitter, as the last
    // window closed left them.
    void restoreWindowSettings();
    void saveWindowSettings();
    // The folder the file dialogs start in, and remembering the one a
    // dialog ended in.
    QString lastFolder() const;
    void rememberFolder(const QString& chosenFile);
    void buildEditAndToolsMenus();
    void buildHelpMenu();
    // The configuration of the current node, or null after telling the user.
    configdb::TDataRec* currentConfiguration();
    void buildCentre();
    void buildStatusBar();
    void layoutPanels();
    void selectNode();
    QTreeWidgetItem* addItem(QTreeWidgetItem* parent, configdb::TreeNode* node);

    std::unique_ptr<configdb::Editor> editor_;
    link::DeviceLink* link_ = nullptr;
    UndoManager* undo_ = nullptr;
    ToolBarPicture connectPicture_ = ToolBarPicture::Disconnected;
    std::array<QToolButton*, kButtons> buttons_{};
    std::array<QAction*, 6> comm_{};  // Read, Write, Write All, Read All, Cloud Resync, Restart
    QList<QAction*> fileMenu_;
    QTreeWidget* tree_ = nullptr;
    QSplitter* splitter_ = nullptr;
    RecentFilesMenu* recent_ = nullptr;
    ValueGrid* grid_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* empty_ = nullptr;
    QGroupBox* frame_ = nullptr;
    std::array<QLabel*, 3> panels_{};
    QProgressBar* progress_ = nullptr;
    BusyIndicator* splash_ = nullptr;
    QHash<const configdb::TreeNode*, QTreeWidgetItem*> items_;
    bool setDomainCloud_ = false;
    // A commit was refused since the last press in the tree: that click
    // must not move the editor to another section.
    bool commitRefused_ = false;
    QTreeWidgetItem* shownItem_ = nullptr;
    // Relay certificates the user accepted in this run: host and fingerprint.
    QSet<QString> acceptedCertificates_;
    QString userGuideFile_;
};

}  // namespace dalv::ui
