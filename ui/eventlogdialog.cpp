/*
 * Shows the event log stored in one configuration as a read-only, sortable table and exports it as
 * CSV. The constructor reads the lines once with eventLog into lines_ and fills six columns,
 * wrapping the entry, time, number and value cells in SortKeyItem so a header click sorts them by
 * their numeric key rather than by text. exportCsv asks for a path, proposing the configuration's
 * name, and passes lines_ to writeEventLogCsv, so the file is made from the stored lines whatever
 * order the table shows.
 */
#include "ui/eventlogdialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

namespace dalv::ui {
using namespace dalv::configdb;

namespace {

// A cell that shows `text` but sorts by `key`.
class SortKeyItem : public QTableWidgetItem {
public:
    SortKeyItem(const QString& text, qint64 key) : QTableWidgetItem(text), key_(key) {}
    bool operator<(const QTableWidgetItem& other) const override {
        // Both cells must be SortKeyItem to compare keys; against a plain item it falls back to
        // text order. By text "10" sorts before "9", by key 9 comes before 10.
        if (const auto* o = dynamic_cast<const SortKeyItem*>(&other)) return key_ < o->key_;
        return QTableWidgetItem::operator<(other);
    }

private:
    qint64 key_;
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

bool writeEventLogCsv(const std::vector<EventLine>& lines, const QString& path, QString* error) {
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed write
    // leaves any existing file as it was.
    QSaveFile f(path);
    const std::string csv = eventLogCsv(lines);
    // A short write counts as a failure; the conditions short-circuit, so commit is never reached
    // and the partial file is discarded.
    if (!f.open(QIODevice::WriteOnly) || f.write(csv.data(), qint64(csv.size())) != qint64(csv.size()) || !f.commit()) {
        // `error` may be null; the caller then only learns that it failed.
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

EventLogDialog::EventLogDialog(const TDataRec& cfg, const QString& configurationName, QWidget* parent)
    : QDialog(parent), lines_(eventLog(cfg)), name_(configurationName) {
    setWindowTitle(tr("Event Log - %1").arg(configurationName));

    // The row count is fixed up front from lines_ and each cell is then placed with setItem.
    table_ = new QTableWidget(int(lines_.size()), 6, this);
    table_->setHorizontalHeaderLabels({tr("Entry"), tr("Time"), tr("Type"), tr("Object"), tr("Number"), tr("Value")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    for (int r = 0; r < int(lines_.size()); ++r) {
        const EventLine& l = lines_[std::size_t(r)];
        table_->setItem(r, 0, new SortKeyItem(QString::number(l.entry), l.entry));
        // The time column shows the text but sorts by the datetime value.
        table_->setItem(r, 1, new SortKeyItem(qs(l.time), l.datetime));
        table_->setItem(r, 2, new QTableWidgetItem(qs(l.type)));
        table_->setItem(r, 3, new QTableWidgetItem(qs(l.object)));
        table_->setItem(r, 4, new SortKeyItem(QString::number(l.objNum), l.objNum));
        table_->setItem(r, 5, new SortKeyItem(QString::number(l.value), l.value));
    }
    // Sorting is switched on only after filling, since with sorting on Qt may move a row while its
    // cells are still being set; the table then starts ordered by entry number.
    table_->setSortingEnabled(true);
    table_->sortByColumn(0, Qt::AscendingOrder);
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // An ActionRole button does not close the dialog when clicked.
    export_ = buttons->addButton(tr("Export CSV..."), QDialogButtonBox::ActionRole);
    connect(export_, &QPushButton::clicked, this, &EventLogDialog::exportCsv);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(table_);
    lay->addWidget(buttons);
    resize(720, 480);
}

void EventLogDialog::exportCsv() {
    const QString path = QFileDialog::getSaveFileName(this, tr("Export CSV"), name_ + ".csv", tr("CSV files (*.csv)"),
                                                      nullptr, QFileDialog::DontUseNativeDialog);
    // An empty path means the user cancelled; nothing is written.
    if (path.isEmpty()) return;
    QString error;
    // The reason from QSaveFile is shown in an error box titled like the dialog.
    if (!writeEventLogCsv(lines_, path, &error)) QMessageBox::critical(this, windowTitle(), error);
}

}  // namespace dalv::ui
