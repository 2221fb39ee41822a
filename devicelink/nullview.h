// A screen that shows nothing and answers every question the cautious way
// (no, cancel, discard). Programs that drive the engine without a window
// (benchmarks, fuzzers, tests) start from it and override what they watch.
// The tree's highlight follows TreeSelect, as the tree widget's does.
#pragma once

#include "devicelink/devicelink.h"

class TNullView : public TEditorView, public TLinkView {
public:
    TTreeNode* highlighted = nullptr;

    // TEditorView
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

    // TLinkView
    void SetProgressRange(int, int) override {}
    void SetProgressPosition(int) override {}
    void ProgressToMinimum() override {}
    void ProgressToMaximum() override {}
    void SplashStart() override {}
    void SplashStop() override {}
    bool AskYesNo(const std::string&) override { return false; }
    void SetConnectImage(int) override {}
    void SetConnectCaption(const std::string&) override {}
    TTreeNode* SelectedTreeNode() override { return highlighted; }
    bool RunCloudLogin(const std::string&, TCloudLogin&) override { return false; }
    bool DomainCloud() const override { return false; }
    void ShowSessionMessage(const std::string&) override {}
    bool AcceptCertificate(const TCertificateProblem&) override { return false; }
};
