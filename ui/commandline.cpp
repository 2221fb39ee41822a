/*
 * Turns the program's arguments into a SetupCommandLine and defers opening the chosen file until
 * the event loop runs. Parse errors are checked first, then help, then version, then the file
 * argument, so --help wins over a line that also names two files.
 */
#include "ui/commandline.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>

#include "ui/mainwindow.h"

namespace dalv::ui {
using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;

namespace {

constexpr int kUsage = 2;

// A usage error always exits with code 2, ends with a hint to --help, and leaves the file empty.
SetupCommandLine usageError(const QString& why) {
    return {true, kUsage, "dalv54-setup: " + why + "\nTry 'dalv54-setup --help' for more information.\n", {}};
}

}  // namespace

SetupCommandLine parseSetupCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Edits DALV-54 alarm board configurations (.mc files).");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument("file", "A configuration to open, as the Open command would.", "[file]");

    if (!parser.parse(arguments)) {
        SetupCommandLine error = usageError(parser.errorText());
        // Set only when the failure names unknown options, not for other parse errors.
        error.unknownOption = !parser.unknownOptionNames().isEmpty();
        return error;
    }
    // --help-all is tested by name because addHelpOption returns only the --help option.
    if (parser.isSet(help) || parser.isSet("help-all")) return {true, 0, parser.helpText(), {}};
    if (parser.isSet(version)) return {true, 0, "dalv54-setup " + buildInfo() + "\n", {}};

    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) return usageError("only one file can be opened from the command line");
    // No file argument: the default result starts the window with nothing to open.
    if (files.isEmpty()) return {};
    if (files.first().isEmpty()) return usageError("the file name is empty");
    // The Open dialog hands over absolute paths; the status bar shows this one.
    return {false, 0, {}, QFileInfo(files.first()).absoluteFilePath()};
}

void openFileAtStart(MainWindow& io, const QString& file) {
    if (file.isEmpty()) return;
    // The path is captured by value; with io as the timer's context the call is dropped if io is
    // destroyed before the loop runs.
    QTimer::singleShot(0, &io, [&io, path = file.toStdString()] { io.editor().openFile(path); });
}

}  // namespace dalv::ui
