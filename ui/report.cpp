/*
 * Renders one configuration as an HTML document and prints it through QTextDocument to a PDF file.
 * Each section in kSections becomes a heading and a key/value table built by the Catalogue. Write
 * failures are caught both before and after printing.
 */
#include "ui/report.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTextDocument>

#include "configdb/catalogue.h"
#include "configdb/sections.h"

namespace dalv::ui {
using namespace dalv::configdb;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QString reportHtml(const TDataRec& cfg) {
    QString h;
    // Every text is HTML-escaped, so a name containing "<" or "&" cannot break the markup.
    h += "<h1>" + qs(cfg.Name.text()).toHtmlEscaped() + "</h1>";
    h += "<p>File: " + qs(cfg.NameFile.text()).toHtmlEscaped() + "<br>";
    h += "Date: " + QDate::currentDate().toString(Qt::ISODate) + "</p>";
    Catalogue cat;
    for (const auto& s : kSections) {
        h += "<h2>[" + qs(std::string(fieldTag(s.field))).toHtmlEscaped() + "] " +
             qs(treeCaption(cfg, s.field)).toHtmlEscaped() + "</h2>";
        h += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">";
        for (const GridRow& r : cat.buildPage(s.field, cfg))
            h += "<tr><td width=\"40%\">" + qs(r.key).toHtmlEscaped() + "</td><td>" + qs(r.value).toHtmlEscaped() +
                 "</td></tr>";
        h += "</table>";
    }
    return h;
}

}  // namespace

bool exportReport(const TDataRec& cfg, const QString& pdfPath, QString* error) {
    // The error text is set only when the caller passed a place for it.
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // QPrinter reports no write failure: try the file first.
    {
        // Opening WriteOnly creates or truncates the file; it is closed at the end of this block,
        // before the printer writes to it.
        QFile probe(pdfPath);
        if (!probe.open(QIODevice::WriteOnly)) return fail(probe.errorString());
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(qs(cfg.Name.text()));
    printer.setCreator("DALV-54 Setup");

    QTextDocument doc;
    doc.setHtml(reportHtml(cfg));
    doc.print(&printer);
    // A file still empty after printing means the printer wrote nothing.
    if (QFileInfo(pdfPath).size() == 0) return fail(QObject::tr("The report could not be written."));
    return true;
}

}  // namespace dalv::ui
