/*
 * Runs the editor's commands against the open configurations (tree_), the current selection and
 * edit state (vlist_) and the row catalogue, reporting everything through EditorView. Commands
 * that can fail run inside guarded, so a thrown error ends the command and is shown instead of
 * leaving the editor. Saving goes through save, which writes without a dialog only over the
 * configuration's own file in the working directory, and otherwise falls back to saveAs; both hold
 * a FileLock while writing. The listener callbacks run only after the step they report has
 * succeeded.
 */
#include "configdb/editor.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <span>
#include <system_error>

#include "configdb/commit.h"
#include "configdb/dbfile.h"
#include "configdb/sections.h"

namespace dalv::configdb {

namespace fs = std::filesystem;

Editor::Editor(EditorView& view, std::ostream* diag) : view_(view), diag_(diag) {}

template <class F>
void Editor::guarded(F&& f) {
    // ConfigurationRefused is caught before std::exception because it derives from it; in the
    // other order a refused file would be shown as an error instead of a message.
    try {
        f();
    } catch (const ConfigurationRefused& e) {
        view_.showMessage(e.what());
    } catch (const std::exception& e) {
        view_.showError(e.what());
    }
}

// ---- Tree -----------------------------------------------------------------

TreeNode* Editor::addConfiguration(std::unique_ptr<TDataRec> rec) {
    return tree_.addConfiguration(std::move(rec), vlist_);
}

void Editor::showReceivedSection(TreeNode* node) {
    // Unlike selectNode, leaves the frame caption, the status bar and the transfer commands as
    // they are.
    const TField f = node->section.field;
    vlist_.section = node->section;
    vlist_.IdxField = f;
    vlist_.CurrentNode = node;
    vlist_.Obj = TVlistObj::Tree;
    view_.showRows(catalogue_.buildPage(f, *configOf(node)));
}

void Editor::selectNode(TreeNode* selected) {
    vlist_.CurrentNode = selected;
    // A null selection clears only the current node and Obj; the section and IdxField stay as they
    // were.
    if (!selected) {
        vlist_.Obj = TVlistObj::None;
        view_.enableTransferCommands(false);
        return;
    }
    if (!selected->section) {
        view_.setFrameCaption("");
        view_.showEmptyPanel();
        vlist_.Obj = TVlistObj::None;
        vlist_.section = {};
        vlist_.IdxField = TField::END_FIELD_;
        view_.enableTransferCommands(false);
        return;
    }
    const TField t = fieldOfNode(selected);
    vlist_.section = selected->section;
    vlist_.IdxField = t;
    vlist_.Obj = TVlistObj::Tree;
    // Transfer commands are only ever enabled here, when linkConnected is set and returns true;
    // otherwise they are left as they were, not disabled.
    if (linkConnected && linkConnected()) view_.enableTransferCommands(true);

    const TDataRec& cfg = *configOf(selected);
    view_.showRows(catalogue_.buildPage(t, cfg));
    view_.setFrameCaption(frameCaption(cfg, t));
    if (t == TField::BOARD_) view_.setStatusText(1, cfg.NameFile.text());
}

// ---- Grid -----------------------------------------------------------------

void Editor::selectCell(int ACol, int ARow, const std::string& key, const std::string& value) {
    vlist_.ListViewACol = ACol;
    vlist_.ListViewARow = ARow;
    vlist_.Value = value;
    vlist_.KeyName = key;
}

bool Editor::commitCell(int ACol, int ARow, const std::string& key, const std::string& value) {
    // The section's bytes before the commit, for whoever records edits.
    const SectionRef section = vlist_.section;
    // The span views the live section, so after the commit it shows the new bytes; `before` is
    // copied only when someone listens, and stays empty otherwise.
    const std::span<const std::uint8_t> bytes = section.bytes();
    std::vector<std::uint8_t> before;
    if (onCommitted) before.assign(bytes.begin(), bytes.end());

    const CommitResult res = dalv::configdb::commitCell(vlist_, catalogue_, ACol, ARow, key, value, diag_);
    if (res.refused) {
        view_.showError(res.error);
        return false;
    }
    if (res.nodeCaption && vlist_.CurrentNode) {
        vlist_.CurrentNode->caption = *res.nodeCaption;
        view_.treeCaptionChanged(vlist_.CurrentNode);
    }
    if (res.urlRow) view_.setGridValue("Url", *res.urlRow);
    // Both ranges come from the same section and have the same length; an empty `before` means no
    // listener, so nothing is reported.
    if (!before.empty() && vlist_.CurrentNode && !std::equal(before.begin(), before.end(), bytes.begin()))
        onCommitted(topNodeOf(vlist_.CurrentNode), section.field, std::move(before),
                    std::vector<std::uint8_t>(bytes.begin(), bytes.end()), vlist_.CurrentNode->caption);
    // Marked modified only when the commit reports a change, so committing an unchanged value
    // leaves the mark as it was.
    if (res.changed) setModified(vlist_.CurrentNode, true);
    return true;
}

std::vector<std::string> Editor::pickList(const std::string& key) const {
    return catalogue_.pickList(vlist_.IdxField, key);
}

// ---- File commands --------------------------------------------------------

void Editor::setModified(TreeNode* node, bool modified) {
    TreeNode* top = topNodeOf(node);
    // Returns early when the mark is already as asked, so the view hears only of real transitions.
    if (!top || top->modified == modified) return;
    top->modified = modified;
    view_.treeModifiedChanged(top);
}

void Editor::createConfiguration() {
    vlist_.lastCommand = Command::None;
    guarded([&] {
        auto rec = newConfiguration();
        // The raw pointer is kept before the tree takes ownership; deleteConfiguration clears it
        // when that record goes.
        vlist_.lastCreated = rec.get();
        TreeNode* top = tree_.addConfiguration(std::move(rec), vlist_);
        view_.treeNodeAdded(top);
        view_.enableConnect(true);
    });
}

bool Editor::openFile(const std::string& path) {
    bool opened = false;
    guarded([&] {
        auto rec = openConfiguration(path);
        TreeNode* top = tree_.addConfiguration(std::move(rec), vlist_);
        if (onReplaced) onReplaced(top);
        view_.treeNodeAdded(top);
        // Highlights the tree's first node, not necessarily the configuration just added.
        view_.selectTreeNode(tree_.first());
        view_.setStatusText(1, path);
        view_.enableConnect(true);
        opened = true;
    });
    // Runs outside guarded, only after every step succeeded; an exception it throws reaches the
    // caller instead of being shown.
    if (opened && onFileUsed) onFileUsed(path);
    return opened;
}

void Editor::openWithDialog(Command command) {
    vlist_.lastCommand = command == Command::Open ? Command::Open : Command::None;
    const auto path = view_.askOpenFileName();
    if (path) openFile(*path);
}

bool Editor::saveAs(TreeNode* top) {
    // The proposal is the trimmed board name plus ".mc", e.g. Name " BOARD 1 " gives "BOARD 1.mc".
    const std::string proposed = top ? trimSpacesAndControls(top->section.config->Name.text()) + ".mc" : "";
    const auto path = view_.askSaveFileName(proposed);
    // The dialog is shown even when there is no configuration; the answer is then dropped and
    // false returned.
    if (!path || !top) return false;
    TDataRec* rec = top->section.config;
    // NameFile takes the chosen path before writing, so it keeps that path even if the save then
    // fails.
    rec->NameFile.assignKeep(*path);
    bool saved = false;
    guarded([&] {
        // Another program's read-change-save of this file finishes first.
        const FileLock lock = FileLock::acquire(*path);
        saveConfiguration(*rec, *path);
        view_.setStatusText(1, rec->NameFile.text());
        setModified(top, false);
        if (onReplaced) onReplaced(top);
        saved = true;
    });
    if (saved && onFileUsed) onFileUsed(*path);
    return saved;
}

void Editor::saveCurrentAs() { saveAs(topNodeOf(vlist_.CurrentNode)); }

namespace {
// Two paths name the same file: compared after resolving links and dots.
bool samePath(const std::string& a, const std::string& b) {
    // When either path cannot be resolved, they count as the same only if their strings are equal.
    std::error_code ea, eb;
    const fs::path ca = fs::weakly_canonical(fs::path(a), ea);
    const fs::path cb = fs::weakly_canonical(fs::path(b), eb);
    if (ea || eb) return a == b;
    return ca == cb;
}
}  // namespace

bool Editor::save(TreeNode* top, Command command) {
    // Recorded here and checked below: a command started as SaveAs always goes through the dialog.
    vlist_.lastCommand = command == Command::SaveAs ? Command::SaveAs : Command::None;
    if (!top) {
        view_.showMessage("File Not saved\r\nSelect The Configuration First");
        return false;
    }
    TDataRec* rec = top->section.config;
    const std::string name = trimSpacesAndControls(rec->Name.text());
    if (name.empty()) return saveAs(top);

    std::error_code ec;
    // The target is in the working directory, e.g. Name "BOARD 1" with working directory dir gives
    // dir/BOARD 1.mc.
    const std::string p = (fs::current_path(ec) / (name + ".mc")).string();
    if (ec) return saveAs(top);
    // An error checking for the file counts as not existing, so that case also goes to the dialog.
    if (!fs::exists(p, ec) || vlist_.lastCommand == Command::SaveAs) return saveAs(top);
    // A configuration never opened from or saved to a file has no own file to overwrite.
    if (rec->NameFile.Len == 0) return saveAs(top);
    // Writing without a dialog is only safe over the configuration's own
    // file; a file of the same name from elsewhere goes through the dialog.
    if (!samePath(rec->NameFile.text(), p)) return saveAs(top);

    bool saved = false;
    guarded([&] {
        // NameFile is reset to the working-directory form of the path, which samePath found to be
        // the same file.
        rec->NameFile.assignKeep(p);
        const FileLock lock = FileLock::acquire(p);
        saveConfiguration(*rec, p);
        setModified(top, false);
        if (onReplaced) onReplaced(top);
        view_.showInformation("Saved ...\r\n" + rec->NameFile.text() + "\r\n");
        saved = true;
    });
    if (saved && onFileUsed) onFileUsed(p);
    return saved;
}

void Editor::saveCurrent(Command command) { save(topNodeOf(vlist_.CurrentNode), command); }

void Editor::deleteConfiguration(TreeNode* selected) {
    vlist_.lastCommand = Command::None;
    if (!selected) return;
    TreeNode* top = topNodeOf(selected);
    if (!top || !top->section) return;
    // When the chosen save fails or is cancelled, the configuration is not deleted.
    if (top->modified) {
        switch (view_.askSaveChanges(top->caption)) {
            case SaveChoice::Cancel: return;
            case SaveChoice::Discard: break;
            case SaveChoice::Save:
                if (!save(top, Command::None)) return;
                break;
        }
    }

    // Nothing of the editor state may refer to the released record.
    if (vlist_.section.config == top->section.config) {
        vlist_.section = {};
        vlist_.IdxField = TField::END_FIELD_;
        vlist_.Obj = TVlistObj::None;
    }
    if (vlist_.lastCreated == top->section.config) vlist_.lastCreated = nullptr;

    // Listeners hear of the deletion while `top` and its record still exist; after remove both are
    // gone.
    if (onReplaced) onReplaced(top);
    view_.treeNodeRemoving(top);
    tree_.remove(top);
    view_.showEmptyPanel();
    view_.setFrameCaption("");
    // The current node is cleared whether or not it belonged to the deleted configuration.
    vlist_.CurrentNode = nullptr;
    view_.enableTransferCommands(false);
}

bool Editor::canClose() {
    // Stops at the first Cancel or failed save; configurations already saved in this pass stay
    // saved.
    for (const auto& r : tree_.roots()) {
        if (!r->modified) continue;
        switch (view_.askSaveChanges(r->caption)) {
            case SaveChoice::Cancel: return false;
            case SaveChoice::Discard: break;
            case SaveChoice::Save:
                if (!save(r.get(), Command::None)) return false;
                break;
        }
    }
    return true;
}

}  // namespace dalv::configdb
