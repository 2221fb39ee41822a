// The Help menu: the user guide opened in the desktop's browser, and the
// About box.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/opensslv.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include "ui/about.h"
#include "ui/mainwindow.h"

using namespace dalv::ui;

// Stands in for the desktop's browser: QDesktopServices hands it the URLs
// it would open.
class Browser : public QObject {
    Q_OBJECT
public:
    // Registers this object as the handler for every file URL that QDesktopServices is asked to
    // open. The user guide's URL then lands in opened instead of starting a browser. The slot name
    // passed here must match open below.
    Browser() { QDesktopServices::setUrlHandler("file", this, "open"); }
    // Unregisters on destruction so the next case starts with no recorded URLs; the guide test
    // creates one Browser per case.
    ~Browser() override { QDesktopServices::unsetUrlHandler("file"); }
    // URLs received, in the order they were opened.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

namespace {

// While it lives, closes every message box that opens and records its title
// and text (as plain text).
class MessageBoxes {
public:
    // Polls every 10 ms rather than waiting for a signal, because a modal box runs its own event
    // loop. The timer still fires inside that loop and finds the box as the active modal widget.
    MessageBoxes() {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            QTextDocument doc;
            doc.setHtml(box->text());
            // Records each box as "title|text". Rich text is passed through QTextDocument so that
            // tests compare plain text, with the About box's line breaks turned into newlines.
            shown << box->windowTitle() + "|" + (Qt::mightBeRichText(box->text()) ? doc.toPlainText() : box->text());
            // Closing the box with Ok lets the code that opened it carry on.
            box->done(QMessageBox::Ok);
        });
        poll_.start(10);
    }
    QStringList shown;

private:
    QTimer poll_;
};

// Takes the last menu-bar entry; the first test below checks that this entry is Help.
QMenu* HelpMenu(const MainWindow& w) { return w.menuBar()->actions().constLast()->menu(); }

// Matches the item's visible text exactly and returns null when no item has that text.
QAction* HelpItem(const MainWindow& w, const QString& text) {
    for (QAction* a : HelpMenu(w)->actions())
        if (a->text() == text) return a;
    return nullptr;
}

class HelpMenuTest : public ::testing::Test {
protected:
    // The window must be exposed before triggered menu items and modal boxes behave as they do on
    // screen.
    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    MainWindow window;
};

}  // namespace

TEST_F(HelpMenuTest, IsTheLastMenuWithTheGuideAndAbout) {
    QStringList menus;
    for (const QAction* a : window.menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus.mid(0, 3), QStringList({"File", "Edit", "Tools"}));
    EXPECT_EQ(menus.constLast(), "Help");
    QStringList items;
    for (const QAction* a : HelpMenu(window)->actions()) items << a->text();
    EXPECT_EQ(items, QStringList({"User Guide", "About DALV-54 Setup"}));
    EXPECT_EQ(HelpItem(window, "User Guide")->shortcut(), QKeySequence(QKeySequence::HelpContents));
}

TEST_F(HelpMenuTest, AboutTellsTheVersionBuildLicenceAndLibraries) {
    MessageBoxes boxes;
    HelpItem(window, "About DALV-54 Setup")->trigger();
    // trigger runs the About slot before returning, and the poller closes the box inside its modal
    // loop, so exactly one entry must be recorded by now.
    ASSERT_EQ(boxes.shown.size(), 1);
    const QString& about = boxes.shown[0];
    EXPECT_TRUE(about.startsWith("About DALV-54 Setup|DALV-54 Setup\n")) << about.toStdString();
    // Each fragment is checked by containment, not by order. The Qt and OpenSSL entries pair the
    // runtime version with the version compiled against.
    const QStringList parts = {
        "Version " + buildInfo(),
        "Build: ",
        "License: proprietary. All rights reserved.",
        "Qt " + QString::fromLatin1(qVersion()) + " (built with " QT_VERSION_STR ")",
        "OpenSSL " + QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION_STRING)),
        "(built with " OPENSSL_VERSION_STR,
    };
    for (const QString& part : parts) {
        EXPECT_TRUE(about.contains(part)) << part.toStdString() << " is not in: " << about.toStdString();
    }
}

// The guide the build made, opened as a file URL; and a guide that is not
// there is reported with the place looked at, and nothing is opened.
TEST_F(HelpMenuTest, UserGuideOpensTheGuideInTheBrowserOrSaysWhereItLooked) {
    // The window's starting guide path must equal defaultUserGuideFile, and the build must have
    // put the guide at that path.
    const QString built = window.userGuideFile();
    EXPECT_EQ(built, defaultUserGuideFile());
    ASSERT_TRUE(QFileInfo(built).isFile()) << built.toStdString();
    EXPECT_TRUE(built.endsWith("/share/doc/dalv54-setup/user-guide.html")) << built.toStdString();
    // Every picture it shows lies beside it.
    QFile page(built);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    int pictures = 0;
    // Each img src in the guide is resolved against the guide's own folder and must name an
    // existing file. At least one picture is required, so a page with no matches cannot pass.
    for (const auto& m : QRegularExpression("<img src=\"([^\"]+)\"").globalMatch(html)) {
        ++pictures;
        EXPECT_TRUE(QFileInfo(QFileInfo(built).dir(), m.captured(1)).isFile()) << m.captured(1).toStdString();
    }
    EXPECT_GT(pictures, 0);

    const QTemporaryDir empty;
    const QString missing = empty.filePath("doc/user-guide.html");
    struct Case {
        const char* name;
        QString guide;
        bool opened;
    };
    // Both cases share one window: setUserGuideFile swaps the path, and a fresh Browser and
    // MessageBoxes in each pass keep each case's records apart.
    for (const Case& c : {Case{"built", built, true}, Case{"missing", missing, false}}) {
        SCOPED_TRACE(c.name);
        Browser browser;
        MessageBoxes boxes;
        window.setUserGuideFile(c.guide);
        HelpItem(window, "User Guide")->trigger();
        if (c.opened) {
            // An installed guide reaches the handler as exactly one file URL, and no box is shown.
            EXPECT_EQ(browser.opened, QList<QUrl>{QUrl::fromLocalFile(c.guide)});
            EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join("; ").toStdString();
        } else {
            EXPECT_TRUE(browser.opened.isEmpty());
            // A missing guide opens nothing and shows one box that names the exact path it looked
            // at.
            EXPECT_EQ(boxes.shown,
                      QStringList{"User Guide|The user guide is not installed: it was looked for at\n" + c.guide});
        }
    }
}

#include "help_test.moc"
