// Committing an edited row: the row's text is converted and written into the
// field of the section record shown, in place.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "configdb/catalogue.h"
#include "configdb/editorstate.h"

namespace dalv::configdb {

struct CommitResult {
    // The integer refusal: nothing was written; `error` holds the message.
    bool refused = false;
    std::string error;
    // New caption of the current tree node (a "Name" row was committed).
    std::optional<std::string> nodeCaption;
    // New value of the grid's "Url" row (a camera model was chosen and the
    // grid raised the commit).
    std::optional<std::string> urlRow;
    // Some byte of the section record changed.
    bool changed = false;
};

// The text of the integer refusal for `value`.
std::string integerRefusal(const std::string& value);

// Trims the key and value into `VList` (KeyName, Value, NoTrimValue, Obj :=
// grid) and commits them. When `diag` is given (the process has a standard
// output), writes the three diagnostic lines first.
CommitResult commitCell(TVlist& VList, Catalogue& catalogue, std::int32_t ACol, std::int32_t ARow,
                        const std::string& KeyName, const std::string& KeyValue, std::ostream* diag);

// Dispatches on VList.IdxField and VList.KeyName and writes the field of
// VList.section. A key that matches no row of a user, input or output page
// writes the diagnostic dump to `diag` when given.
CommitResult commitValue(TVlist VList, const Catalogue& catalogue, std::ostream* diag);

// The check of a value that comes from a script rather than from the grid
// (dalv54ctl set, import). The grid offers only valid entries, while the
// commit stores a fallback for anything else (a zone that is no zone name
// becomes GMT, an unknown polarity REVERSED, long text is cut), so such a
// value is checked first:
// - a read-only row is refused;
// - a row with a pick list takes one of its entries, matched without regard to
//   case (or as `show` prints it, escaped); the text to commit is the entry
//   in its own spelling. An alarm event row also takes free text;
// - free text may hold no control character, only characters the record's
//   code page has, and at most as many characters as the row takes.
// Integer rows are left to the commit's own refusal.
struct StrictValue {
    std::optional<std::string> text;  // the text to commit; empty when refused
    std::string error;                // why it was refused
};
StrictValue checkStrictValue(const Catalogue& catalogue, TField field, const std::string& key,
                             const std::string& value);

}  // namespace dalv::configdb
