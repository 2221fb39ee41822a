#include "ui/portchoice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <optional>

#include "../devicelink/sim_process.h"
#include "modal.h"
#include "ui/mainwindow.h"

using namespace dalv::link;
using namespace dalv::ui;

QT_BEGIN_NAMESPACE
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

TEST(PortLabel, NameThenWhatTheSystemTells) {
    struct Case {
        PortEntry port;
        std::string label;
    } const cases[] = {
        {{.portName = "ttyUSB0", .description = "FT232R USB UART", .manufacturer = "FTDI", .serialNumber = "A10K2X3B"},
         "ttyUSB0 - FTDI FT232R USB UART (A10K2X3B)"},
        // The description already names the maker: not twice.
        {{.portName = "ttyUSB1", .description = "CP2102 USB to UART Bridge", .manufacturer = "cp2102"},
         "ttyUSB1 - CP2102 USB to UART Bridge"},
        {{.portName = "ttyACM0", .manufacturer = "Arduino (www.arduino.cc)"}, "ttyACM0 - Arduino (www.arduino.cc)"},
        {{.portName = "ttyUSB2", .description = " ", .manufacturer = "", .serialNumber = " 0001 "}, "ttyUSB2 (0001)"},
        {{.portName = "ttyS0"}, "ttyS0"},
    };
    for (const Case& c : cases) EXPECT_EQ(portLabel(c.port), c.label);
}

TEST(PortLabel, UsbAdaptersFirstThenEachGroupInNameOrder) {
    std::vector<PortEntry> ports;
    for (const auto& [name, usb] : std::vector<std::pair<std::string, bool>>{{"ttyS10", false},
                                                                             {"ttyUSB10", true},
                                                                             {"ttyS2", false},
                                                                             {"ttyUSB2", true},
                                                                             {"ttyACM0", true},
                                                                             {"ttyS1", false}})
        ports.push_back({.portName = name, .usb = usb});
    orderPorts(ports);
    std::vector<std::string> names;
    for (const PortEntry& p : ports) names.push_back(p.portName);
    EXPECT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyUSB2", "ttyUSB10", "ttyS1", "ttyS2", "ttyS10"}));
}

// The drop-down: ports, the typed paths that exist and are not listed,
// "Other Port...", the remote connection.
TEST(PortLabel, DropDownEntries) {
    const std::vector<PortEntry> choices = {
        {.deviceName = "/dev/ttyUSB0", .portName = "ttyUSB0", .description = "FT232R USB UART"},
        {.portName = kRemoteConnection}};
    const QStringList typed = {"/dev/null", "/no/such/tty", "/dev/ttyUSB0", "/dev"};
    const std::vector<ConnectEntry> expected = {{"ttyUSB0 - FT232R USB UART", "ttyUSB0"},
                                                {"/dev/null", "/dev/null"},
                                                {"Other Port...", ""},
                                                {"Remote Connection", "Remote Connection"}};
    EXPECT_EQ(connectEntries(choices, typed), expected);
}

class PortChoiceTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override {
        for (const auto& r : io_->editor().tree().roots()) r->modified = false;
        io_.reset();
    }

    // A new window, as at the next start of the program.
    void start() {
        io_ = std::make_unique<MainWindow>();
        io_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(io_.get()));
    }

    QMenu* menu() const { return io_->button(5)->menu(); }
    QTimer* poll() const { return menu()->findChild<QTimer*>("portPoll"); }
    QStringList entries() const {
        QStringList texts;
        for (const QAction* a : menu()->actions()) texts << a->text() + (a->isChecked() ? " [x]" : "");
        return texts;
    }
    QAction* entry(const QString& text) const {
        for (QAction* a : menu()->actions())
            if (a->text() == text) return a;
        return nullptr;
    }

    // "Other Port..." with `path` typed; `remembered` gets the paths the
    // dialog offered, `message` the text of a refusal (the dialog is then
    // cancelled).
    void typeOtherPort(const QString& path, QStringList* remembered = nullptr, QString* message = nullptr) {
        if (remembered) remembered->clear();
        menu()->popup(io_->button(5)->mapToGlobal(QPoint(0, 0)));
        QAction* other = entry("Other Port...");
        ASSERT_NE(other, nullptr);
        menu()->hide();
        answerNext<OtherPortDialog>([=](OtherPortDialog* dlg) {
            if (remembered)
                for (int i = 0; i < dlg->pathBox()->count(); ++i) *remembered << dlg->pathBox()->itemText(i);
            dlg->pathBox()->setEditText(path);
            if (message) answerMessageBox(message);
            dlg->accept();
            if (dlg->isVisible()) dlg->reject();
        });
        other->trigger();
    }

    std::unique_ptr<MainWindow> io_;
};

// A pseudo-terminal typed into "Other Port..." is what the link gets,
// opens on Connect, shows by its path in the drop-down with a check mark
// and is chosen again at the next start.
TEST_F(PortChoiceTest, TypedDevicePathConnectsAndIsRemembered) {
    SimProcess sim({});
    const QString path = QString::fromStdString(sim.path());
    QTest::mouseClick(io_->button(0), Qt::LeftButton);  // New: Connect becomes usable
    ASSERT_NO_FATAL_FAILURE(typeOtherPort(path));
    EXPECT_EQ(io_->link().chosenConnection(), sim.path());
    EXPECT_EQ(io_->statusPanel(0)->text(), path);

    menu()->popup(QPoint(0, 0));
    const QStringList shown = entries();
    menu()->hide();
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown.mid(shown.size() - 3), (QStringList{path + " [x]", "Other Port...", "Remote Connection"}));

    QTest::mouseClick(io_->button(5), Qt::LeftButton);
    EXPECT_EQ(io_->connectPicture(), ToolBarPicture::Connected);
    EXPECT_EQ(io_->link().lastPortError(), "");
    EXPECT_TRUE(io_->button(6)->isEnabled()) << "Read";

    // The next start chooses it again; the dialog offers it first.
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(io_->link().chosenConnection(), sim.path());
    EXPECT_EQ(io_->statusPanel(0)->text(), path);
    QStringList remembered;
    ASSERT_NO_FATAL_FAILURE(typeOtherPort("/dev/null", &remembered));
    EXPECT_EQ(remembered, QStringList{path});
    ASSERT_NO_FATAL_FAILURE(typeOtherPort(path, &remembered));
    EXPECT_EQ(remembered, (QStringList{"/dev/null", path})) << "most recent first";

    // Choosing another entry moves the check mark.
    menu()->popup(QPoint(0, 0));
    ASSERT_NE(entry("/dev/null"), nullptr);
    entry("/dev/null")->trigger();
    menu()->hide();
    menu()->popup(QPoint(0, 0));
    const QStringList after = entries();
    menu()->hide();
    EXPECT_TRUE(after.contains("/dev/null [x]")) << after.join(", ").toStdString();
    EXPECT_TRUE(after.contains(path)) << after.join(", ").toStdString();
}

// The last port is chosen at start only while it is there, and never the
// remote connection (that would ask for the cloud login).
TEST_F(PortChoiceTest, LastPortGoneOrRemoteIsNotPreselected) {
    for (const QString last : {"/no/such/tty", "Remote Connection", ""}) {
        QSettings settings("dalv54-setup", "dalv54-setup");
        rememberLastPort(settings, last);
        settings.sync();
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_EQ(io_->link().chosenConnection(), "") << last.toStdString();
        EXPECT_EQ(io_->statusPanel(0)->text(), "");
    }
}

// A path that names no device is refused with a message and changes
// neither the selection nor the remembered paths.
TEST_F(PortChoiceTest, MissingPathIsRefused) {
    ASSERT_NO_FATAL_FAILURE(typeOtherPort("/dev/null"));
    for (const QString path : {"/no/such/tty", "/dev", "ttyNOSUCH"}) {
        QString message;
        QStringList remembered;
        ASSERT_NO_FATAL_FAILURE(typeOtherPort(path, &remembered, &message));
        EXPECT_EQ(message, "Other Port|No such device: " + path);
        EXPECT_EQ(remembered, QStringList{"/dev/null"});
        EXPECT_EQ(io_->link().chosenConnection(), "/dev/null");
        EXPECT_EQ(io_->statusPanel(0)->text(), "/dev/null");
    }
}

// While the drop-down is open it follows the devices that come and go; it
// polls only then.
TEST_F(PortChoiceTest, OpenDropDownFollowsDevices) {
    auto sim = std::make_optional<SimProcess>(std::vector<std::string>{});
    const QString path = QString::fromStdString(sim->path());
    QSettings settings("dalv54-setup", "dalv54-setup");
    rememberTypedPort(settings, path);
    EXPECT_FALSE(poll()->isActive());
    menu()->popup(QPoint(0, 0));
    EXPECT_TRUE(poll()->isActive());
    EXPECT_NE(entry(path), nullptr);
    sim.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return entry(path) == nullptr; }, 10000)) << entries().join(", ").toStdString();
    EXPECT_EQ(menu()->actions().back()->text(), "Remote Connection");
    menu()->hide();
    EXPECT_FALSE(poll()->isActive());
}

}  // namespace
