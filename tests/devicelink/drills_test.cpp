// Fault drills on both paths: a board that falls silent, a relay that drops
// the link, a flood of unsolicited frames while the user edits, reconnects,
// and long runs of single transfers. Whatever happens, every section of the
// configuration holds either its old bytes or the board's, never a mixture,
// and the link keeps working afterwards.
#include <QTimer>
#include <fstream>

#include "link_fixture.h"

using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;

namespace {

class Drill : public LinkFixture {
protected:
    // Loads the board's configuration as the simulator started with it.
    TDataRec board() {
        TDataRec b{};
        EXPECT_NO_THROW(b = *loadConfiguration(path("board.mc")));
        return b;
    }

    // Every section is whole: the old bytes or the board's.
    void expectWholeSections(const TDataRec& old, const TDataRec& brd) {
        for (TField f : GET_FIELD) {
            if (f == TField::END_FIELD_) continue;
            EXPECT_TRUE(sameSection(cfg(), old, f) || sameSection(cfg(), brd, f)) << fieldTag(f) << " is a mixture";
        }
    }

    int sectionsFromBoard(const TDataRec& brd) {
        int n = 0;
        for (TField f : GET_FIELD)
            if (f != TField::END_FIELD_ && sameSection(cfg(), brd, f)) ++n;
        return n;
    }

    static long rssKiB() {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer's quarantine holds freed memory on purpose
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST_F(Drill, SerialBoardFallsSilentInReadAllAndWriteAll) {
    SimProcess sim({"--file", boardFile()});
    connectSerial(sim);
    const TDataRec old = cfg();
    const TDataRec brd = board();

    sim.command("silent-after 6");
    link.startReadAll();
    ASSERT_TRUE(waitForMessage("ERROR COM TIMEOUT!!", 30000));
    expectWholeSections(old, brd);
    EXPECT_EQ(sectionsFromBoard(brd), 6);
    EXPECT_TRUE(view.comm);

    // Writing never changes the configuration, even when it fails midway.
    const TDataRec beforeWrite = cfg();
    view.messages.clear();
    sim.command("silent-after 4");
    link.startWriteAll();
    ASSERT_TRUE(waitForMessage("ERROR TIMEOUT!!", 30000));
    EXPECT_EQ(std::memcmp(&beforeWrite, &cfg(), sizeof beforeWrite), 0);
    EXPECT_EQ(link.nextSection(), 4);

    // The board speaks again: everything works.
    sim.command("normal");
    view.messages.clear();
    link.startReadAll();
    ASSERT_TRUE(waitForMessage("RECEIVED COMPLETED", 30000));
    EXPECT_EQ(sectionsFromBoard(brd), 27);
}

// The board pulled off its cable in the middle of Read All: the simulator
// is killed, its pseudo-terminal vanishes. The run ends with a message,
// without hanging, and every section is whole.
TEST_F(Drill, SerialBoardUnpluggedInReadAll) {
    SimProcess sim({"--file", boardFile(), "--delay", "20"});
    connectSerial(sim);
    const TDataRec old = cfg();
    const TDataRec brd = board();

    link.startReadAll();
    ASSERT_TRUE(waitFor([&] { return link.nextSection() >= 5; }, 30000)) << "at " << link.nextSection();
    sim.kill();
    ASSERT_TRUE(waitFor([&] { return !view.messages.empty(); }, 30000)) << "no message, at " << link.nextSection();
    EXPECT_NE(view.messages.back(), "RECEIVED COMPLETED");
    expectWholeSections(old, brd);
    EXPECT_LT(sectionsFromBoard(brd), 27);
    // Nothing keeps running: the run has ended.
    waitFor([] { return false; }, 500);
    const auto shown = view.messages.size();
    waitFor([] { return false; }, 1000);
    EXPECT_EQ(view.messages.size(), shown);
}

TEST_F(Drill, CloudBoardFallsSilentAndTheRelayDropsInReadAll) {
    auto sim = startRelay();
    ASSERT_TRUE(connectCloud());
    const TDataRec old = cfg();
    const TDataRec brd = board();

    // A silent board leaves a cloud Read All waiting; nothing is half-done.
    sim->command("silent-after 5");
    link.startReadAll();
    EXPECT_TRUE(waitFor([&] { return link.nextSection() == 6 && sectionsFromBoard(brd) == 5; }, 20000))
        << "the sixth request waits for its answer; at " << link.nextSection();
    expectWholeSections(old, brd);
    EXPECT_EQ(sectionsFromBoard(brd), 5);
    // It keeps waiting: nothing more arrives, nothing moves on.
    waitFor([] { return false; }, 500);
    EXPECT_EQ(link.nextSection(), 6);
    EXPECT_EQ(sectionsFromBoard(brd), 5);

    // The relay drops the link: the run ends, the sections stay whole.
    sim->command("close-after 0");
    ASSERT_TRUE(waitFor([&] { return !link.readAllTimer()->isActive(); }, 5000));
    EXPECT_EQ(link.cloudState(), TIdStatus::hsDisconnected);
    EXPECT_FALSE(view.comm);
    expectWholeSections(old, brd);

    // Reconnect and read everything.
    sim->command("normal");
    ASSERT_TRUE(connectCloud());
    view.messages.clear();
    link.startReadAll();
    ASSERT_TRUE(waitForMessage("RECEIVED COMPLETED", 20000));
    ASSERT_TRUE(waitFor([&] { return !link.answerPending(); }, 5000));
    EXPECT_EQ(sectionsFromBoard(brd), 27);
}

TEST_F(Drill, FloodOfUnsolicitedFramesWhileTheUserEdits) {
    auto sim = startRelay();
    ASSERT_TRUE(connectCloud());
    const TDataRec brd = board();

    // 200 event entries and 50 unsolicited SYSTEM_ answers arrive while the
    // user edits an output, row after row.
    for (int i = 0; i < 200; ++i)
        sim->command("event " + std::to_string(i) + " 3 2 " + std::to_string(i) + " 0 " + std::to_string(1000 + i));
    std::string sys = "raw 02 00 C4 02 D1";  // a SYSTEM_ answer with the board's bytes
    for (std::size_t i = 1; i < sizeof(TSystemRec); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", sectionPtr(brd, TField::SYSTEM_)[i]);
        sys += hex;
    }
    sys += " 00 00 03";
    for (int i = 0; i < 50; ++i) sim->command(sys);

    select(TField::OUTPUT2_);
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(ed.commitCell(1, 4, "Pulse (Sec.)", std::to_string(i)));
        EXPECT_TRUE(ed.commitCell(1, 1, "Name", "Edited " + std::to_string(i)));
        QCoreApplication::processEvents();
        // Received frames may move the tree's selection; the user comes back.
        select(TField::OUTPUT2_);
    }
    ASSERT_TRUE(waitFor([&] { return cfg().Events.EventsArray[199].datetime == 1199; }, 10000));
    for (int i = 0; i < 200; ++i) ASSERT_EQ(cfg().Events.EventsArray[i].datetime, 1000 + i) << i;
    EXPECT_EQ(unsigned{cfg().Outputs[1].pulse_Int}, 99u);
    EXPECT_EQ(cfg().Outputs[1].Name.text(), "Edited 99");
    // The SYSTEM_ answers were sent after the entries; the last may still
    // be on its way.
    EXPECT_TRUE(waitFor([&] { return sameSection(cfg(), brd, TField::SYSTEM_); }, 10000));

    // A section that arrives unasked is shown, and the editor follows it:
    // a Name typed into those rows renames that section, not the output
    // shown before.
    select(TField::OUTPUT1_);
    const std::string output1 = cfg().Outputs[0].Name.text();
    sim->command(sys);
    ASSERT_TRUE(waitFor([&] { return ed.state().IdxField == TField::SYSTEM_; }, 5000));
    EXPECT_EQ(view.rows.front().value, cfg().Sys.Name.text());
    EXPECT_TRUE(ed.commitCell(1, 1, "Name", "Main unit"));
    EXPECT_EQ(cfg().Sys.Name.text(), "Main unit");
    EXPECT_EQ(cfg().Outputs[0].Name.text(), output1);

    // Still connected and working.
    select(TField::NETWORK_);
    view.messages.clear();
    link.readSection();
    EXPECT_TRUE(waitForMessage("RECEIVED SUCCESSFULLY"));
}

TEST_F(Drill, AThousandSingleTransfersOnEachPath) {
    constexpr int kHalf = 500;
    {
        SimProcess sim({"--file", boardFile()});
        connectSerial(sim);
        const auto silence = timing::kExchangeSilenceMs;
        long rss = 0;
        for (int i = 0; i < kHalf * 2; ++i) {
            if (i == 100) rss = rssKiB();
            if (i % 2 == 0) {
                link.serialLine().sendReadRequest(TField::OUTPUT3_);
                ASSERT_TRUE(link.serialLine().readAnswer(TField::OUTPUT3_, silence).ok()) << i;
            } else {
                ASSERT_EQ(link.sendSectionAwaitingAck(TField::OUTPUT3_, silence), ExchangeResult{Outcome::Succeeded})
                    << i;
            }
        }
        if (!kSanitized) {
            EXPECT_LT(rssKiB() - rss, 2048) << "memory grew over 900 serial transfers";
        }
    }
    {
        auto sim = startRelay();
        ASSERT_TRUE(connectCloud());
        long rss = 0;
        for (int i = 0; i < kHalf * 2; ++i) {
            if (i == 100) rss = rssKiB();
            const bool read = i % 2 == 0;
            select(read ? TField::IPCAMERA2_ : TField::USER1_);
            view.messages.clear();
            if (read)
                link.readSection();
            else
                link.writeSection();
            ASSERT_TRUE(waitForMessage(read ? "RECEIVED SUCCESSFULLY" : "SENDING SUCCESSFULLY RESPONSE OK")) << i;
        }
        if (!kSanitized) {
            EXPECT_LT(rssKiB() - rss, 2048) << "memory grew over 900 cloud transfers";
        }
    }
}

}  // namespace

DALV_LINK_TEST_MAIN()
