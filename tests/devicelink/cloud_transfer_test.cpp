// The cloud path end to end: the device link and the real TLS WebSocket
// session against the board simulator's relay on loopback.
#include <QTimer>

#include "link_fixture.h"

namespace {

class CloudTransfer : public LinkFixture {};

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
        link.readSection(kTagRead);
        ASSERT_TRUE(waitForMessage("RECEIVED SUCCESSFULLY")) << FieldTag(f);
        EXPECT_TRUE(sameSection(cfg(), board, f)) << FieldTag(f);
        view.messages.clear();
    }
    for (TField f : kKinds) {
        SectionPtr(cfg(), f)[SectionInfo(f)->size - 1] ^= 0x33;
        select(f);
        link.writeSection(kTagWrite);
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
    link.startReadAll(kTagReadAll);
    ASSERT_TRUE(waitForMessage("RECEIVED COMPLETED", 20000));
    ASSERT_TRUE(waitFor([&] { return !link.answerPending(); }, 5000)) << "the 27th answer";
    for (TField f : GET_FIELD) {
        if (f == END_FIELD_) continue;
        EXPECT_TRUE(sameSection(cfg(), board, f)) << FieldTag(f);
    }

    for (const auto& s : kSections) {
        if (s.field == BOARD_ || s.caption != CaptionRule::RecordName) continue;
        reinterpret_cast<FixedString<33>*>(SectionPtr(cfg(), s.field) + 1)->assignClear("All " + std::string(s.tag));
    }
    view.messages.clear();
    link.startWriteAll(kTagWriteAll);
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
    link.restartBoard();
    link.resyncBoard();

    // Answers split over two TLS records, and two answers in one record.
    for (const char* mode : {"split-frames", "merge-frames"}) {
        sim->command("normal");
        sim->command(mode);
        select(SYSTEM_);
        cfg().Sys.Name.assignClear("stale");
        view.messages.clear();
        link.readSection(kTagRead);
        select(OUTPUT3_);
        link.readSection(kTagRead);
        // Both answers are applied; only the one the last Read waits for
        // reports success.
        ASSERT_TRUE(waitFor(
            [&] {
                return cfg().Sys.Name.text() == "Board SYSTEM_" && cfg().Outputs[2].Name.text() == "Board OUTPUT3_";
            },
            5000))
            << mode;
        ASSERT_TRUE(waitForMessage("RECEIVED SUCCESSFULLY")) << mode;
        EXPECT_EQ(view.messages.size(), 1u) << mode;
    }
    sim->command("normal");

    // Event entries are stored at their own number, whatever their time.
    sim->command("event 9 4 3 2 1 0");
    ASSERT_TRUE(waitFor([&] { return cfg().Events.EventsArray[9].Types == 4; }, 5000));

    // The relay's ping is answered: the relay counts the pong.
    sim->command("ping");
    std::string stats;
    EXPECT_TRUE(waitFor(
        [&] {
            sim->command("stats");
            stats = sim->readLine();
            return stats.find("cloud-pongs=1") != std::string::npos;
        },
        5000))
        << stats;
    EXPECT_NE(stats.find("restarts=1"), std::string::npos) << stats;
    EXPECT_NE(stats.find("resyncs=1"), std::string::npos) << stats;
}

TEST_F(CloudTransfer, ASessionClosedHereIsReportedAsADisconnect) {
    auto sim = startRelay();
    // Delete of a configuration, and a new Connect whose login is cancelled,
    // close the session: the link says so, and a Write All ends at once.
    for (const bool deleting : {true, false}) {
        ASSERT_TRUE(connectCloud());
        ASSERT_TRUE(view.comm);
        if (deleting) {
            link.configurationDeleted();
        } else {
            view.cancelLogin = true;
            link.connectChosen(kTagConnect);
            view.cancelLogin = false;
        }
        EXPECT_EQ(ed.Vlist.TCP_STATE, hsDisconnected) << deleting;
        EXPECT_FALSE(view.comm) << deleting;
        EXPECT_EQ(view.connectImage, kImageDisconnected) << deleting;
        EXPECT_EQ(view.connectCaption, "Disconnect") << deleting;
        view.messages.clear();
        link.startWriteAll(kTagWriteAll);
        ASSERT_TRUE(waitForMessage("ERROR DISCONNECTED!!")) << deleting;
        EXPECT_EQ(link.outcome().state, TransferState::Failed) << deleting;
    }

    // A Read All waiting for a silent board when the session is closed.
    ASSERT_TRUE(connectCloud());
    sim->command("silent");
    view.messages.clear();
    const int stops = view.splashStops;
    link.startReadAll(kTagReadAll);
    ASSERT_TRUE(waitFor([&] { return link.nextSection() == 1; }, 5000));
    link.configurationDeleted();
    EXPECT_EQ(view.messages, std::vector<std::string>{"ERROR DISCONNECTED!!"});
    EXPECT_EQ(link.outcome().state, TransferState::Failed);
    EXPECT_FALSE(link.readAllTimer()->isActive());
    EXPECT_GT(view.splashStops, stops);
}

TEST_F(CloudTransfer, DropDuringWriteAll) {
    auto sim = startRelay();
    ASSERT_TRUE(connectCloud());
    sim->command("close-after 5");
    link.startWriteAll(kTagWriteAll);
    ASSERT_TRUE(waitForMessage("ERROR DISCONNECTED!!", 20000));
    EXPECT_FALSE(view.comm);
    EXPECT_EQ(view.connectImage, kImageDisconnected);
    EXPECT_EQ(view.connectCaption, "Disconnect");
    EXPECT_FALSE(link.writeAllSending());
    EXPECT_TRUE(ed.Vlist.Connect) << "a dropped session leaves Connect set";

    // Connecting again works, and releases the dropped session.
    view.messages.clear();
    ASSERT_TRUE(connectCloud());
    select(NETWORK_);
    link.readSection(kTagRead);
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
    view.loginUid = kBoardUid;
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

DALV_LINK_TEST_MAIN()
