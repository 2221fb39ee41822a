// The editor engine: the open configurations, the editor state, the row
// catalogue, and the commands that act on them (tree selection, grid
// commits, New, Open, Save, Save As, Delete). It talks to the screen only
// through EditorView, so the window, the tests and the command-line tool
// run the same code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "configdb/catalogue.h"
#include "configdb/configtree.h"
#include "configdb/editorstate.h"

namespace dalv::configdb {

enum class SaveChoice { Save, Discard, Cancel };

// Everything the engine needs from the screen.
class EditorView {
public:
    virtual ~EditorView() = default;

    // A modal box captioned "MESSAGE" with an OK button.
    virtual void showMessage(const std::string& text) = 0;
    // An information box with an OK button.
    virtual void showInformation(const std::string& text) = 0;
    // The text of an error that ended a command.
    virtual void showError(const std::string& text) = 0;
    // "Save changes to <name>?" with Save, Discard and Cancel.
    virtual SaveChoice askSaveChanges(const std::string& name) = 0;

    // The open-file dialog on "*.mc" files; nullopt when cancelled.
    virtual std::optional<std::string> askOpenFileName() = 0;
    // The save-file dialog on "*.mc" files, proposing `proposed` (empty: keep
    // the last proposal), asking before overwriting; nullopt when cancelled.
    virtual std::optional<std::string> askSaveFileName(const std::string& proposed) = 0;

    // Status-bar panel 0 (connection), 1 (file name) or 2.
    virtual void setStatusText(int panel, const std::string& text) = 0;

    // The tree mirror: a configuration was appended / is about to be removed;
    // a caption or a modified mark changed; the highlight moves to `node`
    // without the section being shown.
    virtual void treeNodeAdded(TreeNode* top) = 0;
    virtual void treeNodeRemoving(TreeNode* top) = 0;
    virtual void treeCaptionChanged(TreeNode* node) = 0;
    virtual void treeModifiedChanged(TreeNode* top) = 0;
    virtual void selectTreeNode(TreeNode* node) = 0;

    // The right-hand frame: the grid in front with these rows, or the empty
    // panel in front of it; the frame's caption; one row's value.
    virtual void showRows(const std::vector<GridRow>& rows) = 0;
    virtual void showEmptyPanel() = 0;
    virtual void setFrameCaption(const std::string& caption) = 0;
    virtual void setGridValue(const std::string& key, const std::string& value) = 0;

    // The six communication commands together, and the connect button.
    virtual void enableTransferCommands(bool enable) = 0;
    virtual void enableConnect(bool enable) = 0;
};

class Editor {
public:
    // `diag` receives the diagnostic lines; null when the process has no
    // standard output to write them to.
    Editor(EditorView& view, std::ostream* diag);

    // The editor state and the open configurations, to read. They change
    // only through the operations below.
    const TVlist& state() const { return vlist_; }
    const ConfigTree& tree() const { return tree_; }

    // Appends `rec` to the open configurations and makes its top node
    // current, as New and Open do, but without showing anything: the console
    // tool, the tests and the fuzzers open configurations this way.
    TreeNode* addConfiguration(std::unique_ptr<TDataRec> rec);
    // Makes `node` current without showing it: the transfers start from its
    // configuration.
    void setCurrentNode(TreeNode* node) { vlist_.CurrentNode = node; }
    // A section that came from the board is shown: it becomes the current
    // node and the selected section, and its rows go up. An edit made in
    // those rows, and the pick lists the grid asks for, then belong to it.
    void showReceivedSection(TreeNode* node);
    // The command that starts what is done next (see Command).
    void recordCommand(Command command) { vlist_.lastCommand = command; }

    // Tree: shows the selected node (null: nothing selected).
    void selectNode(TreeNode* selected);

    // Grid events.
    void selectCell(int ACol, int ARow, const std::string& key, const std::string& value);
    // False when the value was refused (the message was shown).
    bool commitCell(int ACol, int ARow, const std::string& key, const std::string& value);
    std::vector<std::string> pickList(const std::string& key) const;

    // File commands. `command` is the one that started it, as recorded in
    // Vlist.lastCommand: the tool bar's Open and Save As buttons start
    // Command::Open and Command::SaveAs, the menu entries Command::None. A
    // save started as Command::SaveAs always asks for the file name.
    void createConfiguration();
    void openWithDialog(Command command);
    void saveCurrent(Command command);
    void saveCurrentAs();
    void deleteConfiguration(TreeNode* selected);

    // Opens `path` as the Open command does after its dialog. False when the
    // file was refused or could not be read (the message was shown).
    bool openFile(const std::string& path);

    // Asks about every modified configuration before the window closes;
    // false when the user cancelled.
    bool canClose();

    // Marks the configuration holding `node` modified or not.
    void setModified(TreeNode* node, bool modified);

    // A grid commit changed section `field` of the configuration `top`: its
    // bytes before and after, and the section node's caption after. Called
    // before the configuration is marked modified.
    std::function<void(TreeNode* top, TField field, std::vector<std::uint8_t> before, std::vector<std::uint8_t> after,
                       std::string caption)>
        onCommitted;
    // The content of configuration `top` was replaced by something that is
    // not an edit (a save, an open, a section received from the board), or
    // the configuration is about to be deleted.
    std::function<void(TreeNode* top)> onReplaced;
    // A configuration was opened from the file `path`, or saved to it.
    std::function<void(const std::string& path)> onFileUsed;
    // Whether the device link is connected: selecting a node with a record
    // then enables the transfer commands. Set by the device link; unset, not
    // connected.
    std::function<bool()> linkConnected;

private:
    // The save path for one configuration; true when it was written.
    bool save(TreeNode* top, Command command);
    bool saveAs(TreeNode* top);
    // Runs a command, showing the text of any error that ends it; a refused
    // file is shown as a message, not as an error.
    template <class F>
    void guarded(F&& f);

    TVlist vlist_;
    ConfigTree tree_;
    Catalogue catalogue_;
    EditorView& view_;
    std::ostream* diag_;
};

}  // namespace dalv::configdb
