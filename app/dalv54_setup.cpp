// dalv54-setup: the desktop editor for DALV-54 configurations.
#include <QApplication>
#include <QMessageBox>

#include "ui/mainwindow.h"
#include "ui/theme.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("dalv54-setup");
    QApplication::setApplicationVersion(GetBuildInfo());

    QString error;
    if (!ApplyTheme(app, kThemeName, &error)) QMessageBox::critical(nullptr, "dalv54-setup", error);

    TIO io;
    io.show();
    return app.exec();
}
