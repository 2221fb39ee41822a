#include "ui/about.h"

#include <openssl/crypto.h>
#include <openssl/opensslv.h>

#include <QtSerialPort/qtserialportversion.h>
#include <QtSvg/qtsvgversion.h>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStringList>
#include <QtGlobal>

#include "about_build.h"
#include "ui/mainwindow.h"

namespace dalv::ui {

namespace {

// With commit c, date d and type T the result is "commit c of d, T build"; an empty date drops "
// of d", an empty commit drops the whole first part, and an empty type gives "no build type".
QString build() {
    QStringList parts;
    const QString commit = QStringLiteral(DALV_BUILD_COMMIT);
    const QString date = QStringLiteral(DALV_BUILD_COMMIT_DATE);
    if (!commit.isEmpty()) parts << (date.isEmpty() ? "commit " + commit : "commit " + commit + " of " + date);
    const QString type = QStringLiteral(DALV_BUILD_TYPE);
    parts << (type.isEmpty() ? QStringLiteral("no build type") : type + " build");
    return parts.join(", ");
}

// OpenSSL's version texts begin with its name, which its line already has.
QString openSslVersion(const char* text) {
    QString v = QString::fromLatin1(text);
    // 8 is the length of "OpenSSL " with its space; a text without that prefix comes back
    // unchanged.
    if (v.startsWith(QLatin1String("OpenSSL "))) v.remove(0, 8);
    return v;
}

}  // namespace

QString aboutText() {
    // Name, the version it runs with (empty where the library does not
    // tell), the version it was built against.
    const QString libraries[][3] = {
        {"Qt", QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR)},
        {"Qt Serial Port", {}, QStringLiteral(QTSERIALPORT_VERSION_STR)},
        {"Qt SVG", {}, QStringLiteral(QTSVG_VERSION_STR)},
        {"OpenSSL", openSslVersion(OpenSSL_version(OPENSSL_VERSION)), openSslVersion(OPENSSL_VERSION_TEXT)},
    };
    QStringList lines;
    // A library with no running version gives, for example, "Qt SVG (built with X)" without a
    // doubled space.
    for (const auto& [name, running, built] : libraries)
        lines << (running.isEmpty() ? name : name + " " + running) + " (built with " + built + ")";
    QString text = "<h3>DALV-54 Setup</h3><p>The configuration editor for DALV-54 alarm boards.</p>";
    text += "<p>Version " + buildInfo() + "<br>Build: " + build().toHtmlEscaped() + "</p>";
    text += QStringLiteral("<p>Copyright %1<br>License: %2. %3</p>")
                .arg(QStringLiteral(DALV_COPYRIGHT).toHtmlEscaped(), QStringLiteral(DALV_LICENSE).toHtmlEscaped(),
                     QStringLiteral(DALV_LICENSE_TEXT).toHtmlEscaped());
    // The lines are joined with newlines and escaped first, and only then do the newlines become
    // <br>; adding <br> before escaping would turn it into visible "&lt;br&gt;".
    text += "<p>Libraries:<br>" + lines.join('\n').toHtmlEscaped().replace('\n', "<br>") + "</p>";
    // The window-system line is added only when the application object is a QGuiApplication or
    // derived from one; under a plain QCoreApplication it is left out.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        text += "<p>Window system: " + QGuiApplication::platformName().toHtmlEscaped() + "</p>";
    return text;
}

QString defaultUserGuideFile() {
    // cleanPath folds the "/.." away, so a program in /opt/x/bin gives
    // /opt/x/share/doc/dalv54-setup/user-guide.html.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/doc/dalv54-setup/user-guide.html"));
}

}  // namespace dalv::ui
