// dalv54-setup's command line: --help, --version and one optional
// configuration file. A desktop passes the file when the user double-clicks
// a .mc file; it is the one file argument the program takes, and it is
// opened as the Open command opens the file chosen in its dialog.
#pragma once

#include <QString>
#include <QStringList>

namespace dalv::ui {

class MainWindow;

struct SetupCommandLine {
    // True: print `text` (standard output for exit code 0, standard error
    // otherwise) and end with `exitCode` instead of starting the window.
    bool exit = false;
    int exitCode = 0;
    QString text;
    // The configuration to open, as an absolute path; empty when none.
    QString file;
    // The line holds an option this program does not know. It may be one of
    // Qt's own (-platform, -style, ...), which only QApplication takes out,
    // so the line is read again once the application object exists.
    bool unknownOption = false;
};

// `arguments` as QCoreApplication::arguments() gives them: the program
// first. Under QApplication Qt's own options are already taken out; before
// it they are still there and show as `unknownOption`. A usage error exits
// with 2.
SetupCommandLine parseSetupCommandLine(const QStringList& arguments);

// Opens `file` (when not empty) once the event loop runs, after the window
// has been shown, so a refusal such as "Old DataBase" appears over it.
void openFileAtStart(MainWindow& io, const QString& file);

}  // namespace dalv::ui
