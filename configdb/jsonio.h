// A configuration as JSON text, for version control and bulk provisioning:
//
//   {
//     "format": "dalv54-configuration",
//     "version": 1,
//     "sections": { "BOARD_": { "Name": "BOARD 1", "DBVer.": "1.00" }, ... },
//     "raw": "<base64 of the whole 15940-byte record>"
//   }
//
// "sections" holds every page's rows as the editor shows them, in tree order
// and row order. "raw" keeps what no row shows, so nothing is lost. Import
// starts from "raw" and commits, with the editor's commit, each row whose
// text differs from what "raw" shows: an edited row wins, an untouched one
// leaves its bytes exactly as they were.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "configdb/dbfile.h"
#include "configdb/record.h"

namespace dalv::configdb {

inline constexpr std::string_view kJsonFormat = "dalv54-configuration";
inline constexpr int kJsonVersion = 1;

// The JSON text of `rec`, ending with a newline.
std::string exportConfiguration(const TDataRec& rec);

// Builds a configuration from the JSON text. Refused, with
// ConfigurationRefused saying why: text that is not JSON of this format and
// version, a "raw" that is not base64 or not a record of this layout ("Old
// DataBase"), a section or key no page has, an edit of a row the editor does
// not let the user edit, and a value the commit refuses.
std::unique_ptr<TDataRec> importConfiguration(std::string_view json);

}  // namespace dalv::configdb
