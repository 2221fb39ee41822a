#include "ui/undo.h"

#include <algorithm>
#include <cstring>

#include <QAction>
#include <QPointer>
#include <QUndoCommand>
#include <QUndoGroup>
#include <QUndoStack>

#include "configdb/sections.h"

namespace dalv::ui {
using namespace dalv::configdb;

struct UndoManager::Stack {
    QUndoStack stack;
    // The configuration was already modified when its edits began (a
    // received section not yet saved): undoing them all leaves it modified.
    bool modifiedAtClean = false;
    // The caption each node was last given by an edit, so that undoing a
    // name restores the text exactly as it was typed.
    std::map<const TreeNode*, std::string> captions;
};

// One committed edit: the span of the section that changed, before and after.
// Only that span is restored, so bytes outside it (the event log stored
// while connected, when the edit was on the whole-record BOARD_ page) stay.
class UndoManager::Command : public QUndoCommand {
public:
    Command(UndoManager& m, TreeNode* top, TField field, std::size_t offset, std::vector<std::uint8_t> before,
            std::vector<std::uint8_t> after, std::string captionBefore, std::string captionAfter)
        : m_(m),
          top_(top),
          field_(field),
          offset_(offset),
          before_(std::move(before)),
          after_(std::move(after)),
          captionBefore_(std::move(captionBefore)),
          captionAfter_(std::move(captionAfter)) {
        setText(QString::fromStdString(std::string(fieldTag(field)) + " " + captionAfter_));
    }
    void undo() override { m_.apply(top_, field_, offset_, before_, captionBefore_); }
    void redo() override {
        // Pushing the command: the edit is already in the record and the grid.
        if (first_) {
            first_ = false;
            return;
        }
        m_.apply(top_, field_, offset_, after_, captionAfter_);
    }

private:
    UndoManager& m_;
    TreeNode* top_;
    TField field_;
    std::size_t offset_;
    std::vector<std::uint8_t> before_, after_;
    std::string captionBefore_, captionAfter_;
    bool first_ = true;
};

UndoManager::UndoManager(Editor& editor, EditorView& view, QObject* parent)
    : QObject(parent), ed_(editor), view_(view), group_(new QUndoGroup(this)) {
    undo_ = group_->createUndoAction(this, tr("Undo"));
    undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    undo_->setShortcutContext(Qt::ApplicationShortcut);
    redo_ = group_->createRedoAction(this, tr("Redo"));
    redo_->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    redo_->setShortcutContext(Qt::ApplicationShortcut);

    // The editor may outlive the manager or die before it (as a child of the
    // window, the manager goes after the window's members): the hooks check
    // that the manager is still there, and the destructor leaves the editor
    // alone.
    QPointer<UndoManager> self(this);
    ed_.onCommitted = [self](TreeNode* top, TField f, std::vector<std::uint8_t> b, std::vector<std::uint8_t> a,
                             std::string c) {
        if (self) self->committed(top, f, std::move(b), std::move(a), std::move(c));
    };
    ed_.onReplaced = [self](TreeNode* top) {
        if (self) self->replaced(top);
    };
}

UndoManager::~UndoManager() {
    // The stacks' last reports (they clear themselves) must not reach the
    // configurations, which may already be gone.
    for (auto& entry : stacks_) disconnect(&entry.second->stack, nullptr, this, nullptr);
    stacks_.clear();
}

QUndoStack* UndoManager::stackOf(const TreeNode* top) const {
    auto it = stacks_.find(top);
    return it == stacks_.end() ? nullptr : &it->second->stack;
}

void UndoManager::setCurrentNode(TreeNode* node) { group_->setActiveStack(stackOf(topNodeOf(node))); }

void UndoManager::committed(TreeNode* top, TField field, std::vector<std::uint8_t> before,
                            std::vector<std::uint8_t> after, std::string caption) {
    if (!top || before.size() != after.size()) return;
    TreeNode* node = nodeOfField(ed_.tree(), top, field);
    if (!node) return;

    // Keep only the span that changed.
    const auto mm = std::mismatch(before.begin(), before.end(), after.begin());
    const std::size_t first = std::size_t(mm.first - before.begin());
    std::size_t last = before.size();
    while (last > first && before[last - 1] == after[last - 1]) --last;
    std::vector<std::uint8_t> b(before.begin() + first, before.begin() + last);
    std::vector<std::uint8_t> a(after.begin() + first, after.begin() + last);

    auto& s = stacks_[top];
    if (!s) {
        s = std::make_unique<Stack>();
        s->modifiedAtClean = top->modified;
        group_->addStack(&s->stack);
        // The modified mark follows the stack: back at the state of the last
        // save or open, the configuration is as it was then.
        Stack* raw = s.get();
        connect(&raw->stack, &QUndoStack::indexChanged, this,
                [this, top, raw] { ed_.setModified(top, raw->modifiedAtClean || !raw->stack.isClean()); });
    }

    // The caption before: unchanged when the edit left the name alone; else
    // the one an earlier edit gave, or the one the record's bytes give.
    std::string captionBefore = caption;
    auto old = std::make_unique<TDataRec>(*configOf(top));
    const std::string nameAfter = treeCaption(*old, field);
    std::memcpy(sectionPtr(*old, field), before.data(), before.size());
    const std::string nameBefore = treeCaption(*old, field);
    if (nameBefore != nameAfter) {
        auto it = s->captions.find(node);
        captionBefore = it != s->captions.end() ? it->second : nameBefore;
    }
    s->captions[node] = caption;
    s->stack.push(new Command(*this, top, field, first, std::move(b), std::move(a), std::move(captionBefore),
                              std::move(caption)));
    group_->setActiveStack(&s->stack);
}

void UndoManager::replaced(TreeNode* top) {
    if (!top) return;
    auto it = stacks_.find(top);
    if (it == stacks_.end()) return;
    // Removing the stack from the group, then destroying it, leaves the group
    // with no active stack when it was this one.
    // QUndoStack's destructor clears it, reporting a move to the clean
    // state: that must not reach the modified mark.
    disconnect(&it->second->stack, nullptr, this, nullptr);
    group_->removeStack(&it->second->stack);
    stacks_.erase(it);
}

void UndoManager::apply(TreeNode* top, TField field, std::size_t offset, const std::vector<std::uint8_t>& bytes,
                        const std::string& caption) {
    TDataRec* cfg = configOf(top);
    TreeNode* node = nodeOfField(ed_.tree(), top, field);
    if (!cfg || !node) return;
    std::memcpy(sectionPtr(*cfg, field) + offset, bytes.data(), bytes.size());
    if (node->caption != caption) {
        node->caption = caption;
        view_.treeCaptionChanged(node);
    }
    if (auto it = stacks_.find(top); it != stacks_.end()) it->second->captions[node] = caption;

    if (ed_.state().section == node->section && ed_.state().IdxField == field) {
        if (refreshShown)
            refreshShown();
        else
            ed_.selectNode(ed_.state().CurrentNode);
    }
}

}  // namespace dalv::ui
