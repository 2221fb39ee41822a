// dalv54-setup: the desktop editor for DALV-54 configurations.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "ui/commandline.h"
#include "ui/mainwindow.h"
#include "ui/theme.h"

namespace dalv::ctl {
using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;
using namespace dalv::ui;

namespace {

// Prints what the command line asked for in place of the window.
int answer(const SetupCommandLine& cmd) {
    std::fputs(cmd.text.toLocal8Bit().constData(), cmd.exitCode == 0 ? stdout : stderr);
    return cmd.exitCode;
}

// The command line read before any window system is touched, so --help,
// --version and usage errors are answered without a display. The usage line
// of --help names the program as it was called, which takes an application
// object; a QCoreApplication connects to nothing.
SetupCommandLine readCommandLineEarly(int& argc, char** argv) {
    QCoreApplication early(argc, argv);
    return parseSetupCommandLine(QCoreApplication::arguments());
}

// Making QApplication connects to the window system. When that fails, Qt
// prints a few warnings and ends the program with a fatal message (SIGABRT,
// a core dump). While the application object is made, Qt's messages are held
// here: when it is made they are passed on as they came; when the start
// fails, the program ends with status 1 and one line that says why (after
// Qt's own messages when a display was named, since they tell what went
// wrong with it).
class StartMessages {
public:
    static void hold() { passOn_ = qInstallMessageHandler(&StartMessages::handle); }

    static void release() {
        const std::lock_guard lock(mutex_);
        qInstallMessageHandler(passOn_);
        holding_ = false;
        for (const Held& m : held_) passOn_(m.type, m.context(), m.text);
        held_.clear();
    }

private:
    struct Held {
        QtMsgType type;
        QByteArray file, function, category;
        int line;
        QString text;
        QMessageLogContext context() const {
            // A context field may be null, which Qt's format tells from empty.
            auto orNull = [](const QByteArray& b) { return b.isNull() ? nullptr : b.constData(); };
            return QMessageLogContext(orNull(file), line, orNull(function), orNull(category));
        }
    };

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        std::unique_lock lock(mutex_);
        if (!holding_) {
            lock.unlock();
            passOn_(type, context, text);
            return;
        }
        if (type != QtFatalMsg) {
            held_.push_back({type, context.file, context.function, context.category, context.line, text});
            return;
        }
        const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        if (noDisplay) {
            std::fputs(
                "dalv54-setup: no display to show the window on (DISPLAY is not set); run it in a desktop "
                "session, or under a virtual display: xvfb-run -a dalv54-setup\n",
                stderr);
        } else {
            for (const Held& m : held_) passOn_(m.type, m.context(), m.text);
            passOn_(type, context, text);
            std::fputs(
                "dalv54-setup: the window system could not be started (see above); to run without a "
                "display, use xvfb-run -a dalv54-setup\n",
                stderr);
        }
        std::fflush(stderr);
        std::_Exit(1);
    }

    static inline std::mutex mutex_;
    static inline bool holding_ = true;
    static inline std::vector<Held> held_;
    static inline QtMessageHandler passOn_ = nullptr;
};

}  // namespace

}  // namespace dalv::ctl

using namespace dalv::ctl;
using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;
using namespace dalv::ui;

int main(int argc, char** argv) {
    {
        const SetupCommandLine early = readCommandLineEarly(argc, argv);
        if (early.exit && !early.unknownOption) return answer(early);
    }

    StartMessages::hold();
    QApplication app(argc, argv);
    StartMessages::release();
    // The class of the X11 window (WM_CLASS), which the menu entry's
    // StartupWMClass names.
    QApplication::setApplicationName("dalv54-setup");
    QApplication::setApplicationVersion(buildInfo());
    // The installed menu entry, icon and file type all carry this id.
    QGuiApplication::setDesktopFileName(DALV_APP_ID);
    QApplication::setWindowIcon(QIcon(":/dalv54-setup.svg"));

    const SetupCommandLine cmd = parseSetupCommandLine(QApplication::arguments());
    if (cmd.exit) return answer(cmd);

    QString error;
    if (!applyTheme(app, kThemeName, &error)) QMessageBox::critical(nullptr, "dalv54-setup", error);

    MainWindow io;
    io.show();
    openFileAtStart(io, cmd.file);
    return app.exec();
}
