// What the device-link tests share: a view that records what the engine
// shows, one configuration attached to an editor and a device link, a board
// file for the simulator, and waiting in the event loop.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "configdb/dbfile.h"
#include "configdb/sections.h"
#include "devicelink/devicelink.h"
#include "devicelink/nullview.h"
#include "sim_process.h"

using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;

inline const std::string kBoardUid = "0123456789ABCDEF0123456789ABCDEF";

// Records what the engine shows; answers questions as told. What it does
// not watch is the null view's.
struct RecordingView : NullView {
    std::vector<std::string> messages;
    std::string status0;
    int progressMin = 0, progressMax = 100, progress = 0;
    int splashStarts = 0, splashStops = 0;
    bool comm = false;
    bool connected = false;
    std::string connectCaption;
    std::vector<GridRow> rows;
    bool yes = true;
    bool trustRelay = false;  // the answer to the certificate question
    int certificateQuestions = 0;
    std::string loginUid = kBoardUid;
    bool cancelLogin = false;

    void showMessage(const std::string& t) override { messages.push_back(t); }
    void showInformation(const std::string& t) override { messages.push_back(t); }
    void showError(const std::string& t) override { messages.push_back(t); }
    SaveChoice askSaveChanges(const std::string&) override { return SaveChoice::Discard; }
    void setStatusText(int p, const std::string& t) override {
        if (p == 0) status0 = t;
    }
    void showRows(const std::vector<GridRow>& r) override { rows = r; }
    void enableTransferCommands(bool e) override { comm = e; }
    void setProgressRange(int mn, int mx) override {
        progressMin = mn;
        progressMax = mx;
    }
    void setProgressPosition(int p) override {
        if (p >= progressMin && p <= progressMax) progress = p;  // a progress bar ignores values out of range
    }
    void progressToMinimum() override { progress = progressMin; }
    void progressToMaximum() override { progress = progressMax; }
    void startBusyIndicator() override { ++splashStarts; }
    void stopBusyIndicator() override { ++splashStops; }
    bool askYesNo(const std::string&) override { return yes; }
    void setConnected(bool c) override { connected = c; }
    void setConnectCaption(const std::string& c) override { connectCaption = c; }
    bool askCloudLogin(const std::string&, CloudLogin& values) override {
        if (cancelLogin) return false;
        values.UID = loginUid;
        return validateLogin(values.User, values.Password, values.UID);
    }
    void showSessionMessage(const std::string& t) override { messages.push_back(t); }
    bool acceptCertificate(const CertificateProblem&) override {
        ++certificateQuestions;
        return trustRelay;
    }
};

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A test of a parameterised suite is named "Name/param".
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir_ = std::filesystem::temp_directory_path() / ("dalv54-link-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        top_ = ed.addConfiguration(newConfiguration());
        view.highlighted = top_;
        ed.setCurrentNode(top_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& n) const { return (dir_ / n).string(); }
    TDataRec& cfg() { return *top_->section.config; }

    // A board whose every named section carries `prefix` and its tag.
    std::string boardFile(const std::string& prefix = "Board ") {
        auto rec = newConfiguration();
        stampFields(*rec);
        for (const auto& s : kSections) {
            if (s.field == TField::BOARD_ || s.caption != CaptionRule::RecordName) continue;
            reinterpret_cast<FixedString<33>*>(sectionPtr(*rec, s.field) + 1)->assignClear(prefix + std::string(s.tag));
        }
        rec->Net.IpAdd.assignClear("10.0.0.7");
        rec->Net.UID.assignClear(kBoardUid);
        rec->AdemcoEvent.Events[2].Stringa.assignClear(ademcoEvents()[5]);
        saveConfiguration(*rec, path("board.mc"));
        return path("board.mc");
    }

    void connectSerial(const SimProcess& sim) {
        link.chooseConnection(sim.path());
        link.connectChosen();
        ASSERT_TRUE(link.serialPort()->isOpen()) << link.lastPortError();
    }

    // Starts a simulator with its cloud relay and points new sessions at it.
    std::unique_ptr<SimProcess> startRelay(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--file", boardFile(), "--cloud", "0", "--cert-out", path("relay.pem")};
        args.insert(args.end(), extra.begin(), extra.end());
        auto sim = std::make_unique<SimProcess>(args);
        const std::string line = sim->readLine();  // "cloud 127.0.0.1:PORT"
        port_ = std::stoi(line.substr(line.rfind(':') + 1));
        link.setSessionSetup([this](CloudSession& s) {
            s.Host = "localhost";
            s.Port = port_;
            if (trust_) s.CAFile = path("relay.pem");
        });
        return sim;
    }

    // Connects over the cloud and waits for the relay's answer.
    bool connectCloud() {
        link.chooseConnection(kRemoteConnection);
        link.connectChosen();
        if (!link.cloudSession()) return false;
        waitFor(
            [&] {
                return link.cloudSession()->handshakeAccepted() ||
                       link.cloudSession()->status() != TIdStatus::hsConnected;
            },
            5000);
        return link.cloudSession()->handshakeAccepted();
    }

    bool waitFor(const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // Waits until `text` is among the messages shown since they were last
    // cleared.
    bool waitForMessage(const std::string& text, int ms = 5000) {
        return waitFor(
            [&] { return std::find(view.messages.begin(), view.messages.end(), text) != view.messages.end(); }, ms);
    }

    void select(TField f) {
        TreeNode* n = nodeOfField(ed.tree(), top_, f);
        view.highlighted = n;
        ed.selectNode(n);
    }

    static bool sameSection(const TDataRec& a, const TDataRec& b, TField f) {
        return std::memcmp(sectionPtr(a, f), sectionPtr(b, f), sectionInfo(f)->size) == 0;
    }

    RecordingView view;
    Editor ed{view, nullptr};
    std::ostringstream echo;
    DeviceLink link{ed, view, view, &echo};
    TreeNode* top_ = nullptr;
    std::filesystem::path dir_;
    int port_ = 0;
    bool trust_ = true;
};

// The test programs that drive the link run inside one QCoreApplication.
#define DALV_LINK_TEST_MAIN()                   \
    int main(int argc, char** argv) {           \
        QCoreApplication app(argc, argv);       \
        ::testing::InitGoogleTest(&argc, argv); \
        return RUN_ALL_TESTS();                 \
    }
