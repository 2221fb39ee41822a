// The console's side of the editor and the device link for dalv54ctl: the
// engine's messages become lines, its questions are answered by the command
// line, and the transfer progress is a text bar on standard error when that
// is a terminal.
#pragma once

#include <string>
#include <vector>

#include "configdb/editor.h"
#include "devicelink/devicelink.h"

class TConsoleView final : public TEditorView, public TLinkView {
public:
    explicit TConsoleView(bool assumeYes) : assumeYes_(assumeYes) {}

    // Messages shown so far, in order.
    const std::vector<std::string>& messages() const { return messages_; }
    // The node the engine last highlighted.
    TTreeNode* highlighted() const { return highlighted_; }
    // Called after every message (the transfer commands end on one).
    std::function<void(const std::string&)> onMessage;

    // TEditorView
    void ShowMessage(const std::string& text) override;
    void ShowInformation(const std::string& text) override { ShowMessage(text); }
    void ShowError(const std::string& text) override { ShowMessage(text); }
    TSaveChoice AskSaveChanges(const std::string&) override { return TSaveChoice::Discard; }
    std::optional<std::string> AskOpenFileName() override { return std::nullopt; }
    std::optional<std::string> AskSaveFileName(const std::string&) override { return std::nullopt; }
    void SetStatusText(int, const std::string&) override {}
    void TreeNodeAdded(TTreeNode*) override {}
    void TreeNodeRemoving(TTreeNode*) override {}
    void TreeCaptionChanged(TTreeNode*) override {}
    void TreeModifiedChanged(TTreeNode*) override {}
    void TreeSelect(TTreeNode* node) override { highlighted_ = node; }
    void ShowRows(const std::vector<TRow>&) override {}
    void ShowEmptyPanel() override {}
    void SetFrameCaption(const std::string&) override {}
    void SetGridValue(const std::string&, const std::string&) override {}
    void ButtonsComunication(bool) override {}
    void ButtonsConnect(bool) override {}

    // TLinkView
    void SetProgressRange(int min, int max) override;
    void SetProgressPosition(int pos) override;
    void ProgressToMinimum() override { SetProgressPosition(min_); }
    void ProgressToMaximum() override { SetProgressPosition(max_); }
    void SplashStart() override {}
    void SplashStop() override {}
    bool AskYesNo(const std::string&) override { return assumeYes_; }
    void SetConnectImage(int) override {}
    void SetConnectCaption(const std::string&) override {}
    TTreeNode* SelectedTreeNode() override { return highlighted_; }
    // The login values come from the command line: the options given
    // replace the stored values, and the same rule as the dialog's checks
    // them.
    bool RunCloudLogin(const std::string& caption, TCloudLogin& values) override;
    bool DomainCloud() const override { return false; }
    void ShowSessionMessage(const std::string& text) override { ShowMessage(text); }
    // Replaced by the command line's own rule (--cafile, --insecure).
    bool AcceptCertificate(const TCertificateProblem&) override { return false; }

    std::optional<std::string> loginUser, loginPassword, loginUid;

    // Ends the progress line, if one is drawn.
    void finishProgress();

private:
    bool assumeYes_;
    bool progressShown_ = false;
    int min_ = 0, max_ = 100;
    std::vector<std::string> messages_;
    TTreeNode* highlighted_ = nullptr;
};
