// Translates the row edit masks of the catalogue into QLineEdit input masks.
//
// The catalogue writes masks in its own legend: C any character, 9 optional
// digit, 0 required digit, A letter or digit, ">" upper case, "!" right
// aligned, "\" escapes a literal, anything else is a literal, and an optional
// ";q; " ending. Qt's masks differ (its 9 is a required digit, its 0 an
// optional one, and its masked text drops blanks), so only a mask that every
// stored value fits becomes a Qt input mask; the others become a length
// limit plus a small validator that restricts what can be typed.
#pragma once

#include <QString>
#include <QValidator>
#include <string_view>

class QLineEdit;

namespace dalv::ui {

struct QtMask {
    QString inputMask;          // for QLineEdit::setInputMask; empty for none
    bool rightAligned = false;  // the mask began with "!": the value is right-aligned
    int positions = 0;          // characters the mask holds (literals included); 0 without a mask
    bool digitsOnly = false;    // without an input mask: only 0-9 may be typed
    bool upperCase = false;     // without an input mask: typed letters become upper case
};

QtMask toQtInputMask(std::string_view catalogueMask);

// Restricts typing in a line edit that has no input mask: digits only and
// upper case as the mask asks. The text the editor was given (its baseline)
// is always valid as it stands, so a stored value that breaks the mask is
// shown and kept unchanged; only edits are held to the mask.
class MaskValidator : public QValidator {
    Q_OBJECT
public:
    MaskValidator(bool digitsOnly, bool upperCase, int maxChars, QObject* parent);

    void setBaseline(const QString& text);
    int maxChars() const { return maxChars_; }

    State validate(QString& input, int& pos) const override;

private:
    bool digitsOnly_;
    bool upperCase_;
    int maxChars_;  // 0: no limit
    QString baseline_;
    int baselineNonDigits_ = 0;
};

// Gives `edit` the editing rules of a row: its catalogue mask and its
// maximum length (0: none). Set the text with setMaskedText afterwards.
void setUpMaskedEdit(QLineEdit& edit, std::string_view catalogueMask, int maxLength);

// Shows `text` in an edit set up by setUpMaskedEdit exactly as given, even
// when it is longer than the limit or breaks the mask.
void setMaskedText(QLineEdit& edit, const QString& text);

}  // namespace dalv::ui
