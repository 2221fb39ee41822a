// Tools > Event Log...: the event log stored in one configuration, as a
// sortable table, with an export to CSV.
#pragma once

#include <vector>

#include <QDialog>
#include <QString>

#include "configdb/eventlog.h"

class QPushButton;
class QTableWidget;

namespace dalv::ui {

// Writes `lines` as CSV to `path` (all or nothing, through QSaveFile); false
// with the reason in `error` when it could not be written.
bool writeEventLogCsv(const std::vector<configdb::EventLine>& lines, const QString& path, QString* error);

class EventLogDialog : public QDialog {
    Q_OBJECT
public:
    EventLogDialog(const configdb::TDataRec& cfg, const QString& configurationName, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    QPushButton* exportButton() const { return export_; }
    const std::vector<configdb::EventLine>& lines() const { return lines_; }

private:
    void exportCsv();

    std::vector<configdb::EventLine> lines_;
    QString name_;
    QTableWidget* table_;
    QPushButton* export_;
};

}  // namespace dalv::ui
