// The cloud path end to end: the device link and the real TLS WebSocket
// session against the board simulator's relay on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <functional>

#include "configdb/dbfile.h"
#include "configdb/sections.h"
#include "devicelink/devicelink.h"
#include "sim_process.h"

namespace fs = std::filesystem;

namespace {

const std::string kUid = "0123456789ABCDEF0123456789ABCDEF";

struct RecordingView : TEditorView, TLinkView {
    std::vector<std::string> messages;
    std::string status0;
    TTreeNode* highlighted = nullptr;
    int progressMin = 0, progressMax = 100, progress = 0;
    bool comm = false;
    int connectImage = kImageDisconnected;
    std::string connectCaption;
    bool acceptCertificate = false;
    int certificateQuestions = 0;
    int logins = 0;

    void ShowMessage(const std::string& t) override { messages.push_back(t); }
    void ShowInformation(const std::string& t) override { messages.push_back(t); }
    void ShowError(const std::string& t) override { messages.push_back(t); }
    TSaveChoice AskSaveChanges(const std::string&) override { return TSaveChoice::Discard; }
    std::optional<std::string> AskOpenFileName() override { return std::nullopt; }
    std::optional<std::string> AskSaveFileName(const std::string&) override { return std::nullopt; }
    void SetStatusText(int p, const std::string& t) override {
        if (p == 0) status0 = t;
    }
    void TreeNodeAdded(TTreeNode*) override {}
    void TreeNodeRemoving(TTreeNode*) override {}
    void TreeCaptionChanged(TTreeNode*) override {}
    void TreeModifiedChanged(TTreeNode*) override {}
    void TreeSelect(TTreeNode* n) override { highlighted = n; }
    void ShowRows(const std::vector<TRow>&) override {}
    void ShowEmptyPanel() override {}
    void SetFrameCaption(const std::string&) override {}
    void SetGridValue(const std::string&, const std::string&) override {}
    void ButtonsComunication(bool e) override { comm = e; }
    void ButtonsConnect(bool) override {}
    void SetProgressRange(int mn, int mx) override {
        progressMin = mn;
        progressMax = mx;
    }
    void SetProgressPosition(int p) override {
        if (p >= progressMin && p <= progressMax) progress = p;
    }
    void ProgressToMinimum() override { progress = progressMin; }
    void ProgressToMaximum() override { progress = progressMax; }
    void SplashStart() override {}
    void SplashStop() override {}
    bool AskYesNo(const std::string&) override { return true; }
    void SetConnectImage(int i) override { connectImage = i; }
    void SetConnectCaption(const std::string& c) override { connectCaption = c; }
    TTreeNode* SelectedTreeNode() override { return highlighted; }
    bool RunCloudLogin(const std::string&, TCloudLogin& values) override {
        ++logins;
        values.UID = loginUid;
        return ValidateValueUserPassUid(values.User, values.Password, values.UID);
    }
    bool DomainCloud() const override { return false; }
    void ShowSessionMessage(const std::string& t) override { messages.push_back(t); }
    bool AcceptCertificate(const TCertificateProblem&) override {
        ++certificateQuestions;
        return acceptCertificate;
    }
    std::string loginUid = kUid;
};

class CloudTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("dalv54-cloud-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        top_ = ed.Tree.NewTreeListView(NewConfiguration(), ed.Vlist);
        view.highlighted = top_;
        ed.Vlist.CurrentNode = top_;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& n) const { return (dir_ / n).string(); }
    TDataRec& cfg() { return *static_cast<TDataRec*>(top_->data); }

    std::string boardFile() {
        auto rec = NewConfiguration();
        StampFields(*rec);
        for (const auto& s : kSections) {
            if (s.field == BOARD_ || s.caption != CaptionRule::RecordName) continue;
            reinterpret_cast<FixedString<33>*>(SectionPtr(*rec, s.field) + 1)
                ->assignClear("Cloud " + std::string(s.tag));
        }
        rec->Net.UID.assignClear(kUid);
        rec->AdemcoEvent.Events[4].Stringa.assignClear(AdemcoEvents()[40]);
        save_db(rec.get(), path("board.mc"));
        return path("board.mc");
    }

    // Starts the relay and points new sessions at it.
    std::unique_ptr<SimProcess> startRelay(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--file", boardFile(), "--cloud", "0", "--cert-out", path("relay.pem")};
        args.insert(args.end(), extra.begin(), extra.end());
        auto sim = std::make_unique<SimProcess>(args);
        const std::string line = sim->readLine();  // "cloud 127.0.0.1:PORT"
        port_ = std::stoi(line.substr(line.rfind(':') + 1));
        link.configureSession = [this](TWebSockets& s) {
            s.Host = "localhost";
            s.Port = port_;
            if (trust_) s.CAFile = path("relay.pem");
        };
        return sim;
    }

    // Connects over the cloud and waits for the relay's answer.
    bool connectCloud() {
        link.HandlePopupItem(CONNECTION_REMOTE_STRING);
        link.ConnectExecute(kTagConnect);
        if (!link.Wb()) return false;
        waitFor([&] { return link.Wb()->WB_OK() || link.Wb()->Status() != hsConnected; }, 5000);
        return link.Wb()->WB_OK();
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
        TTreeNode* n = GetNodeFromField(ed.Tree, top_, f);
        view.highlighted = n;
        ed.TreeView1Click(n);
    }

    bool sameSection(const TDataRec& a, const TDataRec& b, TField f) {
        return std::memcmp(SectionPtr(a, f), SectionPtr(b, f), SectionInfo(f)->size) == 0;
    }

    RecordingView view;
    TEditor ed{view, nullptr};
    TDeviceLink link{ed, view, view, nullptr};
    TTreeNode* top_ = nullptr;
    fs::path dir_;
    int port_ = 0;
    bool trust_ = true;
};

const TField kKinds[] = {CONFIGURATION_, SYSTEM_,    NETWORK_, USER2_,        INPUT4_,
                         OUTPUT1_,       IPCAMERA3_, ADEMCO1_, ADEMCO_EVENTS_};

TEST_F(CloudTransfer, ReadAndWriteEachKindThenAllOfThem) {
    auto sim = startRelay();
    ASSERT_TRUE(connectCloud()) << (view.messages.empty() ? "" : view.messages.back());
    EXPECT_TRUE(ed.Vlist.Connect);
    EXPECT_EQ(view.connectCaption, cfg().Name.text());
    TDataRec board;
    ASSERT_TRUE(load_db(&board, path("board.mc")));

    for (TField f : kKinds) {
        select(f);
        link.Receive_From_SystemExecute(kTagRead);
        ASSERT_TRUE(waitForMessage("RECEIVED SUCCESSFULLY")) << FieldTag(f);
        EXPECT_TRUE(sameSection(cfg(), board, f)) << FieldTag(f);
        view.messages.clear();
    }
    for (TField f : kKinds) {
        SectionPtr(cfg(), f)[SectionInfo(f)->size - 1] ^= 0x33;
        select(f);
        link.Send_To_SystemExecute(kTagWrite);
        ASSERT_TRUE(waitForMessage("SENDING SUCCESSFULLY RESPONSE OK")) << FieldTag(f);
        view.messages.clear();
    }
    ASSERT_TRUE(sim->save(path("after-writes.mc")));
    ASSERT_TRUE(load_db(&board, path("after-writes.mc")));
    for (TField f : kKinds) EXPECT_TRUE(sameSection(cfg(), board, f)) << FieldTag(f);

    // Read All brings the whole board; Write All sends it all back.
    std::memset(&cfg().Outputs, 0x11, sizeof cfg().Outputs);
    StampFields(cfg());
    ed.Vlist.CurrentNode = top_;
    link.GetAllExecute(kTagReadAll);
    ASSERT_TRUE(waitForMessage("RECEIVED COMPLETED", 20000));
    ASSERT_TRUE(waitFor([&] { return link.FieldxTcpComplete; }, 5000)) << "the 27th answer";
    for (TField f : GET_FIELD) {
        if (f == END_FIELD_) continue;
        EXPECT_TRUE(sameSection(cfg(), board, f)) << FieldTag(f);
    }

    for (const auto& s : kSections) {
        if (s.field == BOARD_ || s.caption != CaptionRule::RecordName) continue;
        reinterpret_cast<FixedString<33>*>(SectionPtr(cfg(), s.field) + 1)->assignClear("All " + std::string(s.tag));
    }
    view.messages.clear();
    link.SendAllExecute(kTagWriteAll);
    ASSERT_TRUE(waitForMessage("SENDING COMPLETED", 30000));
    ASSERT_TRUE(waitForMessage("SENDING SUCCESSFULLY RESPONSE OK", 5000)) << "the last answer after the run";
    ASSERT_TRUE(sim->save(path("after-all.mc")));
    ASSERT_TRUE(load_db(&board, path("after-all.mc")));
    for (TField f : GET_FIELD) {
        if (f == END_FIELD_) continue;
        EXPECT_TRUE(sameSection(cfg(), board, f)) << FieldTag(f);
    }
}

TEST_F(CloudTransfer, DirectCommandsEventsPingAndOddFraming) {
    auto sim = startRelay();
    ASSERT_TRUE(connectCloud());
    link.Button11Click();
    link.Button7Click();

    // Answers split over two TLS records, and two answers in one record.
    for (const char* mode : {"split-frames", "merge-frames"}) {
        sim->command("normal");
        sim->command(mode);
        select(SYSTEM_);
        cfg().Sys.Name.assignClear("stale");
        view.messages.clear();
        link.Receive_From_SystemExecute(kTagRead);
        select(OUTPUT3_);
        link.Receive_From_SystemExecute(kTagRead);
        ASSERT_TRUE(waitFor([&] { return view.messages.size() >= 2; }, 5000)) << mode;
        EXPECT_EQ(cfg().Sys.Name.text(), "Cloud SYSTEM_") << mode;
        EXPECT_EQ(cfg().Outputs[2].Name.text(), "Cloud OUTPUT3_") << mode;
    }
    sim->command("normal");

    // Event entries are stored at their own number, whatever their time.
    sim->command("event 9 4 3 2 1 0");
    ASSERT_TRUE(waitFor([&] { return cfg().Events.EventsArray[9].Types == 4; }, 5000));

    sim->command("ping");
    sim->command("stats");
    std::string stats;
    ASSERT_TRUE(waitFor(
        [&] {
            stats = sim->readLine();
            return stats.find("restarts=") != std::string::npos;
        },
        5000));
    EXPECT_NE(stats.find("restarts=1"), std::string::npos) << stats;
    EXPECT_NE(stats.find("resyncs=1"), std::string::npos) << stats;
}

TEST_F(CloudTransfer, DropDuringWriteAll) {
    auto sim = startRelay();
    ASSERT_TRUE(connectCloud());
    sim->command("close-after 5");
    link.SendAllExecute(kTagWriteAll);
    ASSERT_TRUE(waitForMessage("ERROR DISCONNECTED!!", 20000));
    EXPECT_FALSE(view.comm);
    EXPECT_EQ(view.connectImage, kImageDisconnected);
    EXPECT_EQ(view.connectCaption, "Disconnect");
    EXPECT_FALSE(link.WriteAllStatus);
    EXPECT_TRUE(ed.Vlist.Connect) << "a dropped session leaves Connect set";

    // Connecting again works, and releases the dropped session.
    view.messages.clear();
    ASSERT_TRUE(connectCloud());
    select(NETWORK_);
    link.Receive_From_SystemExecute(kTagRead);
    EXPECT_TRUE(waitForMessage("RECEIVED SUCCESSFULLY"));
}

TEST_F(CloudTransfer, RefusedConnections) {
    auto sim = startRelay();

    // The board is not on line: the relay says so and the link ends.
    view.loginUid = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
    connectCloud();
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto& m : view.messages)
                if (m == "N\xC2\xB0 0 System offline") return true;
            return false;
        },
        5000));

    // Wrong credentials: the relay's answer is shown and nothing is connected.
    view.messages.clear();
    view.loginUid = kUid;
    cfg().Net.PASSWORD.assignClear("wrong");
    EXPECT_FALSE(connectCloud());
    ASSERT_TRUE(waitFor([&] { return !view.messages.empty(); }, 5000));
    EXPECT_NE(view.messages.front().find("401"), std::string::npos) << view.messages.front();

    // An unverified certificate is asked about; No connects nothing.
    cfg().Net.PASSWORD.assignClear("qvelt");
    trust_ = false;
    view.messages.clear();
    EXPECT_FALSE(connectCloud());
    EXPECT_EQ(view.certificateQuestions, 1);
    EXPECT_FALSE(ed.Vlist.Connect);
    EXPECT_NE(std::find(view.messages.begin(), view.messages.end(), "Disconnected"), view.messages.end());
    view.acceptCertificate = true;
    EXPECT_TRUE(connectCloud());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
