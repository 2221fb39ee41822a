// Transfers end to end on both paths: the device link over a pseudo-terminal
// to the board simulator, and over the real TLS WebSocket session to the
// simulator's cloud relay on loopback. What both paths do is one suite over
// the two, in both pacings (each transfer ends with the same texts and
// bytes); what only one of them has follows it.
#include "devicelink/devicelink.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <ostream>
#include <tuple>

#include "link_fixture.h"

using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;

namespace dalv::link {
void PrintTo(Pacing p, std::ostream* os) { *os << (p == Pacing::Fast ? "fast" : "normal"); }
}  // namespace dalv::link

namespace {

using Shown = std::vector<std::string>;

// What differs between the two paths.
struct PathCase {
    const char* name;
    bool cloud;
    // What a single write shows once the board acknowledged it.
    std::string writeShows;
    // What Write All shows, until the board acknowledged its last section.
    Shown writeAllShows;
    // How long an answer may come after the command that asked for it
    // returned: a serial exchange waits for its answer inside the command,
    // cloud answers arrive in the event loop.
    int answerMs;
};

void PrintTo(const PathCase& p, std::ostream* os) { *os << p.name; }

const PathCase kPaths[] = {
    {"serial", false, "SENT SUCCESSFULLY", {"SENDING COMPLETED"}, 0},
    // Over the cloud Write All has sent everything before the last
    // acknowledgement comes.
    {"cloud",
     true,
     "SENDING SUCCESSFULLY RESPONSE OK",
     {"SENDING COMPLETED", "SENDING SUCCESSFULLY RESPONSE OK"},
     5000},
};

class Transfer : public LinkFixture, public ::testing::WithParamInterface<std::tuple<PathCase, Pacing>> {
protected:
    const PathCase& pathCase() const { return std::get<0>(GetParam()); }

    // Starts a board holding boardFile() and connects to it the path's way;
    // the transfers run in the test's pacing.
    void connect(std::unique_ptr<SimProcess>& sim) {
        link.setPacing(std::get<1>(GetParam()));
        if (pathCase().cloud) {
            sim = startRelay();
            ASSERT_TRUE(connectCloud()) << (view.messages.empty() ? "" : view.messages.back());
            EXPECT_EQ(view.connectCaption, cfg().Name.text());
        } else {
            sim = std::make_unique<SimProcess>(std::vector<std::string>{"--file", boardFile()});
            connectSerial(*sim);
        }
    }

    // True once `done` holds, given the time an answer may take on this path.
    bool answered(const std::function<bool()>& done, int moreMs = 0) {
        const int ms = pathCase().answerMs + moreMs;
        return ms == 0 ? done() : waitFor(done, ms);
    }

    // Runs a transfer command and waits for the transfer to end (runs of
    // many sections take up to `moreMs` more); what it showed.
    Shown run(const std::function<void()>& command, int moreMs = 0) {
        view.messages.clear();
        command();
        answered([&] { return !link.outcome().running(); }, moreMs);
        return view.messages;
    }
};

TEST_P(Transfer, ReadOneSectionThenAll) {
    std::unique_ptr<SimProcess> sim;
    ASSERT_NO_FATAL_FAILURE(connect(sim));
    EXPECT_TRUE(link.connected());
    EXPECT_TRUE(view.connected);
    EXPECT_TRUE(view.comm);
    TDataRec board{};
    ASSERT_NO_THROW(board = *loadConfiguration(path("board.mc")));

    select(TField::OUTPUT2_);
    EXPECT_EQ(run([&] { link.readSection(); }), Shown{"RECEIVED SUCCESSFULLY"});
    EXPECT_TRUE(sameSection(cfg(), board, TField::OUTPUT2_));
    EXPECT_EQ(nodeOfField(ed.tree(), top_, TField::OUTPUT2_)->caption, "Board OUTPUT2_");
    EXPECT_EQ(view.rows.front().value, "Board OUTPUT2_") << "the grid shows the received section";
    EXPECT_TRUE(top_->modified);
    EXPECT_FALSE(sameSection(cfg(), board, TField::OUTPUT1_)) << "only the section asked for";

    // Read All brings every section, whatever was here: each one differs
    // from the board's before.
    for (TField f : GET_FIELD)
        if (f != TField::END_FIELD_) sectionPtr(cfg(), f)[sectionInfo(f)->size - 1] ^= 0x11;
    ed.setCurrentNode(top_);
    ASSERT_EQ(run([&] { link.startReadAll(); }, 20000), Shown{"RECEIVED COMPLETED"});
    EXPECT_TRUE(link.outcome().succeeded()) << "the last answer is in";
    for (TField f : GET_FIELD) {
        if (f == TField::END_FIELD_) continue;
        EXPECT_TRUE(sameSection(cfg(), board, f)) << fieldTag(f);
    }
    EXPECT_EQ(link.nextSection(), 27);
    EXPECT_EQ(view.progressMax, 26);
    EXPECT_GT(view.splashStarts, 0);
    EXPECT_GT(view.splashStops, 0);
    EXPECT_TRUE(view.comm);
}

TEST_P(Transfer, ReadAndWriteOneSectionOfEachKind) {
    std::unique_ptr<SimProcess> sim;
    ASSERT_NO_FATAL_FAILURE(connect(sim));
    TDataRec board{};
    ASSERT_NO_THROW(board = *loadConfiguration(path("board.mc")));
    const TField kinds[] = {TField::CONFIGURATION_, TField::SYSTEM_,       TField::NETWORK_,   TField::USER2_,
                            TField::USER3_,         TField::INPUT4_,       TField::INPUT_ARM_, TField::OUTPUT1_,
                            TField::OUTPUT4_,       TField::IPCAMERA3_,    TField::IPCAMERA6_, TField::ADEMCO1_,
                            TField::ADEMCO2_,       TField::ADEMCO_EVENTS_};
    for (TField f : kinds) {
        select(f);
        ASSERT_EQ(run([&] { link.readSection(); }), Shown{"RECEIVED SUCCESSFULLY"}) << fieldTag(f);
        EXPECT_TRUE(sameSection(cfg(), board, f)) << fieldTag(f);
    }
    // Change each section here, write it, and find it on the board.
    for (TField f : kinds) {
        sectionPtr(cfg(), f)[sectionInfo(f)->size - 1] ^= 0x5A;  // the last byte of the record
        select(f);
        ASSERT_EQ(run([&] { link.writeSection(); }), Shown{pathCase().writeShows}) << fieldTag(f);
    }
    ASSERT_TRUE(sim->save(path("after.mc")));
    ASSERT_NO_THROW(board = *loadConfiguration(path("after.mc")));
    for (TField f : kinds) EXPECT_TRUE(sameSection(cfg(), board, f)) << fieldTag(f);
}

TEST_P(Transfer, WriteOneSectionThenAll) {
    std::unique_ptr<SimProcess> sim;
    ASSERT_NO_FATAL_FAILURE(connect(sim));

    cfg().Outputs[0].pulse_Int = 0x0302;  // bytes that look like frame marks
    cfg().Outputs[0].Name.assignClear("Siren");
    select(TField::OUTPUT1_);
    EXPECT_EQ(run([&] { link.writeSection(); }), Shown{pathCase().writeShows});
    EXPECT_EQ(echo.str(), "         OUTPUT 1        \nPolarity_Int :=0\npulse_Int :=770\n");
    ASSERT_TRUE(sim->save(path("after-write.mc")));
    TDataRec board{};
    ASSERT_NO_THROW(board = *loadConfiguration(path("after-write.mc")));
    EXPECT_TRUE(sameSection(cfg(), board, TField::OUTPUT1_));

    for (const auto& s : kSections) {
        if (s.field == TField::BOARD_ || s.caption != CaptionRule::RecordName) continue;
        reinterpret_cast<FixedString<33>*>(sectionPtr(cfg(), s.field) + 1)->assignClear("W " + std::string(s.tag));
    }
    ed.setCurrentNode(top_);
    ASSERT_EQ(run([&] { link.startWriteAll(); }, 30000), pathCase().writeAllShows);
    ASSERT_TRUE(sim->save(path("after-all.mc")));
    ASSERT_NO_THROW(board = *loadConfiguration(path("after-all.mc")));
    for (TField f : GET_FIELD) {
        if (f == TField::END_FIELD_) continue;
        EXPECT_TRUE(sameSection(cfg(), board, f)) << fieldTag(f);
    }
    EXPECT_EQ(link.nextSection(), 27);
}

// Restart is asked about first; declined, nothing is sent. The board counts
// each command it took.
TEST_P(Transfer, DirectCommands) {
    std::unique_ptr<SimProcess> sim;
    ASSERT_NO_FATAL_FAILURE(connect(sim));
    view.yes = false;
    link.restartBoard();
    view.yes = true;
    link.restartBoard();
    link.resyncBoard();
    std::string stats;
    EXPECT_TRUE(answered([&] {
        sim->command("stats");
        stats = sim->readLine();
        return stats.find("restarts=1") != std::string::npos && stats.find("resyncs=1") != std::string::npos;
    })) << stats;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Transfer, ::testing::Combine(::testing::ValuesIn(kPaths), ::testing::Values(Pacing::Normal, Pacing::Fast)),
    [](const ::testing::TestParamInfo<std::tuple<PathCase, Pacing>>& p) {
        return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) == Pacing::Fast ? "_fast" : "_normal");
    });

// ---- The serial path only ----------------------------------------------------

class SerialTransfer : public LinkFixture {
protected:
    void connectTo(const SimProcess& sim) { connectSerial(sim); }

    // Reads the serial answers until `awaited` came, the line falling quiet
    // for 50 ms between them.
    ExchangeResult read(TField awaited) { return link.serialLine().readAnswer(awaited, std::chrono::milliseconds(50)); }

    // Runs the event loop until the engine shows a message or `ms` pass.
    void waitForMessage(int ms) {
        const auto before = view.messages.size();
        waitFor([&] { return view.messages.size() > before; }, ms);
    }
};

TEST_F(SerialTransfer, AnswersOfTheWrongSizeOrKindSettleNothing) {
    SimProcess sim({"--silent"});
    connectTo(sim);
    ed.setCurrentNode(top_);
    const TDataRec before = cfg();
    auto record = [](TField f, char fill, std::size_t contentBytes) {
        std::string hex = (underlying(f) < 16 ? "0" : "") + QString::number(underlying(f), 16).toStdString();
        for (std::size_t i = 0; i < contentBytes; ++i) hex += QString::number(fill, 16).toStdString();
        return "raw " + hex;
    };

    // Over-long (an OUTPUT1_ answer of 60 content bytes), short (never
    // completed), a group value, noise and an event entry: none of them is
    // the OUTPUT1_ record asked for, and nothing is stored but the entry.
    const struct {
        std::string answer;
        Outcome outcome;
    } answers[] = {{record(TField::OUTPUT1_, 'A', 60), Outcome::WrongAnswer},
                   {record(TField::OUTPUT1_, 'B', 20), Outcome::WrongAnswer},
                   {"raw 04", Outcome::Timeout},
                   {"raw 58595A", Outcome::Timeout},
                   {"raw 0F0102", Outcome::Timeout},
                   {"event 3 3 2 7 0 1700000000", Outcome::Timeout}};
    for (const auto& [a, outcome] : answers) {
        sim.command(a);
        EXPECT_EQ(read(TField::OUTPUT1_).outcome, outcome) << a;
        EXPECT_TRUE(sameSection(cfg(), before, TField::OUTPUT1_)) << a;
        EXPECT_TRUE(sameSection(cfg(), before, TField::OUTPUT2_)) << a;
    }
    EXPECT_EQ(cfg().Events.EventsArray[3].datetime, 1700000000) << "entries are stored while an exchange waits";

    // Another section whole is applied but does not settle a read of OUTPUT1_.
    sim.command(record(TField::CONFIGURATION_, 'C', sectionInfo(TField::CONFIGURATION_)->size - 1));
    EXPECT_EQ(read(TField::OUTPUT1_).outcome, Outcome::Timeout);
    EXPECT_EQ(cfg().Config.Name.Len, 'C');
    EXPECT_TRUE(sameSection(cfg(), before, TField::OUTPUT1_));

    // The right size settles; an event entry with datetime 0 ends the log
    // and is not stored; entries beyond the log are ignored.
    sim.command(record(TField::OUTPUT1_, 'D', 39));
    EXPECT_TRUE(read(TField::OUTPUT1_).ok());
    EXPECT_EQ(cfg().Outputs[0].Name.Len, 'D');
    for (const char* entry : {"event 6 1 1 1 0 0", "event 1024 3 2 7 0 1700000000"}) {
        sim.command(entry);
        EXPECT_EQ(read(TField::OUTPUT1_).outcome, Outcome::Timeout) << entry;
    }
    sim.command("raw 234F4B");
    EXPECT_TRUE(read(TField::RESPONSE_).ok()) << "#OK settles a write";
    EXPECT_EQ(underlying(cfg().Events.EventsArray[6].Types), 0);
    EXPECT_EQ(std::memcmp(&cfg().Events.EventsArray[7], &before.Events.EventsArray[7], sizeof(TEvents_t) * (1024 - 7)),
              0);
}

TEST_F(SerialTransfer, SilentAndWrongBoards) {
    SimProcess sim({"--silent"});
    connectTo(sim);
    select(TField::INPUT1_);
    const TDataRec before = cfg();
    link.writeSection();
    EXPECT_EQ(view.messages.back(), "ERROR COM TIMEOUT!!");
    EXPECT_EQ(view.progress, view.progressMin);

    // A board that answers bytes naming nothing settles nothing: a timeout,
    // never a success.
    sim.command("garbage");
    link.readSection();
    EXPECT_EQ(view.messages.back(), "ERROR COM TIMEOUT!!");
    EXPECT_EQ(std::memcmp(&before, &cfg(), sizeof before), 0);

    sim.command("nak");
    link.writeSection();
    EXPECT_EQ(view.messages.back(), "ERROR COM TIMEOUT!!");

    // Read All stops at the section that got no answer.
    sim.command("normal");
    sim.command("silent-after 3");
    ed.setCurrentNode(top_);
    link.startReadAll();
    waitForMessage(20000);
    EXPECT_EQ(view.messages.back(), "ERROR COM TIMEOUT!!");
    EXPECT_EQ(link.nextSection(), 3);
}

TEST_F(SerialTransfer, TimedReadsAndLeftoverBytes) {
    SimProcess sim({"--split", "600"});
    connectTo(sim);
    // One answer in two halves 600 ms apart: one read whose patience is
    // far longer than the gap takes it whole; reads whose patience is far
    // shorter take it in two parts.
    std::uint8_t buf[1025];
    link.serialLine().sendReadRequest(TField::OUTPUT1_);
    EXPECT_EQ(link.serialPort()->receive(buf, sizeof buf, 5000), 40);
    link.serialLine().sendReadRequest(TField::OUTPUT1_);
    int first = 0;
    for (int i = 0; i < 50 && first == 0; ++i) first = link.serialPort()->receive(buf, sizeof buf, 100);
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 40);
    EXPECT_EQ(first + link.serialPort()->receive(buf, sizeof buf, 5000), 40);

    // Bytes beyond `max` stay for the next read.
    sim.command("normal");
    link.serialLine().sendReadRequest(TField::OUTPUT1_);
    EXPECT_EQ(link.serialPort()->receive(buf, 3, 5000), 3);
    EXPECT_EQ(buf[0], underlying(TField::OUTPUT1_));
    EXPECT_EQ(link.serialPort()->receive(buf, sizeof buf, 5000), 37);
}

// A port that cannot be opened, after one that could: the reason is shown,
// and a Write ends at once in a timeout message.
TEST_F(SerialTransfer, AMissingPort) {
    SimProcess sim({});
    connectTo(sim);
    link.chooseConnection(path("no-such-port"));
    link.connectChosen();
    EXPECT_FALSE(link.serialPort()->isOpen());
    EXPECT_NE(view.status0.find("Cannot open"), std::string::npos) << view.status0;
    select(TField::SYSTEM_);
    QElapsedTimer t;
    t.start();
    link.writeSection();
    EXPECT_EQ(view.messages.back(), "ERROR COM TIMEOUT!!");
    // Never longer than an exchange's own timeout, with room for a loaded
    // machine: a closed port must not block.
    EXPECT_LT(t.elapsed(), 5 * COUNTER_TIMEOUT_COM * RECVANDSET_TIMEOUT);
}

// A port the user may not open: the reason names the group that gives the
// right. Root opens any port, so the case cannot be made there.
TEST_F(SerialTransfer, APortWithoutPermissionNamesTheDialoutGroup) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may open a port of mode 000";
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string port = ::ptsname(master);
    ASSERT_EQ(::chmod(port.c_str(), 0), 0);
    link.chooseConnection(port);
    link.connectChosen();
    EXPECT_FALSE(link.serialPort()->isOpen());
    EXPECT_NE(view.status0.find("permission denied"), std::string::npos) << view.status0;
    EXPECT_NE(view.status0.find("'dialout' group"), std::string::npos) << view.status0;
    ::close(master);
}

// ---- The cloud path only -----------------------------------------------------

class CloudTransfer : public LinkFixture {};

TEST_F(CloudTransfer, OddFramingEventsAndPing) {
    auto sim = startRelay();
    ASSERT_TRUE(connectCloud());

    // Answers split over two TLS records, and two answers in one record.
    for (const char* mode : {"split-frames", "merge-frames"}) {
        sim->command("normal");
        sim->command(mode);
        select(TField::SYSTEM_);
        cfg().Sys.Name.assignClear("stale");
        view.messages.clear();
        link.readSection();
        select(TField::OUTPUT3_);
        link.readSection();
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
    ASSERT_TRUE(waitFor([&] { return cfg().Events.EventsArray[9].Types == t_EvType::TYPE_OUT_OFF; }, 5000));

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
            link.connectChosen();
            view.cancelLogin = false;
        }
        EXPECT_EQ(link.cloudState(), TIdStatus::hsDisconnected) << deleting;
        EXPECT_FALSE(view.comm) << deleting;
        EXPECT_FALSE(view.connected) << deleting;
        EXPECT_EQ(view.connectCaption, "Disconnect") << deleting;
        view.messages.clear();
        link.startWriteAll();
        ASSERT_TRUE(waitForMessage("ERROR DISCONNECTED!!")) << deleting;
        EXPECT_EQ(link.outcome().result, Outcome::Disconnected) << deleting;
        EXPECT_EQ(link.outcome().reason(),
                  "the cloud connection is closed; 0 of 27 sections were written before Write All stopped");
    }

    // A Read All waiting for a silent board when the session is closed.
    ASSERT_TRUE(connectCloud());
    sim->command("silent");
    view.messages.clear();
    const int stops = view.splashStops;
    link.startReadAll();
    ASSERT_TRUE(waitFor([&] { return link.nextSection() == 1; }, 5000));
    link.configurationDeleted();
    EXPECT_EQ(view.messages, std::vector<std::string>{"ERROR DISCONNECTED!!"});
    EXPECT_EQ(link.outcome().result, Outcome::ConnectionLost);
    EXPECT_FALSE(link.readAllTimer()->isActive());
    EXPECT_GT(view.splashStops, stops);
}

TEST_F(CloudTransfer, DropDuringWriteAll) {
    auto sim = startRelay();
    ASSERT_TRUE(connectCloud());
    sim->command("close-after 5");
    link.startWriteAll();
    ASSERT_TRUE(waitForMessage("ERROR DISCONNECTED!!", 20000));
    EXPECT_FALSE(view.comm);
    EXPECT_FALSE(view.connected);
    EXPECT_EQ(view.connectCaption, "Disconnect");
    EXPECT_FALSE(link.writeAllSending());
    EXPECT_TRUE(link.connected()) << "a dropped session leaves the link connected";
    select(TField::OUTPUT1_);
    EXPECT_TRUE(view.comm) << "so a section selected enables the commands again";

    // Connecting again works, and releases the dropped session.
    view.messages.clear();
    ASSERT_TRUE(connectCloud());
    select(TField::NETWORK_);
    link.readSection();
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
    EXPECT_FALSE(link.connected());
    EXPECT_NE(std::find(view.messages.begin(), view.messages.end(), "Disconnected"), view.messages.end());
    view.trustRelay = true;
    EXPECT_TRUE(connectCloud());
}

}  // namespace

DALV_LINK_TEST_MAIN()
