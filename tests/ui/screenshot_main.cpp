// Takes the README's screenshot: the main window with a configuration open
// and a camera page shown. Run by scripts/screenshot under Xvfb.
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "configdb/configtree.h"
#include "ui/mainwindow.h"
#include "ui/theme.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_screenshot OUTPUT.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    ApplyTheme(app, kThemeName);
    TIO io;
    io.show();
    TEditor& ed = io.editor();
    ed.NewExecute();
    TTreeNode* top = ed.Tree.roots().front().get();
    TTreeNode* cam = GetNodeFromField(ed.Tree, top, IPCAMERA1_);
    ed.TreeView1Click(cam);
    ed.ListViewValidate(1, 1, "Name", "Front door");
    ed.ListViewValidate(1, 2, "Model", "Axis");
    ed.ListViewValidate(1, 4, "IP Address", "192.168.2.64");
    ed.ListViewValidate(1, 5, "Port", "80");
    ed.TreeView1Click(cam);
    io.tree()->expandAll();
    io.tree()->setCurrentItem(io.itemOf(cam));

    int status = 1;
    QTimer::singleShot(800, [&] {
        status = io.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        for (const auto& r : ed.Tree.roots()) r->modified = false;
        app.quit();
    });
    app.exec();
    return status;
}
