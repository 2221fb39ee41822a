#include "ui/inputmask.h"

#include <QLineEdit>
#include <algorithm>

namespace dalv::ui {

namespace {

// Characters with a meaning in a Qt input mask; as literals they need a "\".
bool isQtMaskChar(char c) {
    constexpr std::string_view kQtMaskChars = "AaNnXx90DdHhBb#<>![]{}\\;";
    return kQtMaskChars.find(c) != std::string_view::npos;
}

int nonDigits(const QString& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](QChar c) { return c < u'0' || c > u'9'; }));
}

}  // namespace

QtMask toQtInputMask(std::string_view catalogueMask) {
    QtMask out;
    QString qtMask;
    bool anyChar = false;    // a C position: blanks, TABs and short values must pass
    bool onlyDigits = true;  // every position is a 9 or a 0
    for (std::size_t i = 0; i < catalogueMask.size(); ++i) {
        char c = catalogueMask[i];
        if (c == '\\' && i + 1 < catalogueMask.size()) {
            c = catalogueMask[++i];
            ++out.positions;
            onlyDigits = false;
            if (isQtMaskChar(c)) qtMask += u'\\';
            qtMask += QLatin1Char(c);
            continue;
        }
        if (c == ';') break;  // ";q; ": literals are kept in the value, empty positions are blanks
        switch (c) {
            case '>':
                out.upperCase = true;
                qtMask += u'>';
                continue;
            case '!': out.rightAligned = true; continue;
            case 'C':
                anyChar = true;
                qtMask += u'X';
                break;
            case '9': qtMask += u'0'; break;  // optional digit
            case '0': qtMask += u'9'; break;  // required digit
            case 'A':
                onlyDigits = false;
                qtMask += u'N';
                break;
            default:
                onlyDigits = false;
                if (isQtMaskChar(c)) qtMask += u'\\';
                qtMask += QLatin1Char(c);
                break;
        }
        ++out.positions;
    }
    if (out.positions == 0) return out;

    // Qt's X refuses blanks and its masked text() drops them, while stored
    // names, zone names and alarm event lines hold blanks and TABs and are
    // often shorter than their positions (the event lines even carry blanks
    // where the mask has literals). Such masks only limit the length.
    // Pure digit masks keep plain editing with a digit filter, so a stored
    // number longer than the mask (a 5-digit pulse) is still shown whole.
    // Only the remaining masks (the version texts) become Qt input masks.
    if (anyChar || onlyDigits) {
        out.digitsOnly = !anyChar;
        out.upperCase = out.upperCase && anyChar;
        return out;
    }
    out.upperCase = false;  // the Qt mask carries its own ">"
    out.inputMask = qtMask;
    return out;
}

MaskValidator::MaskValidator(bool digitsOnly, bool upperCase, int maxChars, QObject* parent)
    : QValidator(parent), digitsOnly_(digitsOnly), upperCase_(upperCase), maxChars_(maxChars) {}

void MaskValidator::setBaseline(const QString& text) {
    baseline_ = text;
    baselineNonDigits_ = nonDigits(text);
}

QValidator::State MaskValidator::validate(QString& input, int& /*pos*/) const {
    if (input == baseline_) return Acceptable;
    if (upperCase_) input = input.toUpper();
    // Compared with the baseline so that a stored value with other
    // characters can still be shortened, but not given new ones.
    if (digitsOnly_ && nonDigits(input) > baselineNonDigits_) return Invalid;
    return Acceptable;
}

void setUpMaskedEdit(QLineEdit& edit, std::string_view catalogueMask, int maxLength) {
    const QtMask mask = toQtInputMask(catalogueMask);
    edit.setAlignment((mask.rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (!mask.inputMask.isEmpty()) {
        edit.setInputMask(mask.inputMask);
        return;
    }
    int limit = maxLength;
    if (mask.positions > 0) limit = limit > 0 ? std::min(limit, mask.positions) : mask.positions;
    edit.setValidator(new MaskValidator(mask.digitsOnly, mask.upperCase, limit, &edit));
}

void setMaskedText(QLineEdit& edit, const QString& text) {
    if (auto* validator = edit.findChild<MaskValidator*>(QString(), Qt::FindDirectChildrenOnly)) {
        validator->setBaseline(text);
        // The limit stops typing; a longer stored value stays whole.
        const int limit = validator->maxChars();
        edit.setMaxLength(limit > 0 ? std::max(limit, static_cast<int>(text.size())) : 32767);
    }
    edit.setText(text);
}

}  // namespace dalv::ui
