// Takes the README's screenshots under Xvfb (scripts/screenshot): the main
// window with a camera page, the event log, a comparison, the Edit menu, the
// window connected to the board simulator through "Other Port...", and the
// printable report (written as a PDF beside them).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>

#include "configdb/configtree.h"
#include "ui/comparedialog.h"
#include "ui/eventlogdialog.h"
#include "ui/mainwindow.h"
#include "ui/portchoice.h"
#include "ui/report.h"
#include "ui/theme.h"

using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;
using namespace dalv::ui;

namespace {

// Pending events are processed first, so the grab shows the widget's latest painted state; false
// means the image file could not be written.
bool save(QWidget* w, const QString& file) {
    QApplication::processEvents();
    return w->grab().save(file);
}

// The window connected to dalv54-sim: its pseudo-terminal typed into
// "Other Port...", Connect, and a Read of an output.
bool connectToSimulator(MainWindow& io, const QString& file) {
    QProcess sim;
    sim.start(DALV54_SIM, QStringList{});
    // The simulator prints its pseudo-terminal path as its first line; false if the process does
    // not start or prints nothing within 5 s.
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000)) return false;
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    // answer queues a callback 300 ms ahead on whatever modal widget is active then, so it must be
    // set up before the call that opens the dialog and blocks in that dialog's own event loop.
    auto answer = [](auto how) {
        QTimer::singleShot(300, [how] {
            if (QWidget* w = QApplication::activeModalWidget()) how(w);
        });
    };
    answer([path](QWidget* w) {
        if (auto* dlg = qobject_cast<OtherPortDialog*>(w)) {
            dlg->pathBox()->setEditText(path);
            dlg->accept();
        }
    });
    QMenu* menu = io.button(5)->menu();
    menu->popup(io.button(5)->mapToGlobal(QPoint(0, io.button(5)->height())));
    QAction* other = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == kOtherPortCaption) other = a;
    menu->hide();
    if (!other) return false;
    // This opens OtherPortDialog, which the first queued answer fills with the simulator's path
    // and accepts.
    other->trigger();
    io.button(5)->click();
    answer([](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) box->accept();
    });
    Editor& ed = io.editor();
    // The first configuration's OUTPUT2_ node is selected both in the editor and in the tree, so
    // that Read acts on that section.
    TreeNode* output = nodeOfField(ed.tree(), ed.tree().roots().front().get(), TField::OUTPUT2_);
    ed.selectNode(output);
    io.tree()->setCurrentItem(io.itemOf(output));
    io.button(6)->click();  // Read
    const bool saved = save(&io, file);
    // "quit" ends the simulator. The result is true only if the picture was saved and the link
    // still reports connected afterwards.
    sim.write("quit\n");
    sim.waitForFinished(5000);
    return saved && io.link().connected();
}

}  // namespace

int main(int argc, char** argv) {
    // Without an output folder the program prints its usage and exits with 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_screenshot OUTPUT-FOLDER\n");
        return 2;
    }
    QApplication app(argc, argv);
    // The window as it first opens, whatever the user's own runs remembered.
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    applyTheme(app, kThemeName);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    MainWindow io;
    io.show();
    Editor& ed = io.editor();
    // Two configurations are created. The first gets the camera values and events, and the last
    // one is the other side of the comparison screenshot.
    ed.createConfiguration();
    ed.createConfiguration();
    TreeNode* top = ed.tree().roots().front().get();
    auto* cfg = top->section.config;
    TreeNode* cam = nodeOfField(ed.tree(), top, TField::IPCAMERA1_);
    ed.selectNode(cam);
    ed.commitCell(1, 1, "Name", "Front door");
    ed.commitCell(1, 2, "Model", "Axis");
    ed.commitCell(1, 4, "IP Address", "192.168.2.64");
    ed.commitCell(1, 5, "Port", "80");
    ed.selectNode(cam);
    io.tree()->expandAll();
    io.tree()->setCurrentItem(io.itemOf(cam));
    // A few log entries as the board would have sent them.
    const t_EvType types[] = {t_EvType::TYPE_INPUT_OPEN, t_EvType::TYPE_INPUT_CLOSE, t_EvType::TYPE_OUT_ON,
                              t_EvType::TYPE_ACCESS, t_EvType::TYPE_SNAPSHOT};
    const t_EvObj objs[] = {t_EvObj::OBJ_ZONE, t_EvObj::OBJ_ZONE, t_EvObj::OBJ_OUTPUT, t_EvObj::OBJ_USER,
                            t_EvObj::OBJ_IPCAMERA};
    // Each entry is 3700 later than the one before it, and ObjNum runs 1, 2, 1, 2, 1, so the log
    // shows varied rows.
    for (int i = 0; i < 5; ++i) {
        TEvents_t& e = cfg->Events.EventsArray[i];
        e.Types = types[i];
        e.Objs = objs[i];
        e.datetime = 1765530000 + i * 3700;
        e.ObjNum = static_cast<std::uint16_t>(i % 2 + 1);
        e.idx = static_cast<std::uint16_t>(i);
    }

    // status becomes 1 if any picture, the simulator run or the report fails, and it is returned
    // as the exit code. The callback runs 800 ms after exec starts, so the window has been shown
    // and laid out before it is grabbed.
    int status = 0;
    QTimer::singleShot(800, [&] {
        if (!save(&io, out.filePath("main-window.png"))) status = 1;

        // The dialogs live on the stack and are shown without exec, so each can be grabbed and
        // closed within this one callback.
        EventLogDialog log(*cfg, QString::fromStdString(cfg->Name.text()), &io);
        log.resize(720, 320);
        log.show();
        if (!save(&log, out.filePath("event-log.png"))) status = 1;
        log.close();

        const auto* other = ed.tree().roots().back()->section.config;
        CompareDialog cmp(*cfg, QString::fromStdString(cfg->Name.text()), *other,
                          QString::fromStdString(other->Name.text()), &io);
        cmp.resize(820, 320);
        cmp.show();
        if (!save(&cmp, out.filePath("compare.png"))) status = 1;
        cmp.close();

        QMenu* edit = nullptr;
        for (QAction* a : io.menuBar()->actions())
            if (a->text() == "Edit") edit = a->menu();
        if (edit) {
            edit->popup(io.mapToGlobal(QPoint(60, 20)));
            if (!save(edit, out.filePath("edit-menu.png"))) status = 1;
            edit->close();
        }

        if (!connectToSimulator(io, out.filePath("simulator.png"))) status = 1;

        QString error;
        if (!exportReport(*cfg, out.filePath("report.pdf"), &error)) status = 1;
        // Every configuration is marked unmodified before quitting, so no unsaved changes are
        // pending when the window goes.
        for (const auto& r : ed.tree().roots()) r->modified = false;
        app.quit();
    });
    app.exec();
    return status;
}
