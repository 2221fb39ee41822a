/*
 * Tests UndoManager working over Editor with two configurations. Each configuration's edits undo
 * and redo on its own stack, and records must come back byte for byte. The modified flag must
 * follow the stack, and a section received from the board, a save and a delete each reset only
 * their own configuration. The View stub records the rows shown, answers the save dialog with
 * savePath, and fails the test on any error it is asked to show. The last test drives undo and
 * redo through their keyboard shortcuts.
 */
#include "ui/undo.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoGroup>
#include <QUndoStack>
#include <QWidget>
#include <cstring>
#include <memory>

#include "configdb/sections.h"
#include "devicelink/devicelink.h"
#include "devicelink/frames.h"
#include "devicelink/nullview.h"

using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;
using namespace dalv::ui;

namespace {

// The screen of the editor and the device link; remembers the rows shown
// and answers the save dialog with `savePath`.
struct View : NullView {
    std::vector<GridRow> rows;
    std::string savePath;
    TreeNode* selected = nullptr;

    // Any error reaching the screen fails the test.
    void showError(const std::string& t) override { ADD_FAILURE() << "error shown: " << t; }
    SaveChoice askSaveChanges(const std::string&) override { return SaveChoice::Discard; }
    std::optional<std::string> askSaveFileName(const std::string&) override { return savePath; }
    void selectTreeNode(TreeNode*) override {}
    void showRows(const std::vector<GridRow>& r) override { rows = r; }
    TreeNode* selectedTreeNode() override { return selected; }
};

using toBytes = std::vector<std::uint8_t>;

toBytes bytesOf(const TreeNode* top) {
    // Copies the whole TDataRec image of the top node's section, so comparisons cover every field
    // and not just the edited one.
    const auto* p = top->section.bytes().data();
    return toBytes(p, p + sizeof(TDataRec));
}

// Where two record images first differ, for the failure message.
std::string firstDifference(const toBytes& a, const toBytes& b) {
    // Both images are sizeof(TDataRec) long here, so indexing b by a's size stays in range.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "offset " + std::to_string(i) + ": " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
    return "equal";
}
#define EXPECT_RECORD(top, image) EXPECT_TRUE(bytesOf(top) == (image)) << firstDifference(bytesOf(top), image)

class Undo : public ::testing::Test {
protected:
    View view;
    Editor ed{view, nullptr};
    // Declared after ed, so it is built after the editor and destroyed before it.
    UndoManager undo{ed, view};
    TreeNode* a = nullptr;
    TreeNode* b = nullptr;

    void SetUp() override {
        ed.createConfiguration();
        ed.createConfiguration();
        a = ed.tree().roots()[0].get();
        b = ed.tree().roots()[1].get();
    }
    TreeNode* node(TreeNode* top, TField f) { return nodeOfField(ed.tree(), top, f); }
    // The editor's selection and the undo manager's current node are both set first, so the edit
    // goes onto that configuration's stack.
    void commit(TreeNode* top, TField f, const char* key, const char* value) {
        ed.selectNode(node(top, f));
        undo.setCurrentNode(node(top, f));
        ASSERT_TRUE(ed.commitCell(1, 1, key, value)) << key << " = " << value;
    }
    void undoIn(TreeNode* top) {
        // The undo action acts on the stack of the current node's configuration, so it is switched
        // to top before the action is checked and triggered.
        undo.setCurrentNode(top);
        ASSERT_TRUE(undo.undoAction()->isEnabled());
        undo.undoAction()->trigger();
    }
    void redoIn(TreeNode* top) {
        undo.setCurrentNode(top);
        ASSERT_TRUE(undo.redoAction()->isEnabled());
        undo.redoAction()->trigger();
    }
    bool canUndo(TreeNode* top) {
        undo.setCurrentNode(top);
        return undo.undoAction()->isEnabled();
    }
    // Reads the rows from the latest showRows call. A missing key returns "<no row KEY>", so the
    // failure message names it.
    std::string rowValue(const std::string& key) const {
        for (const auto& r : view.rows)
            if (r.key == key) return r.value;
        return "<no row " + key + ">";
    }
};

TEST_F(Undo, EditsUndoAndRedoPerConfigurationByteForByte) {
    const toBytes a0 = bytesOf(a), b0 = bytesOf(b);
    const std::string out1Caption = node(a, TField::OUTPUT1_)->caption;

    commit(a, TField::OUTPUT1_, "Name", "Gate");
    const toBytes a1 = bytesOf(a);
    commit(b, TField::OUTPUT2_, "Pulse (Sec.)", "25");
    const toBytes b1 = bytesOf(b);
    commit(a, TField::OUTPUT1_, "Pulse (Sec.)", "7");
    const toBytes a2 = bytesOf(a);
    ASSERT_NE(a1, a0);
    ASSERT_NE(a2, a1);
    ASSERT_NE(b1, b0);

    // The undo runs on the shown section: the grid shows the value before.
    undoIn(a);
    EXPECT_RECORD(a, a1);
    EXPECT_EQ(rowValue("Name"), "Gate");
    EXPECT_RECORD(b, b1);

    undoIn(a);
    EXPECT_RECORD(a, a0);
    EXPECT_EQ(node(a, TField::OUTPUT1_)->caption, out1Caption);
    EXPECT_EQ(rowValue("Name"), out1Caption);
    EXPECT_FALSE(a->modified);
    // With both of A's edits undone, the stack is back at its clean state: A is unmodified and has
    // nothing left to undo.
    EXPECT_FALSE(canUndo(a));
    EXPECT_RECORD(b, b1);
    EXPECT_TRUE(b->modified);

    // Two redos replay both of A's edits in order and land on a2.
    redoIn(a);
    redoIn(a);
    EXPECT_RECORD(a, a2);
    EXPECT_EQ(node(a, TField::OUTPUT1_)->caption, "Gate");
    EXPECT_TRUE(a->modified);

    undoIn(b);
    EXPECT_RECORD(b, b0);
    EXPECT_FALSE(b->modified);
    EXPECT_RECORD(a, a2);
}

TEST_F(Undo, ReceivedSectionAndSaveClearOnlyTheirConfiguration) {
    DeviceLink link(ed, view, view, nullptr);
    commit(a, TField::OUTPUT1_, "Name", "Gate");
    commit(b, TField::OUTPUT2_, "Name", "Horn");
    const toBytes b0 = bytesOf(b);
    commit(b, TField::OUTPUT2_, "Pulse (Sec.)", "9");

    // A section of A arrives from the board.
    TOutputRec received{};
    received.Name.assignKeep("From Board");
    view.selected = node(a, TField::OUTPUT3_);
    // The frame carries the received record without its first byte, and the field is passed
    // separately as OUTPUT3_.
    const auto frame = buildDeviceFrame(reinterpret_cast<const std::uint8_t*>(&received) + 1, sizeof received - 1,
                                        underlying(TField::OUTPUT3_), 0);
    link.cloudLine().receiveFrame(frame);
    ASSERT_EQ(node(a, TField::OUTPUT3_)->caption, "From Board");
    // The received section clears A's undo history but leaves A modified.
    EXPECT_FALSE(canUndo(a));
    EXPECT_TRUE(a->modified);  // the received section is not saved yet
    undoIn(b);
    EXPECT_RECORD(b, b0);

    // Edits after the receive undo back to it, and A stays modified.
    const toBytes a1 = bytesOf(a);
    commit(a, TField::OUTPUT4_, "Pulse (Sec.)", "3");
    // Undoing an edit made after the receive only goes back to the received state a1, which is
    // still unsaved.
    undoIn(a);
    EXPECT_RECORD(a, a1);
    EXPECT_TRUE(a->modified);

    // Saving B clears B and leaves A.
    redoIn(a);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    view.savePath = dir.filePath("b.mc").toStdString();
    ed.selectNode(node(b, TField::OUTPUT2_));
    // The file name comes from View::askSaveFileName, which returns savePath.
    ed.saveCurrentAs();
    EXPECT_FALSE(b->modified);
    EXPECT_FALSE(canUndo(b));
    EXPECT_TRUE(canUndo(a));

    // Deleting A drops its stack with it.
    ed.deleteConfiguration(a);
    EXPECT_EQ(undo.stackOf(a), nullptr);
    EXPECT_EQ(undo.group()->activeStack(), nullptr);
}

TEST_F(Undo, ShortcutsUndoAndRedo) {
    QWidget w;
    w.addAction(undo.undoAction());
    w.addAction(undo.redoAction());
    w.show();
    // Shortcuts only reach the actions once the window is active.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    const toBytes before = bytesOf(a);
    commit(a, TField::OUTPUT1_, "Pulse (Sec.)", "11");
    const toBytes after = bytesOf(a);
    ASSERT_NE(before, after);

    static const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool undone;
    } cases[] = {
        {Qt::Key_Z, Qt::ControlModifier, true},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::Key_Z, Qt::ControlModifier, true},
        {Qt::Key_Y, Qt::ControlModifier, false},
    };
    for (const auto& c : cases) {
        QTest::keyClick(&w, c.key, c.mods);
        EXPECT_RECORD(a, c.undone ? before : after);
    }
}

}  // namespace
