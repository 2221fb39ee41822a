/*
 * Tests the file layer. saveConfiguration writes the record's raw bytes, and loadConfiguration
 * reads them back; a file of another size or version is refused with ConfigurationRefused, "Old
 * DataBase". Failed I/O raises std::system_error with the system's message, and anything that is
 * not a regular file is refused with notRegularFileError. Also tested: FileLock waiting and
 * following a replaced file, and trimSpacesAndControls.
 */
#include "configdb/dbfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>

#include "configdb/defaults.h"
#include "configdb/sections.h"

using namespace dalv::configdb;

namespace fs = std::filesystem;

namespace {

class DbFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A directory per process and test name, emptied before and after, so tests and parallel
        // runs never share files.
        dir_ = fs::temp_directory_path() / ("dalv54-dbfile-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Zeroed first so that padding and unused bytes are defined, which keeps the memcmp and
    // byte-image comparisons exact.
    static TDataRec factory() {
        TDataRec r;
        std::memset(&r, 0, sizeof r);
        setFactoryValues(&r);
        stampFields(r);
        return r;
    }

    // Reads the whole file as raw bytes, or nothing if it cannot be opened.
    static std::string readAll(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    static void writeAll(const std::string& p, const std::string& bytes) {
        // The temporary stream truncates and closes at the end of the statement.
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    }

    fs::path dir_;
};

TEST_F(DbFile, RoundTripKeepsEveryByte) {
    TDataRec r = factory();
    r.NameFile.assignKeep(path("a.mc"));
    r.Net.UID.Data[20] = 'q';  // behind the length: not part of the value, kept all the same
    // Bytes no row shows are set too, to prove the file keeps the whole record and not only its
    // values.
    r.Events.EventsArray[1023].datetime = -7;
    r.Events.idx = 0xBEEF;
    r.Config.Spare_int[23] = 9;
    saveConfiguration(r, path("a.mc"));

    // The saved file is exactly the record's size, as the byte-image check in the save test below
    // confirms.
    EXPECT_EQ(regularFileSize(path("a.mc")), 15940);
    TDataRec back{};
    // The loaded record is copied out of the returned pointer, so it can be compared against r.
    ASSERT_NO_THROW(back = *loadConfiguration(path("a.mc")));
    EXPECT_EQ(std::memcmp(&r, &back, sizeof r), 0);
}

TEST_F(DbFile, RefusesForeignFilesAsOldDataBase) {
    TDataRec good = factory();
    const std::string image(reinterpret_cast<const char*>(&good), sizeof good);

    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case is a good image changed only in size or in its version text; all must be refused
    // with the same message.
    std::string v101 = image, v10 = image;
    v101[35 + 4] = '1';  // "1.01"
    v10[35] = 3;         // "1.0"
    const Case cases[] = {
        {"one byte short", image.substr(0, 15939)},
        {"one byte long", image + '\0'},
        {"empty", ""},
        {"version 1.01", v101},
        {"version 1.0", v10},
    };
    for (const auto& c : cases) {
        writeAll(path("x.mc"), c.bytes);
        try {
            loadConfiguration(path("x.mc"));
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const ConfigurationRefused& e) {
            EXPECT_STREQ(e.what(), "Old DataBase") << c.what;
        }
    }
}

TEST_F(DbFile, SaveUsesTheNameAsGivenAndReplacesALongerFile) {
    // A longer file at the trimmed name must stay untouched, and the blank-prefixed file must
    // shrink to the record's size.
    writeAll(path("b.mc"), std::string(40000, 'L'));
    writeAll(path(" b.mc"), std::string(40000, 'L'));
    const TDataRec r = factory();
    saveConfiguration(r, path(" b.mc"));
    EXPECT_EQ(fs::file_size(path(" b.mc")), 15940u);
    EXPECT_EQ(readAll(path(" b.mc")), std::string(reinterpret_cast<const char*>(&r), sizeof r));
    EXPECT_EQ(fs::file_size(path("b.mc")), 40000u) << "the name without its blank is another file";
    // Only the two files remain, so the save's temporary file was renamed or removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2)
        << "no temporary file is left behind";
}

TEST_F(DbFile, FailedSaveKeepsThePreviousFile) {
    const std::string old(15940, 'O');
    writeAll(path("c.mc"), old);

    // Let the write fail half-way: a file size limit below the record's size.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that passing the limit makes the write fail with an error instead of
    // killing the process.
    auto prevHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 4096 bytes is below the record's size, so the write fails part-way through.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    const TDataRec r = factory();
    std::string message;
    try {
        saveConfiguration(r, path("c.mc"));
    } catch (const std::system_error& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, prevHandler);

    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    // The old file is still intact, and only one file remains in the directory, so the partial
    // temporary was removed.
    EXPECT_EQ(readAll(path("c.mc")), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
}

TEST_F(DbFile, IoFailuresCarryTheSystemMessage) {
    const TDataRec r = factory();
    // Returns the system_error text, or "no error" if nothing was thrown.
    auto messageOf = [](auto&& f) {
        try {
            f();
        } catch (const std::system_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_NE(messageOf([&] { regularFileSize(path("missing.mc")); }).find("No such file or directory"),
              std::string::npos);
    EXPECT_NE(messageOf([&] { loadConfiguration(path("missing.mc")); }).find("No such file or directory"),
              std::string::npos);
    EXPECT_NE(messageOf([&] { saveConfiguration(r, path("no-dir/x.mc")); }).find("No such file or directory"),
              std::string::npos);
    EXPECT_NE(messageOf([&] { regularFileSize(dir_.string()); }).find("Is a directory"), std::string::npos);
}

// A FIFO would block an ordinary open until a writer comes; it is refused at
// once, for reading and for replacing, and stays a FIFO.
TEST_F(DbFile, RefusesWhatIsNotARegularFile) {
    ASSERT_EQ(::mkfifo(path("fifo.mc").c_str(), 0600), 0);
    auto messageOf = [](auto&& f) {
        try {
            f();
        } catch (const std::system_error& e) {
            // Every refusal must carry the same error code, not merely similar text.
            EXPECT_EQ(e.code(), notRegularFileError());
            return std::string(e.what());
        }
        return std::string("no error");
    };
    const TDataRec r = factory();
    for (const std::string& message :
         {messageOf([&] { loadConfiguration(path("fifo.mc")); }), messageOf([&] { regularFileSize(path("fifo.mc")); }),
          messageOf([&] { readRegularFile(path("fifo.mc")); }),
          messageOf([&] { saveConfiguration(r, path("fifo.mc")); }),
          messageOf([&] { loadConfiguration("/dev/null"); })})
        EXPECT_NE(message.find("not a regular file"), std::string::npos) << message;
    // Refusing to replace the FIFO leaves it as a FIFO, and creates no other file.
    EXPECT_TRUE(fs::is_fifo(path("fifo.mc")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
}

// The lock follows the file the path names: a holder that replaces the file
// (as a save does) hands the waiter the new file, and a holder that keeps it
// too long makes the waiter fail with a clear message.
TEST_F(DbFile, LockWaitsForTheHolderAndFollowsTheReplacedFile) {
    const TDataRec r = factory();
    saveConfiguration(r, path("l.mc"));
    // A missing file gives an empty lock rather than an exception.
    EXPECT_FALSE(FileLock::acquire(path("missing.mc")).held()) << "no file, nothing to lock";

    // Held in an optional so that the holder thread can release it with reset().
    std::optional<FileLock> first(FileLock::acquire(path("l.mc")));
    ASSERT_TRUE(first->held());
    std::string message;
    try {
        // While the lock is held, a 100 ms wait expires and throws.
        FileLock::acquire(path("l.mc"), std::chrono::milliseconds(100));
    } catch (const std::exception& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("is being changed by another program"), std::string::npos) << message;

    // The holder saves (a new file takes the path) and lets go.
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        saveConfiguration(r, path("l.mc"));
        first.reset();
    });
    // Called without a timeout, this waits until the holder's reset releases the lock.
    const FileLock second = FileLock::acquire(path("l.mc"));
    holder.join();
    EXPECT_TRUE(second.held());
    // The lock is on the file now at the path: a third program has to wait.
    EXPECT_THROW(FileLock::acquire(path("l.mc"), std::chrono::milliseconds(50)), std::runtime_error);
}

// Every code up to and including the space is stripped at both ends (NUL and tab included), while
// inner blanks stay; DEL is kept, and an all-blank text becomes empty.
TEST(TrimSpacesAndControls, TrimsCodesUpToTheSpaceAtBothEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {" \t\r\n a  b \x01", "a  b"},
        {std::string("\0x\0", 3), "x"},
        {"\x7F|\x7F", "\x7F|\x7F"},  // DEL is no blank
        {"   ", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trimSpacesAndControls(in), out) << in;
}

}  // namespace
