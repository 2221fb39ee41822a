// dalv54-setup: the desktop editor for DALV-54 configurations.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>

#include "ui/commandline.h"
#include "ui/mainwindow.h"
#include "ui/theme.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The class of the X11 window (WM_CLASS), which the menu entry's
    // StartupWMClass names.
    QApplication::setApplicationName("dalv54-setup");
    QApplication::setApplicationVersion(GetBuildInfo());
    // The installed menu entry, icon and file type all carry this id.
    QGuiApplication::setDesktopFileName(DALV_APP_ID);
    QApplication::setWindowIcon(QIcon(":/dalv54-setup.svg"));

    const TSetupCommandLine cmd = ParseSetupCommandLine(QApplication::arguments());
    if (cmd.exit) {
        std::fputs(cmd.text.toLocal8Bit().constData(), cmd.exitCode == 0 ? stdout : stderr);
        return cmd.exitCode;
    }

    QString error;
    if (!ApplyTheme(app, kThemeName, &error)) QMessageBox::critical(nullptr, "dalv54-setup", error);

    MainWindow io;
    io.show();
    OpenFileAtStart(io, cmd.file);
    return app.exec();
}
