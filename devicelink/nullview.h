// A screen that shows nothing and answers every question the cautious way
// (no, cancel, discard). Programs that drive the engine and the link without
// a window (benchmarks, fuzzers, tests) start from it and override what they
// watch. The editor's half is configdb's null editor view; the link asks for
// the tree's highlight, which follows selectTreeNode there.
#pragma once

#include "configdb/nulleditorview.h"
#include "devicelink/devicelink.h"

namespace dalv::link {

class NullView : public configdb::NullEditorView, public LinkView {
public:
    void setProgressRange(int, int) override {}
    void setProgressPosition(int) override {}
    void progressToMinimum() override {}
    void progressToMaximum() override {}
    void startBusyIndicator() override {}
    void stopBusyIndicator() override {}
    bool askYesNo(const std::string&) override { return false; }
    void setConnected(bool) override {}
    void setConnectCaption(const std::string&) override {}
    configdb::TreeNode* selectedTreeNode() override { return highlighted; }
    bool askCloudLogin(const std::string&, cloud::CloudLogin&) override { return false; }
    bool domainCloudPrompt() const override { return false; }
    void showSessionMessage(const std::string&) override {}
    bool acceptCertificate(const cloud::CertificateProblem&) override { return false; }
};

}  // namespace dalv::link
