#include "ui/commandline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "configdb/configtree.h"
#include "configdb/dbfile.h"
#include "ui/mainwindow.h"

using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;
using namespace dalv::ui;

namespace fs = std::filesystem;

namespace {

struct ParseCase {
    QStringList args;  // after the program name
    bool exit;
    int exitCode;
    QString file;  // relative names are resolved against the current folder
    QString textHas;
    bool unknownOption = false;  // maybe Qt's own: read again under QApplication
};

TEST(SetupCommandLine, Parses) {
    static const ParseCase kCases[] = {
        {{}, false, 0, "", ""},
        {{"shop.mc"}, false, 0, "shop.mc", ""},
        {{"/tmp/two words.mc"}, false, 0, "/tmp/two words.mc", ""},
        {{"--", "-dash.mc"}, false, 0, "-dash.mc", ""},
        {{"--version"}, true, 0, "", "dalv54-setup " + buildInfo() + "\n"},
        {{"--help"}, true, 0, "", "[file]"},
        {{"--bogus"}, true, 2, "", "Unknown option 'bogus'", true},
        {{"--help", "-platform", "xcb"}, true, 2, "", "Unknown options", true},
        {{"a.mc", "b.mc"}, true, 2, "", "only one file"},
        {{""}, true, 2, "", "empty"},
    };
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(("dalv54-setup " + c.args.join(' ')).toStdString());
        const SetupCommandLine got = parseSetupCommandLine(QStringList{"dalv54-setup"} + c.args);
        EXPECT_EQ(got.exit, c.exit);
        EXPECT_EQ(got.exitCode, c.exitCode);
        EXPECT_EQ(got.file, c.file.isEmpty() ? QString() : QDir::current().absoluteFilePath(c.file));
        EXPECT_TRUE(got.text.contains(c.textHas)) << got.text.toStdString();
        EXPECT_EQ(got.unknownOption, c.unknownOption);
    }
}

class OpenAtStart : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("dalv54-args-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        io_ = std::make_unique<MainWindow>();
        io_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(io_.get()));
    }
    void TearDown() override {
        io_.reset();
        fs::remove_all(dir_);
    }

    std::string path(const char* name) const { return (dir_ / name).string(); }
    int configurations() const { return io_->tree()->topLevelItemCount(); }

    fs::path dir_;
    std::unique_ptr<MainWindow> io_;
};

TEST_F(OpenAtStart, OpensTheFileAsTheOpenCommandDoes) {
    saveConfiguration(*newConfiguration(), path("garage.mc"));

    openFileAtStart(*io_, QString::fromStdString(path("garage.mc")));
    EXPECT_EQ(configurations(), 0) << "opened before the event loop ran";
    ASSERT_TRUE(QTest::qWaitFor([&] { return configurations() == 1; }, 5000));

    EXPECT_EQ(io_->statusPanel(1)->text().toStdString(), path("garage.mc"));

    // The same file through the Open command's own code gives the same bytes.
    ASSERT_TRUE(io_->editor().openFile(path("garage.mc")));
    const auto& roots = io_->editor().tree().roots();
    EXPECT_EQ(std::memcmp(roots[0]->section.config, roots[1]->section.config, sizeof(TDataRec)), 0);
}

// Opens `file` at start and returns the box that refuses it ("TITLE|TEXT"),
// after checking that it sits over the window and added nothing.
std::string refusalAtStart(MainWindow& io, const std::string& file) {
    QString shown;
    QWidget* parent = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll.stop();
        shown = box->windowTitle() + "|" + box->text();
        parent = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);

    openFileAtStart(io, QString::fromStdString(file));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 5000));
    EXPECT_EQ(parent, &io);
    EXPECT_EQ(io.tree()->topLevelItemCount(), 0);
    return shown.toStdString();
}

TEST_F(OpenAtStart, RefusesAnOldFileOverTheWindow) {
    { std::ofstream(path("old.mc"), std::ios::binary) << std::string(15000, 'x'); }
    EXPECT_EQ(refusalAtStart(*io_, path("old.mc")), "MESSAGE|Old DataBase");
}

// A FIFO (or a device) would keep the window waiting for a writer forever.
TEST_F(OpenAtStart, RefusesWhatIsNotARegularFileAtOnce) {
    ASSERT_EQ(::mkfifo(path("fifo.mc").c_str(), 0600), 0);
    const std::string shown = refusalAtStart(*io_, path("fifo.mc"));
    EXPECT_NE(shown.find("not a regular file"), std::string::npos) << shown;
}

}  // namespace
