// A screen that shows nothing and answers every question the cautious way
// (cancel, no file). Programs that drive the editor without a window start
// from it and override what they watch. The tree's highlight follows
// selectTreeNode, as the tree widget's does.
#pragma once

#include "configdb/editor.h"

namespace dalv::configdb {

class NullEditorView : public EditorView {
public:
    TreeNode* highlighted = nullptr;

    void showMessage(const std::string&) override {}
    void showInformation(const std::string&) override {}
    void showError(const std::string&) override {}
    SaveChoice askSaveChanges(const std::string&) override { return SaveChoice::Cancel; }
    std::optional<std::string> askOpenFileName() override { return std::nullopt; }
    std::optional<std::string> askSaveFileName(const std::string&) override { return std::nullopt; }
    void setStatusText(int, const std::string&) override {}
    void treeNodeAdded(TreeNode*) override {}
    void treeNodeRemoving(TreeNode*) override {}
    void treeCaptionChanged(TreeNode*) override {}
    void treeModifiedChanged(TreeNode*) override {}
    void selectTreeNode(TreeNode* n) override { highlighted = n; }
    void showRows(const std::vector<GridRow>&) override {}
    void showEmptyPanel() override {}
    void setFrameCaption(const std::string&) override {}
    void setGridValue(const std::string&, const std::string&) override {}
    void enableTransferCommands(bool) override {}
    void enableConnect(bool) override {}
};

}  // namespace dalv::configdb
