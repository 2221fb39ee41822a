#include "configdb/editor.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "configdb/commit.h"
#include "configdb/dbfile.h"
#include "configdb/sections.h"

namespace fs = std::filesystem;

TEditor::TEditor(TEditorView& view, std::ostream* diag) : view_(view), diag_(diag) {}

template <class F>
void TEditor::guarded(F&& f) {
    try {
        f();
    } catch (const TConfigurationRefused& e) {
        view_.showMessage(e.what());
    } catch (const std::exception& e) {
        view_.showError(e.what());
    }
}

// ---- Tree -----------------------------------------------------------------

void TEditor::selectNode(TTreeNode* selected) {
    Vlist.CurrentNode = selected;
    if (!selected) {
        Vlist.Obj = TVlistObj::None;
        view_.enableTransferCommands(false);
        return;
    }
    if (!selected->data) {
        view_.setFrameCaption("");
        view_.showEmptyPanel();
        Vlist.Obj = TVlistObj::None;
        Vlist.Rec = nullptr;
        Vlist.IdxField = END_FIELD_;
        view_.enableTransferCommands(false);
        return;
    }
    const TField t = GetFieldFromNode(selected);
    Vlist.Rec = selected->data;
    Vlist.IdxField = t;
    Vlist.Obj = TVlistObj::Tree;
    if (Vlist.Connect) view_.enableTransferCommands(true);

    const TDataRec& cfg = *ConfigOf(selected);
    view_.showRows(Catalogue.BuildPage(t, cfg));
    // Sections with a name of their own show it; the others a fixed title.
    std::string caption;
    switch (t) {
        case BOARD_:
        case CONFIGURATION_:
        case NETWORK_:
        case ADEMCO_EVENTS_: caption = std::string(TreeviewList[t]); break;
        default: caption = SectionCaption(cfg, t); break;
    }
    view_.setFrameCaption(caption);
    if (t == BOARD_) view_.setStatusText(1, cfg.NameFile.text());
}

// ---- Grid -----------------------------------------------------------------

void TEditor::selectCell(int ACol, int ARow, const std::string& key, const std::string& value) {
    Vlist.ListViewACol = ACol;
    Vlist.ListViewARow = ARow;
    Vlist.Value = value;
    Vlist.KeyName = key;
}

bool TEditor::commitCell(int ACol, int ARow, const std::string& key, const std::string& value) {
    // The section's bytes before the commit, for whoever records edits.
    const auto section = SectionInfo(Vlist.IdxField);
    const auto* bytes = static_cast<const std::uint8_t*>(Vlist.Rec);
    std::vector<std::uint8_t> before;
    if (onCommitted && section && bytes) before.assign(bytes, bytes + section->size);

    const TCommitResult res = ::commitCell(Vlist, Catalogue, ACol, ARow, key, value, diag_);
    if (res.refused) {
        view_.showError(res.error);
        return false;
    }
    if (res.nodeCaption && Vlist.CurrentNode) {
        Vlist.CurrentNode->caption = *res.nodeCaption;
        view_.treeCaptionChanged(Vlist.CurrentNode);
    }
    if (res.urlRow) view_.setGridValue("Url", *res.urlRow);
    if (!before.empty() && Vlist.CurrentNode && std::memcmp(before.data(), bytes, before.size()) != 0)
        onCommitted(TopNodeOf(Vlist.CurrentNode), section->field, std::move(before),
                    std::vector<std::uint8_t>(bytes, bytes + section->size), Vlist.CurrentNode->caption);
    if (res.changed) setModified(Vlist.CurrentNode, true);
    return true;
}

std::vector<std::string> TEditor::pickList(const std::string& key) const {
    return Catalogue.PickList(Vlist.IdxField, key);
}

bool TEditor::hexOnlyRow(int aRow) const { return Vlist.IdxField == NETWORK_ && aRow == 7; }

// ---- File commands --------------------------------------------------------

void TEditor::setModified(TTreeNode* node, bool modified) {
    TTreeNode* top = TopNodeOf(node);
    if (!top || top->modified == modified) return;
    top->modified = modified;
    view_.treeModifiedChanged(top);
}

void TEditor::createConfiguration() {
    Vlist.ButtonPressed = 0;
    guarded([&] {
        auto rec = NewConfiguration();
        Vlist.MasterRec = rec.get();
        TTreeNode* top = Tree.NewTreeListView(std::move(rec), Vlist);
        view_.treeNodeAdded(top);
        view_.enableConnect(true);
    });
}

bool TEditor::openFile(const std::string& path) {
    bool opened = false;
    guarded([&] {
        auto rec = openConfiguration(path);
        TTreeNode* top = Tree.NewTreeListView(std::move(rec), Vlist);
        if (onReplaced) onReplaced(top);
        view_.treeNodeAdded(top);
        view_.selectTreeNode(Tree.First());
        view_.setStatusText(1, path);
        view_.enableConnect(true);
        opened = true;
    });
    return opened;
}

void TEditor::openWithDialog(int tag) {
    Vlist.ButtonPressed = tag == kTagToolbarOpen ? kTagToolbarOpen : 0;
    const auto path = view_.askOpenFileName();
    if (path) openFile(*path);
}

bool TEditor::saveAs(TTreeNode* top) {
    const std::string proposed =
        top ? trimSpacesAndControls(static_cast<TDataRec*>(top->data)->Name.text()) + ".mc" : "";
    const auto path = view_.askSaveFileName(proposed);
    if (!path || !top) return false;
    auto* rec = static_cast<TDataRec*>(top->data);
    rec->NameFile.assignKeep(*path);
    bool saved = false;
    guarded([&] {
        // Another program's read-change-save of this file finishes first.
        const TFileLock lock = TFileLock::acquire(*path);
        saveConfiguration(*rec, *path);
        view_.setStatusText(1, rec->NameFile.text());
        setModified(top, false);
        if (onReplaced) onReplaced(top);
        saved = true;
    });
    return saved;
}

void TEditor::saveCurrentAs() { saveAs(TopNodeOf(Vlist.CurrentNode)); }

namespace {
// Two paths name the same file: compared after resolving links and dots.
bool samePath(const std::string& a, const std::string& b) {
    std::error_code ea, eb;
    const fs::path ca = fs::weakly_canonical(fs::path(a), ea);
    const fs::path cb = fs::weakly_canonical(fs::path(b), eb);
    if (ea || eb) return a == b;
    return ca == cb;
}
}  // namespace

bool TEditor::save(TTreeNode* top, int tag) {
    Vlist.ButtonPressed = tag == kTagToolbarSave ? kTagToolbarSave : 0;
    if (!top) {
        view_.showMessage("File Not saved\r\nSelect The Configuration First");
        return false;
    }
    auto* rec = static_cast<TDataRec*>(top->data);
    const std::string name = trimSpacesAndControls(rec->Name.text());
    if (name.empty()) return saveAs(top);

    std::error_code ec;
    const std::string p = (fs::current_path(ec) / (name + ".mc")).string();
    if (ec) return saveAs(top);
    if (!fs::exists(p, ec) || Vlist.ButtonPressed == kTagToolbarSave) return saveAs(top);
    if (rec->NameFile.Len == 0) return saveAs(top);
    // Writing without a dialog is only safe over the configuration's own
    // file; a file of the same name from elsewhere goes through the dialog.
    if (!samePath(rec->NameFile.text(), p)) return saveAs(top);

    bool saved = false;
    guarded([&] {
        rec->NameFile.assignKeep(p);
        const TFileLock lock = TFileLock::acquire(p);
        saveConfiguration(*rec, p);
        setModified(top, false);
        if (onReplaced) onReplaced(top);
        view_.showInformation("Saved ...\r\n" + rec->NameFile.text() + "\r\n");
        saved = true;
    });
    return saved;
}

void TEditor::saveCurrent(int tag) { save(TopNodeOf(Vlist.CurrentNode), tag); }

void TEditor::deleteConfiguration(TTreeNode* selected) {
    Vlist.ButtonPressed = 0;
    if (!selected) return;
    TTreeNode* top = TopNodeOf(selected);
    if (!top || !top->data) return;
    if (top->modified) {
        switch (view_.askSaveChanges(top->caption)) {
            case TSaveChoice::Cancel: return;
            case TSaveChoice::Discard: break;
            case TSaveChoice::Save:
                if (!save(top, 0)) return;
                break;
        }
    }

    // Nothing of the editor state may point into the released record.
    const auto* begin = static_cast<const std::uint8_t*>(top->data);
    const auto* rec = static_cast<const std::uint8_t*>(Vlist.Rec);
    if (rec && rec >= begin && rec < begin + sizeof(TDataRec)) {
        Vlist.Rec = nullptr;
        Vlist.IdxField = END_FIELD_;
        Vlist.Obj = TVlistObj::None;
    }
    if (Vlist.MasterRec == top->data) Vlist.MasterRec = nullptr;

    if (onReplaced) onReplaced(top);
    view_.treeNodeRemoving(top);
    Tree.Remove(top);
    view_.showEmptyPanel();
    view_.setFrameCaption("");
    Vlist.CurrentNode = nullptr;
    view_.enableTransferCommands(false);
}

bool TEditor::canClose() {
    for (const auto& r : Tree.roots()) {
        if (!r->modified) continue;
        switch (view_.askSaveChanges(r->caption)) {
            case TSaveChoice::Cancel: return false;
            case TSaveChoice::Discard: break;
            case TSaveChoice::Save:
                if (!save(r.get(), 0)) return false;
                break;
        }
    }
    return true;
}
