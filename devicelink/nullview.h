// A screen that shows nothing and answers every question the cautious way
// (no, cancel, discard). Programs that drive the engine and the link without
// a window (benchmarks, fuzzers, tests) start from it and override what they
// watch. The editor's half is configdb's null editor view; the link asks for
// the tree's highlight, which follows TreeSelect there.
#pragma once

#include "configdb/nulleditorview.h"
#include "devicelink/devicelink.h"

class TNullView : public TNullEditorView, public TLinkView {
public:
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
