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
    void showMessage(const std::string& text) override;
    void showInformation(const std::string& text) override { showMessage(text); }
    void showError(const std::string& text) override { showMessage(text); }
    TSaveChoice askSaveChanges(const std::string&) override { return TSaveChoice::Discard; }
    std::optional<std::string> askOpenFileName() override { return std::nullopt; }
    std::optional<std::string> askSaveFileName(const std::string&) override { return std::nullopt; }
    void setStatusText(int, const std::string&) override {}
    void treeNodeAdded(TTreeNode*) override {}
    void treeNodeRemoving(TTreeNode*) override {}
    void treeCaptionChanged(TTreeNode*) override {}
    void treeModifiedChanged(TTreeNode*) override {}
    void selectTreeNode(TTreeNode* node) override { highlighted_ = node; }
    void showRows(const std::vector<TRow>&) override {}
    void showEmptyPanel() override {}
    void setFrameCaption(const std::string&) override {}
    void setGridValue(const std::string&, const std::string&) override {}
    void enableTransferCommands(bool) override {}
    void enableConnect(bool) override {}

    // TLinkView
    void setProgressRange(int min, int max) override;
    void setProgressPosition(int pos) override;
    void progressToMinimum() override { setProgressPosition(min_); }
    void progressToMaximum() override { setProgressPosition(max_); }
    void startBusyIndicator() override {}
    void stopBusyIndicator() override {}
    bool askYesNo(const std::string&) override { return assumeYes_; }
    void setConnectImage(int) override {}
    void setConnectCaption(const std::string&) override {}
    TTreeNode* selectedTreeNode() override { return highlighted_; }
    // The login values come from the command line: the options given
    // replace the stored values, and the same rule as the dialog's checks
    // them.
    bool askCloudLogin(const std::string& caption, TCloudLogin& values) override;
    bool domainCloudPrompt() const override { return false; }
    void showSessionMessage(const std::string& text) override { showMessage(text); }
    // Replaced by the command line's own rule (--cafile, --insecure).
    bool acceptCertificate(const TCertificateProblem&) override { return false; }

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
