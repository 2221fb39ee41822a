// A screen that shows nothing and answers every question the cautious way
// (cancel, no file). Programs that drive the editor without a window start
// from it and override what they watch. The tree's highlight follows
// TreeSelect, as the tree widget's does.
#pragma once

#include "configdb/editor.h"

class TNullEditorView : public TEditorView {
public:
    TTreeNode* highlighted = nullptr;

    void ShowMessage(const std::string&) override {}
    void ShowInformation(const std::string&) override {}
    void ShowError(const std::string&) override {}
    TSaveChoice AskSaveChanges(const std::string&) override { return TSaveChoice::Cancel; }
    std::optional<std::string> AskOpenFileName() override { return std::nullopt; }
    std::optional<std::string> AskSaveFileName(const std::string&) override { return std::nullopt; }
    void SetStatusText(int, const std::string&) override {}
    void TreeNodeAdded(TTreeNode*) override {}
    void TreeNodeRemoving(TTreeNode*) override {}
    void TreeCaptionChanged(TTreeNode*) override {}
    void TreeModifiedChanged(TTreeNode*) override {}
    void TreeSelect(TTreeNode* n) override { highlighted = n; }
    void ShowRows(const std::vector<TRow>&) override {}
    void ShowEmptyPanel() override {}
    void SetFrameCaption(const std::string&) override {}
    void SetGridValue(const std::string&, const std::string&) override {}
    void ButtonsComunication(bool) override {}
    void ButtonsConnect(bool) override {}
};
