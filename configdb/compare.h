// Comparing two configurations by the rows the editor shows: section by
// section in tree order, row by row within each page.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "configdb/record.h"

namespace dalv::configdb {

// One row whose shown value differs between the two configurations.
struct RowDiff {
    TField field;     // the section
    std::string tag;  // its selector's name, "OUTPUT1_"
    std::string key;  // the row's label as configuration A shows it
    std::string a, b;
    int row;  // position in the page, 0 for the first row; -1 for a byte no row shows
};

// The differing rows, in tree order and row order. Rows are matched by their
// position in the page, because the user and input pages label some rows
// with the names of other sections: a renamed camera is one difference, on
// its own Name row, and not also one on every input page that names it.
// Bytes no row shows (the file path, the spares, the event log) are not
// compared.
std::vector<RowDiff> compareConfigurations(const TDataRec& a, const TDataRec& b);

// The differences within `sections` (in tree order), byte for byte: a
// section whose bytes differ lists its differing rows as
// compareConfigurations does; when no row shows the difference (a spare
// byte, a byte behind a text's length), it lists each differing byte
// instead, keyed "byte N" (N counted from the section's Field byte, 0), its
// values as 0xHH. Sections whose bytes are equal list nothing.
std::vector<RowDiff> compareSections(const TDataRec& a, const TDataRec& b, std::span<const TField> sections);

}  // namespace dalv::configdb
