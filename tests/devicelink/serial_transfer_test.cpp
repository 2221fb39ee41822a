#include "devicelink/devicelink.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QString>
#include <sstream>

#include "link_fixture.h"

namespace {

class SerialTransfer : public LinkFixture {
protected:
    void connectTo(const SimProcess& sim) { connectSerial(sim); }

    // Runs the event loop until the engine shows a message or `ms` pass.
    void waitForMessage(int ms) {
        const auto before = view.messages.size();
        waitFor([&] { return view.messages.size() > before; }, ms);
    }
};

TEST_F(SerialTransfer, ReadOneSectionAndReadAll) {
    SimProcess sim({"--file", boardFile()});
    connectTo(sim);
    EXPECT_EQ(view.connectImage, kImageConnected);
    EXPECT_TRUE(view.comm);
    TDataRec board;
    ASSERT_TRUE(load_db(&board, path("board.mc")));

    select(OUTPUT2_);
    link.readSection(kTagRead);
    EXPECT_EQ(view.messages.back(), "RECEIVED SUCCESSFULLY");
    EXPECT_TRUE(sameSection(cfg(), board, OUTPUT2_));
    EXPECT_EQ(GetNodeFromField(ed.Tree, top_, OUTPUT2_)->caption, "Board OUTPUT2_");
    EXPECT_EQ(view.rows.front().value, "Board OUTPUT2_") << "the grid shows the received section";
    EXPECT_TRUE(top_->modified);
    EXPECT_FALSE(sameSection(cfg(), board, OUTPUT1_)) << "only the section asked for";

    ed.Vlist.CurrentNode = top_;
    link.startReadAll(kTagReadAll);
    waitForMessage(20000);
    ASSERT_EQ(view.messages.back(), "RECEIVED COMPLETED");
    for (TField f : GET_FIELD) {
        if (f == END_FIELD_) continue;
        EXPECT_TRUE(sameSection(cfg(), board, f)) << FieldTag(f);
    }
    EXPECT_EQ(link.nextSection(), 27);
    EXPECT_EQ(view.progressMax, 26);
    EXPECT_GT(view.splashStarts, 0);
    EXPECT_GT(view.splashStops, 0);
    EXPECT_TRUE(view.comm);
}

TEST_F(SerialTransfer, ReadAndWriteOneSectionOfEachKind) {
    SimProcess sim({"--file", boardFile()});
    connectTo(sim);
    TDataRec board;
    ASSERT_TRUE(load_db(&board, path("board.mc")));
    const TField kinds[] = {CONFIGURATION_, SYSTEM_,    NETWORK_, USER3_,        INPUT_ARM_,
                            OUTPUT4_,       IPCAMERA6_, ADEMCO2_, ADEMCO_EVENTS_};
    for (TField f : kinds) {
        select(f);
        link.readSection(kTagRead);
        EXPECT_EQ(view.messages.back(), "RECEIVED SUCCESSFULLY") << FieldTag(f);
        EXPECT_TRUE(sameSection(cfg(), board, f)) << FieldTag(f);
    }
    // Change each section here, write it, and find it on the board.
    for (TField f : kinds) {
        SectionPtr(cfg(), f)[SectionInfo(f)->size - 1] ^= 0x5A;  // the last byte of the record
        select(f);
        link.writeSection(kTagWrite);
        EXPECT_EQ(view.messages.back(), "SENT SUCCESSFULLY") << FieldTag(f);
    }
    ASSERT_TRUE(sim.save(path("after.mc")));
    ASSERT_TRUE(load_db(&board, path("after.mc")));
    for (TField f : kinds) EXPECT_TRUE(sameSection(cfg(), board, f)) << FieldTag(f);
}

TEST_F(SerialTransfer, AnswersOfTheWrongSizeOrKindSettleNothing) {
    SimProcess sim({"--silent"});
    connectTo(sim);
    ed.Vlist.CurrentNode = top_;
    const TDataRec before = cfg();
    auto record = [](TField f, char fill, std::size_t contentBytes) {
        std::string hex = (f < 16 ? "0" : "") + QString::number(f, 16).toStdString();
        for (std::size_t i = 0; i < contentBytes; ++i) hex += QString::number(fill, 16).toStdString();
        return "raw " + hex;
    };

    // Over-long (an OUTPUT1_ answer of 60 content bytes), short (never
    // completed), a group value, noise and an event entry: none of them is
    // the OUTPUT1_ record asked for, and nothing is stored but the entry.
    const std::string answers[] = {
        record(OUTPUT1_, 'A', 60),   record(OUTPUT1_, 'B', 20), "raw 04", "raw 58595A", "raw 0F0102",
        "event 3 3 2 7 0 1700000000"};
    for (const std::string& a : answers) {
        sim.command(a);
        EXPECT_EQ(link.awaitSerialAnswer(50, OUTPUT1_), COM_ERROR) << a;
        EXPECT_TRUE(sameSection(cfg(), before, OUTPUT1_)) << a;
        EXPECT_TRUE(sameSection(cfg(), before, OUTPUT2_)) << a;
    }
    EXPECT_EQ(cfg().Events.EventsArray[3].datetime, 1700000000) << "entries are stored while an exchange waits";

    // Another section whole is applied but does not settle a read of OUTPUT1_.
    sim.command(record(CONFIGURATION_, 'C', SectionInfo(CONFIGURATION_)->size - 1));
    EXPECT_EQ(link.awaitSerialAnswer(50, OUTPUT1_), COM_ERROR);
    EXPECT_EQ(cfg().Config.Name.Len, 'C');
    EXPECT_TRUE(sameSection(cfg(), before, OUTPUT1_));

    // The right size settles; an event entry with datetime 0 ends the log
    // and is not stored; entries beyond the log are ignored.
    sim.command(record(OUTPUT1_, 'D', 39));
    EXPECT_EQ(link.awaitSerialAnswer(50, OUTPUT1_), COM_OK);
    EXPECT_EQ(cfg().Outputs[0].Name.Len, 'D');
    for (const char* entry : {"event 6 1 1 1 0 0", "event 1024 3 2 7 0 1700000000"}) {
        sim.command(entry);
        EXPECT_EQ(link.awaitSerialAnswer(50, OUTPUT1_), COM_ERROR) << entry;
    }
    sim.command("raw 234F4B");
    EXPECT_EQ(link.awaitSerialAnswer(50, RESPONSE_), COM_OK) << "#OK settles a write";
    EXPECT_EQ(cfg().Events.EventsArray[6].Types, 0);
    EXPECT_EQ(std::memcmp(&cfg().Events.EventsArray[7], &before.Events.EventsArray[7], sizeof(TEvents_t) * (1024 - 7)),
              0);
}

TEST_F(SerialTransfer, WriteOneSectionAndWriteAll) {
    SimProcess sim({});
    connectTo(sim);

    cfg().Outputs[0].pulse_Int = 0x0302;  // bytes that look like frame marks
    cfg().Outputs[0].Name.assignClear("Siren");
    select(OUTPUT1_);
    link.writeSection(kTagWrite);
    EXPECT_EQ(view.messages.back(), "SENT SUCCESSFULLY");
    EXPECT_EQ(echo.str(), "         OUTPUT 1        \nPolarity_Int :=0\npulse_Int :=770\n");
    ASSERT_TRUE(sim.save(path("after-write.mc")));
    TDataRec board;
    ASSERT_TRUE(load_db(&board, path("after-write.mc")));
    EXPECT_TRUE(sameSection(cfg(), board, OUTPUT1_));

    for (const auto& s : kSections) {
        if (s.field == BOARD_ || s.caption != CaptionRule::RecordName) continue;
        reinterpret_cast<FixedString<33>*>(SectionPtr(cfg(), s.field) + 1)->assignClear("W " + std::string(s.tag));
    }
    ed.Vlist.CurrentNode = top_;
    link.startWriteAll(kTagWriteAll);
    waitForMessage(30000);
    ASSERT_EQ(view.messages.back(), "SENDING COMPLETED");
    ASSERT_TRUE(sim.save(path("after-all.mc")));
    ASSERT_TRUE(load_db(&board, path("after-all.mc")));
    for (TField f : GET_FIELD) {
        if (f == END_FIELD_) continue;
        EXPECT_TRUE(sameSection(cfg(), board, f)) << FieldTag(f);
    }
    EXPECT_EQ(link.nextSection(), 27);
}

TEST_F(SerialTransfer, SilentAndWrongBoards) {
    SimProcess sim({"--silent"});
    connectTo(sim);
    select(INPUT1_);
    const TDataRec before = cfg();
    link.writeSection(kTagWrite);
    EXPECT_EQ(view.messages.back(), "ERROR COM TIMEOUT!!");
    EXPECT_EQ(view.progress, view.progressMin);

    // A board that answers bytes naming nothing settles nothing: a timeout,
    // never a success.
    sim.command("garbage");
    link.readSection(kTagRead);
    EXPECT_EQ(view.messages.back(), "ERROR COM TIMEOUT!!");
    EXPECT_EQ(std::memcmp(&before, &cfg(), sizeof before), 0);

    sim.command("nak");
    link.writeSection(kTagWrite);
    EXPECT_EQ(view.messages.back(), "ERROR COM TIMEOUT!!");

    // Read All stops at the section that got no answer.
    sim.command("normal");
    sim.command("silent-after 3");
    ed.Vlist.CurrentNode = top_;
    link.startReadAll(kTagReadAll);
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
    const std::uint8_t req[2] = {GETREQUEST_, OUTPUT1_};
    std::uint8_t buf[1025];
    link.sendSerialRequest(req, 2);
    EXPECT_EQ(link.serialPort()->RecvBufferEx(buf, sizeof buf, 5000), 40);
    link.sendSerialRequest(req, 2);
    int first = 0;
    for (int i = 0; i < 50 && first == 0; ++i) first = link.serialPort()->RecvBufferEx(buf, sizeof buf, 100);
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 40);
    EXPECT_EQ(first + link.serialPort()->RecvBufferEx(buf, sizeof buf, 5000), 40);

    // Bytes beyond `max` stay for the next read.
    sim.command("normal");
    link.sendSerialRequest(req, 2);
    EXPECT_EQ(link.serialPort()->RecvBufferEx(buf, 3, 5000), 3);
    EXPECT_EQ(buf[0], OUTPUT1_);
    EXPECT_EQ(link.serialPort()->RecvBufferEx(buf, sizeof buf, 5000), 37);
}

TEST_F(SerialTransfer, DirectCommandsEventsAndAMissingPort) {
    SimProcess sim({});
    connectTo(sim);
    view.yes = false;
    link.restartBoard();
    view.yes = true;
    link.restartBoard();
    link.resyncBoard();
    sim.command("stats");
    const std::string stats = sim.readLine();
    EXPECT_NE(stats.find("restarts=1"), std::string::npos) << stats;
    EXPECT_NE(stats.find("resyncs=1"), std::string::npos) << stats;

    // A port that cannot be opened: the reason is shown, and a Read ends at
    // once in a timeout message.
    link.chooseConnection(path("no-such-port"));
    link.connectChosen(kTagConnect);
    EXPECT_FALSE(link.serialPort()->IsOpen());
    EXPECT_NE(view.status0.find("Cannot open"), std::string::npos) << view.status0;
    select(SYSTEM_);
    QElapsedTimer t;
    t.start();
    link.writeSection(kTagWrite);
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
    link.connectChosen(kTagConnect);
    EXPECT_FALSE(link.serialPort()->IsOpen());
    EXPECT_NE(view.status0.find("permission denied"), std::string::npos) << view.status0;
    EXPECT_NE(view.status0.find("'dialout' group"), std::string::npos) << view.status0;
    ::close(master);
}

}  // namespace

DALV_LINK_TEST_MAIN()
