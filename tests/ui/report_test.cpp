/*
 * Checks exportReport. One test fills a new configuration with a name, an output name and a file
 * name, then writes the report to a temporary folder. It checks that the file starts with the PDF
 * signature and, when pdftotext is installed, that those values and several section headings
 * appear in the extracted text. The other test checks that a path in a missing folder makes
 * exportReport return false and fill in the error text.
 */
#include "ui/report.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "../missing_tool.h"
#include "configdb/configtree.h"

using namespace dalv::configdb;
using namespace dalv::ui;

namespace {

TEST(Report, WritesAPdfWithEverySectionsRows) {
    auto rec = newConfiguration();
    rec->Name.assignKeep("Corner Shop");
    // This is index 2, yet the test expects it under [OUTPUT3_], so the report numbers outputs
    // from one.
    rec->Outputs[2].Name.assignKeep("Siren North");
    rec->NameFile.assignKeep("/srv/shop.mc");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath("report.pdf");

    QString error;
    ASSERT_TRUE(exportReport(*rec, pdf, &error)) << error.toStdString();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(5), "%PDF-");

    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty()) DALV_MISSING_TOOL("pdftotext (poppler-utils) is not installed");
    QProcess p;
    // -layout keeps each line's columns together, so a section tag and its name are matched as one
    // string; "-" sends the text to standard output.
    p.start(pdftotext, {"-layout", pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    for (const char* expected : {"Corner Shop", "/srv/shop.mc", "[OUTPUT3_] Siren North", "[NETWORK_] NETWORK",
                                 "[ADEMCO_EVENTS_] CID/SIA EVENTS", "Pulse (Sec.)"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
}

TEST(Report, RefusesAPathThatCannotBeWritten) {
    QString error;
    // Nothing is written here, so only the false result and a non-empty error are checked.
    EXPECT_FALSE(exportReport(*newConfiguration(), "/nonexistent-dir/report.pdf", &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
