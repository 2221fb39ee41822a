// dalv54-sim run as a program: its pseudo-terminal opened as a raw serial
// port, its standard input and output as the operator's line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "configdb/configtree.h"
#include "configdb/dbfile.h"
#include "configdb/defaults.h"
#include "configdb/sections.h"
#include "sim/board.h"
#include "tests/sim/simprocess.h"

using namespace dalv::configdb;
using namespace dalv::sim;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using simtest::hexDump;
using simtest::MsLeft;
using simtest::Sim;

// The tool's side of the line: the device opened raw, as a serial port.
class Port {
public:
    explicit Port(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
        ::tcflush(fd_, TCIOFLUSH);
    }
    ~Port() { ::close(fd_); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    void send(const Bytes& b) { ASSERT_EQ(::write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size())); }

    // A request as the tool writes it: 02, the record, 03.
    void request(const Bytes& record) {
        Bytes b{0x02};
        b.insert(b.end(), record.begin(), record.end());
        b.push_back(0x03);
        send(b);
    }

    // Exactly n bytes, or fewer when the line stays silent for `wait`.
    Bytes take(std::size_t n, std::chrono::milliseconds wait = 3000ms) {
        Bytes out;
        const auto deadline = Clock::now() + wait;
        while (out.size() < n) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, MsLeft(deadline)) <= 0) break;
            std::uint8_t b[2048];
            const ssize_t got = ::read(fd_, b, std::min(sizeof b, n - out.size()));
            if (got <= 0) break;
            out.insert(out.end(), b, b + got);
        }
        return out;
    }

    // Whatever arrives within `wait` (nothing, for a silent board).
    Bytes within(std::chrono::milliseconds wait) { return take(SIZE_MAX, wait); }

    struct Piece {
        Clock::time_point at;
        std::size_t size;
    };
    // The arrival of n bytes, piece by piece.
    std::vector<Piece> pieces(std::size_t n) {
        std::vector<Piece> out;
        std::size_t total = 0;
        const auto deadline = Clock::now() + 5s;
        while (total < n) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, MsLeft(deadline)) <= 0) break;
            std::uint8_t b[2048];
            const ssize_t got = ::read(fd_, b, sizeof b);
            if (got <= 0) break;
            out.push_back({Clock::now(), static_cast<std::size_t>(got)});
            total += static_cast<std::size_t>(got);
        }
        return out;
    }

private:
    int fd_ = -1;
};

TDataRec withFactoryValues() {
    // The simulator's factory board is the first configuration of its run.
    ConfigurationCounter = 0;
    auto r = newConfiguration();
    stampFields(*r);
    return *r;
}

Bytes Section(const TDataRec& rec, TField f) {
    const std::uint8_t* p = sectionPtr(rec, f);
    return {p, p + sectionInfo(f)->size};
}

Bytes Read(TField f) { return {underlying(TField::GETREQUEST_), underlying(f)}; }

const Bytes kOk = {'#', 'O', 'K'};

class Dalv54Sim : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("dalv54-sim-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(Dalv54Sim, AnswersEveryReadWithTheFactorySection) {
    const TDataRec factory = withFactoryValues();
    Sim sim({});
    Port port(sim.path());
    for (const auto& s : kSections) {
        if (s.field == TField::BOARD_) continue;
        port.request(Read(s.field));
        EXPECT_EQ(port.take(s.size), Section(factory, s.field)) << s.tag;
    }
    EXPECT_TRUE(port.within(200ms).empty());
    // Groups, the event log and the whole configuration have no record to send.
    for (TField f : {TField::BOARD_, TField::USERS_, TField::EVENTS_, TField::END_FIELD_}) port.request(Read(f));
    EXPECT_TRUE(port.within(300ms).empty());
}

TEST_F(Dalv54Sim, StoresWritesByteForByteAndSavesThem) {
    // Records full of the envelope's own start and end bytes.
    Bytes output(sectionInfo(TField::OUTPUT1_)->size), cidEvents(sectionInfo(TField::ADEMCO_EVENTS_)->size, 0x03);
    for (std::size_t i = 0; i < output.size(); ++i) output[i] = (i % 2) ? 0x03 : 0x02;
    output[0] = underlying(TField::OUTPUT1_);
    cidEvents[0] = underlying(TField::ADEMCO_EVENTS_);

    Sim sim({});
    Port port(sim.path());
    // Two writes and a read in one go: each request must end exactly where
    // its record does.
    Bytes all;
    for (const Bytes* r : {&output, &cidEvents}) {
        all.push_back(0x02);
        all.insert(all.end(), r->begin(), r->end());
        all.push_back(0x03);
    }
    all.insert(all.end(), {0x02, underlying(TField::GETREQUEST_), underlying(TField::OUTPUT1_), 0x03});
    port.send(all);
    EXPECT_EQ(port.take(6), (Bytes{'#', 'O', 'K', '#', 'O', 'K'}));
    EXPECT_EQ(port.take(output.size()), output);

    const std::string saved = path("board.mc");
    sim.send("save " + saved);
    ASSERT_EQ(sim.line(), "saved " + saved);
    TDataRec board{};
    ASSERT_NO_THROW(board = *loadConfiguration(saved));
    TDataRec expected = withFactoryValues();
    std::memcpy(sectionPtr(expected, TField::OUTPUT1_), output.data(), output.size());
    std::memcpy(sectionPtr(expected, TField::ADEMCO_EVENTS_), cidEvents.data(), cidEvents.size());
    EXPECT_EQ(std::memcmp(&board, &expected, sizeof board), 0);

    const std::string stats = sim.stats();
    for (const char* want : {"requests=3 ", "reads=1 ", "writes=2 ", "write[OUTPUT1_]=1", "write[ADEMCO_EVENTS_]=1"})
        EXPECT_NE(stats.find(want), std::string::npos) << want << " in " << stats;
}

TEST_F(Dalv54Sim, FaultsChangeAnswersAndStorage) {
    Bytes input(sectionInfo(TField::INPUT2_)->size, 'x');
    input[0] = underlying(TField::INPUT2_);
    const Bytes factoryInput = Section(withFactoryValues(), TField::INPUT2_);
    struct Case {
        const char* flag;
        Bytes writeAnswer;
        bool readAnswered;  // a read gets the section, not garbage
        bool stored;
    };
    const Case cases[] = {
        {nullptr, kOk, true, true},
        {"--nak", {'#', 'N', 'O'}, true, false},
        {"--garbage", {'#', '?', '?'}, false, true},
    };
    for (const auto& c : cases) {
        const char* name = c.flag ? c.flag : "normal";
        Sim sim(c.flag ? std::vector<std::string>{c.flag} : std::vector<std::string>{});
        Port port(sim.path());
        port.request(input);
        EXPECT_EQ(port.take(c.writeAnswer.size()), c.writeAnswer) << name;
        port.request(Read(TField::INPUT2_));
        const Bytes read = port.take(input.size());
        EXPECT_EQ(read.size() == input.size(), c.readAnswered) << name << ": " << hexDump(read);

        sim.send("normal");
        sim.stats();
        port.request(Read(TField::INPUT2_));
        EXPECT_EQ(port.take(input.size()), c.stored ? input : factoryInput) << name;
    }
}

TEST_F(Dalv54Sim, DirectCommandsAreCountedNotAnswered) {
    Sim sim({});
    Port port(sim.path());
    port.request({underlying(TField::DIRECT_COMMAND_), underlying(TField::RESTART_)});
    port.request({underlying(TField::DIRECT_COMMAND_), underlying(TField::RESYNC_)});
    // Asked at once, the counters already include what was just sent.
    const std::string stats = sim.stats();
    EXPECT_NE(stats.find("requests=2 "), std::string::npos) << stats;
    EXPECT_NE(stats.find("restarts=1 resyncs=1"), std::string::npos) << stats;
    // The first bytes back are the read's answer: the commands sent none.
    port.request(Read(TField::CONFIGURATION_));
    const Bytes config = Section(withFactoryValues(), TField::CONFIGURATION_);
    EXPECT_EQ(port.take(config.size()), config);
}

TEST_F(Dalv54Sim, EventLinePushesOneEntry) {
    Sim sim({});
    Port port(sim.path());
    sim.send("event 5 1 2 3 4 1700000000");
    // EVENTS_, Types, Objs, datetime, ObjNum, idx, value; low byte first.
    const Bytes entry{0x21, 0x01, 0x02, 0x00, 0xF1, 0x53, 0x65, 0x03, 0x00, 0x05, 0x00, 0x04, 0x00};
    EXPECT_EQ(port.take(entry.size()), entry);
}

TEST_F(Dalv54Sim, SilentAfterServesThatManyRequests) {
    Sim sim({"--silent-after", "2"});
    Port port(sim.path());
    const Bytes config = Section(withFactoryValues(), TField::CONFIGURATION_);
    for (int i = 0; i < 2; ++i) {
        port.request(Read(TField::CONFIGURATION_));
        EXPECT_EQ(port.take(config.size()), config) << "request " << i + 1;
    }
    port.request(Read(TField::CONFIGURATION_));
    EXPECT_TRUE(port.within(400ms).empty());
    EXPECT_NE(sim.stats().find("silenced=1"), std::string::npos);

    sim.send("normal");
    sim.stats();
    port.request(Read(TField::CONFIGURATION_));
    EXPECT_EQ(port.take(config.size()), config);
}

TEST_F(Dalv54Sim, DelayAndSplitShapeTheAnswer) {
    // Lower bounds only: the simulator may be late on a busy machine, never early.
    const std::size_t n = sectionInfo(TField::SYSTEM_)->size;
    Sim sim({"--delay", "300"});
    Port port(sim.path());
    auto sent = Clock::now();
    port.request(Read(TField::SYSTEM_));
    auto p = port.pieces(n);
    ASSERT_FALSE(p.empty());
    EXPECT_GE(p.front().at - sent, 290ms);

    sim.send("normal");
    sim.send("split 500");
    sim.stats();
    port.request(Read(TField::SYSTEM_));
    p = port.pieces(n);
    ASSERT_GE(p.size(), 2u);
    // The first half, then a pause, then the rest.
    std::size_t before = 0, pause = 0;
    for (std::size_t i = 1; i < p.size(); ++i)
        if (p[i].at - p[i - 1].at >= 300ms) pause = i;
    ASSERT_NE(pause, 0u);
    for (std::size_t i = 0; i < pause; ++i) before += p[i].size;
    EXPECT_EQ(before, n / 2);
}

TEST_F(Dalv54Sim, BaudRatePacesBothDirectionsOfTheLine) {
    // Lower bounds only: every byte of the request and of the answer crosses
    // the line at 10 bits per byte, so an exchange takes at least that long.
    constexpr std::size_t kBaud = 9600;
    Bytes events(sectionInfo(TField::ADEMCO_EVENTS_)->size, 0x5A);
    events[0] = underlying(TField::ADEMCO_EVENTS_);
    struct Exchange {
        const char* what;
        Bytes request;
        Bytes answer;
    };
    const Exchange exchanges[] = {
        {"a read: its answer is long", Read(TField::SYSTEM_), Section(withFactoryValues(), TField::SYSTEM_)},
        {"a write: its request is long", events, kOk},
    };
    Sim sim({"--baud", std::to_string(kBaud), "-v"});
    Port port(sim.path());
    for (const auto& e : exchanges) {
        const auto sent = Clock::now();
        port.request(e.request);
        EXPECT_EQ(port.take(e.answer.size()), e.answer) << e.what;
        const std::size_t lineBytes = 1 + e.request.size() + 1 + e.answer.size();
        EXPECT_GE(Clock::now() - sent, std::chrono::microseconds(lineBytes * 10 * 1000000 / kBaud)) << e.what;
    }

    // Unpaced, by default or after "baud 0", an answer goes to the
    // pseudo-terminal in one write.
    auto sentWhole = [](Sim& s) {
        Port p(s.path());
        p.request(Read(TField::SYSTEM_));
        EXPECT_EQ(p.take(sectionInfo(TField::SYSTEM_)->size), Section(withFactoryValues(), TField::SYSTEM_));
        s.stats();
        return s.errors().find("sent " + std::to_string(sectionInfo(TField::SYSTEM_)->size) + " bytes") !=
               std::string::npos;
    };
    sim.send("baud 0");
    EXPECT_TRUE(sentWhole(sim)) << sim.errors();
    Sim unpaced({"-v"});
    EXPECT_TRUE(sentWhole(unpaced)) << unpaced.errors();
}

TEST_F(Dalv54Sim, ProcessingTimeHoldsTheAcknowledgementAndTheRequestsBehindIt) {
    Bytes output(sectionInfo(TField::OUTPUT1_)->size, 0x11);
    output[0] = underlying(TField::OUTPUT1_);
    // A write, a read and a write in one go: each waits until the write
    // before it is applied.
    Bytes three;
    for (const Bytes& r : {output, Read(TField::SYSTEM_), output}) {
        three.push_back(0x02);
        three.insert(three.end(), r.begin(), r.end());
        three.push_back(0x03);
    }
    const Bytes system = Section(withFactoryValues(), TField::SYSTEM_);

    Sim sim({"--process-ms", "300"});
    Port port(sim.path());
    const auto sent = Clock::now();
    port.send(three);
    EXPECT_EQ(port.take(kOk.size()), kOk);
    EXPECT_GE(Clock::now() - sent, 290ms);
    EXPECT_EQ(port.take(system.size()), system);
    EXPECT_EQ(port.take(kOk.size()), kOk);
    EXPECT_GE(Clock::now() - sent, 590ms);

    // Counters asked while the board is busy wait for the requests behind it.
    port.send(three);
    const std::string stats = sim.stats();
    EXPECT_NE(stats.find("requests=6 reads=2 writes=4 "), std::string::npos) << stats;
    EXPECT_EQ(port.take(2 * kOk.size() + system.size()).size(), 2 * kOk.size() + system.size());
}

TEST_F(Dalv54Sim, CorruptStoresTheNextWriteWithOneByteChanged) {
    Bytes input(sectionInfo(TField::INPUT2_)->size, 'x');
    input[0] = underlying(TField::INPUT2_);
    Bytes changed = input;
    changed.back() ^= 0x01;

    Sim sim({"--corrupt"});
    Port port(sim.path());
    // Acknowledged as usual, read back with its last byte changed; the write
    // after it is stored as sent.
    for (const Bytes* stored : {&changed, &input}) {
        port.request(input);
        EXPECT_EQ(port.take(kOk.size()), kOk);
        port.request(Read(TField::INPUT2_));
        EXPECT_EQ(port.take(input.size()), *stored);
    }
}

TEST_F(Dalv54Sim, ServesAFileThroughItsLinkAcrossReopeningsAndEndsOnSignal) {
    TDataRec rec = withFactoryValues();
    rec.Sys.Name.assignClear("Shop \x02\x03 board");
    rec.Sys.TimeZone_int = 0xFE;
    saveConfiguration(rec, path("shop.mc"));
    const std::string link = path("ttyDALV");

    Sim sim({"--file", path("shop.mc"), "--link", link});
    ASSERT_EQ(fs::read_symlink(link), sim.path());
    // The tool opens and closes its port for every connection.
    for (int i = 0; i < 3; ++i) {
        Port port(link);
        port.request(Read(TField::SYSTEM_));
        EXPECT_EQ(port.take(sizeof(TSystemRec)), Section(rec, TField::SYSTEM_)) << "connection " << i + 1;
    }
    // The end of standard input is not the end of the board.
    sim.closeStdin();
    {
        Port port(link);
        port.request(Read(TField::SYSTEM_));
        EXPECT_EQ(port.take(sizeof(TSystemRec)).size(), sizeof(TSystemRec));
    }
    ::kill(sim.pid(), SIGTERM);
    EXPECT_EQ(sim.waitExit(3s), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(Dalv54Sim, ExitOnEofEndsWithStandardInput) {
    Sim sim({"--exit-on-eof"});
    sim.closeStdin();
    EXPECT_EQ(sim.waitExit(3s), 0);
}

}  // namespace
