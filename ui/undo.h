// Undo and redo of grid edits, one QUndoStack per open configuration. The
// engine reports each commit (Editor::onCommitted) and each replacement of
// a configuration's content (Editor::onReplaced: save, open, a section
// received from the board, delete); a replacement drops that configuration's
// stack, since the edits on it no longer describe the record.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QObject>

#include "configdb/editor.h"

class QAction;
class QUndoGroup;
class QUndoStack;

namespace dalv::ui {

class UndoManager : public QObject {
    Q_OBJECT
public:
    // Installs itself as `editor`'s onCommitted and onReplaced (they do
    // nothing once the manager is gone). `view` is the screen the editor
    // talks to (captions and modified marks are shown through it).
    UndoManager(configdb::Editor& editor, configdb::EditorView& view, QObject* parent = nullptr);
    ~UndoManager() override;

    // Edit > Undo (Ctrl+Z) and Edit > Redo (Ctrl+Shift+Z, Ctrl+Y), acting on
    // the stack of the current configuration. Owned by the manager.
    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }

    // The configuration holding `node` becomes the one Undo and Redo act on
    // (null: none).
    void setCurrentNode(configdb::TreeNode* node);

    // Refreshes the shown section after an undo or redo changed it; by
    // default the editor shows its current node again.
    std::function<void()> refreshShown;

    // The stack of configuration `top`, or null while it has no edits to undo.
    QUndoStack* stackOf(const configdb::TreeNode* top) const;
    QUndoGroup* group() const { return group_; }

private:
    class Command;
    struct Stack;

    void committed(configdb::TreeNode* top, configdb::TField field, std::vector<std::uint8_t> before,
                   std::vector<std::uint8_t> after, std::string caption);
    void replaced(configdb::TreeNode* top);
    // Applies one side of an edit: bytes, caption, grid, modified mark.
    void apply(configdb::TreeNode* top, configdb::TField field, std::size_t offset,
               const std::vector<std::uint8_t>& bytes, const std::string& caption);

    configdb::Editor& ed_;
    configdb::EditorView& view_;
    QUndoGroup* group_;
    QAction* undo_;
    QAction* redo_;
    std::map<const configdb::TreeNode*, std::unique_ptr<Stack>> stacks_;
};

}  // namespace dalv::ui
