// Tools > Export Report...: every section's rows of one configuration as a
// PDF for the customer's file.
#pragma once

#include <QString>

#include "configdb/record.h"

namespace dalv::ui {

// Writes the report of `cfg` to `pdfPath` (A4): a title with the
// configuration's name, its file and today's date, then for each section in
// tree order a heading "[TAG] caption" and its rows as a key/value table.
// False with the reason in `error` when the file could not be written.
bool exportReport(const configdb::TDataRec& cfg, const QString& pdfPath, QString* error);

}  // namespace dalv::ui
