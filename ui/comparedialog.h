// The rows that differ between two configurations, side by side; a double
// click asks the main window to show that row of configuration A.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "configdb/compare.h"

class QLabel;
class QTableWidget;

namespace dalv::ui {

class CompareDialog : public QDialog {
    Q_OBJECT
public:
    // Compares `a` with `b` once, now; the dialog keeps no reference to them.
    CompareDialog(const configdb::TDataRec& a, const QString& nameA, const configdb::TDataRec& b, const QString& nameB,
                  QWidget* parent = nullptr);
    // Shows `differences` made elsewhere (a verified write's); sections are
    // captioned as `a` captions them.
    CompareDialog(std::vector<configdb::RowDiff> differences, const configdb::TDataRec& a, const QString& nameA,
                  const QString& nameB, QWidget* parent = nullptr);

    // Columns: Section, Item, A, B; one row per difference, in tree order.
    QTableWidget* table() const { return table_; }
    const std::vector<configdb::RowDiff>& differences() const { return diffs_; }

signals:
    // The row `key` of section `field` of configuration A was double-clicked.
    void jumpTo(configdb::TField field, QString key);

private:
    std::vector<configdb::RowDiff> diffs_;
    QTableWidget* table_;
    QLabel* summary_;
};

}  // namespace dalv::ui
