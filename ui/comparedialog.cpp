/*
 * Shows, one table row per RowDiff, where two configurations differ: the section caption, the item
 * key, A's value and B's value. The first constructor computes the differences with
 * compareConfigurations and delegates to the second, which keeps them in diffs_. The table is
 * neither sortable nor editable, so table row r always stands for diffs_[r]; a double-click uses
 * that to emit jumpTo with the row's field and key.
 */
#include "ui/comparedialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <utility>

#include "configdb/sections.h"

namespace dalv::ui {
using namespace dalv::configdb;

namespace {
QTableWidgetItem* cell(const std::string& text) {
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    // ItemIsEditable is left out, so a cell can be selected but never edited in place, in addition
    // to the table's NoEditTriggers.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}
}  // namespace

CompareDialog::CompareDialog(const TDataRec& a, const QString& nameA, const TDataRec& b, const QString& nameB,
                             QWidget* parent)
    : CompareDialog(compareConfigurations(a, b), a, nameA, nameB, parent) {}

CompareDialog::CompareDialog(std::vector<RowDiff> differences, const TDataRec& a, const QString& nameA,
                             const QString& nameB, QWidget* parent)
    : QDialog(parent), diffs_(std::move(differences)), table_(new QTableWidget(this)), summary_(new QLabel(this)) {
    setWindowTitle(tr("Compare"));
    // The summary depends only on whether any difference exists; with none the table is still
    // shown, with zero rows.
    summary_->setText(diffs_.empty() ? tr("%1 and %2 show the same values.").arg(nameA, nameB)
                                     : tr("Rows of %1 (A) that differ in %2 (B):").arg(nameA, nameB));

    table_->setColumnCount(4);
    table_->setHorizontalHeaderLabels({tr("Section"), tr("Item"), tr("A: %1").arg(nameA), tr("B: %1").arg(nameB)});
    table_->setRowCount(static_cast<int>(diffs_.size()));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    for (int r = 0; r < table_->rowCount(); ++r) {
        // The cast is within range because the row count was set from diffs_.size().
        const RowDiff& d = diffs_[static_cast<std::size_t>(r)];
        // The section as A's tree captions it.
        table_->setItem(r, 0, cell(treeCaption(a, d.field)));
        table_->setItem(r, 1, cell(d.key));
        table_->setItem(r, 2, cell(d.a));
        table_->setItem(r, 3, cell(d.b));
    }
    // Columns are sized to their contents first; stretching the last one afterwards lets B's
    // column take the remaining width.
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setStretchLastSection(true);

    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // A row outside diffs_ emits nothing.
        if (row < 0 || row >= static_cast<int>(diffs_.size())) return;
        const RowDiff& d = diffs_[static_cast<std::size_t>(row)];
        emit jumpTo(d.field, QString::fromStdString(d.key));
    });

    // Close is the only button; it rejects the dialog.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(760, 420);
}

}  // namespace dalv::ui
