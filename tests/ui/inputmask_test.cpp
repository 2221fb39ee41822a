#include "ui/inputmask.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <cstring>
#include <memory>
#include <string>

#include "configdb/catalogue.h"
#include "configdb/defaults.h"
#include "configdb/sections.h"

using namespace dalv::configdb;
using namespace dalv::ui;

namespace {

const std::string kZoneMask = std::string(50, 'C') + ";q; ";
const std::string kUidMask = ">" + std::string(32, 'C') + ";q; ";
const std::string kEventMask = "CCCCCCCCCCCCCCCC,[\\A-\\CID]999,[D\\CS]AAAAA\\/AAAAA,AAAAA\\/AAAAA";

std::string hexDump(const QString& s) {
    std::string out;
    for (QChar c : s) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02x ", c.unicode());
        out += buf;
    }
    return out;
}

// A line edit as the grid sets one up for a row, showing `value`.
std::unique_ptr<QLineEdit> EditFor(const std::string& mask, int maxLength, const QString& value) {
    auto edit = std::make_unique<QLineEdit>();
    setUpMaskedEdit(*edit, mask, maxLength);
    setMaskedText(*edit, value);
    return edit;
}

TEST(InputMask, TranslatesTheCatalogueLegend) {
    struct Case {
        std::string mask;
        QString inputMask;
        int positions;
        bool digitsOnly, upperCase, rightAligned;
    };
    static const Case kCases[] = {
        {"", "", 0, false, false, false},
        {"CCC;q; ", "", 3, false, false, false},
        {"CCCCCCCC;q; ", "", 8, false, false, false},
        {kZoneMask, "", 50, false, false, false},
        {kUidMask, "", 32, false, true, false},
        {kEventMask, "", 56, false, false, false},
        {"999999;q; ", "", 6, true, false, false},
        {"9999;q; ", "", 4, true, false, false},
        {"!99999;q; ", "", 5, true, false, true},
        {"99;q; ", "", 2, true, false, false},
        // Only the version masks fit every stored value: a faithful Qt mask,
        // with the catalogue's required digit 0 written as Qt's 9.
        {"Ver.0.00;q; ", "Ver.9.99", 8, false, false, false},
        {"\\Ver.0.00;q; ", "Ver.9.99", 8, false, false, false},
        // Qt's 9 and 0 swap meanings, A is Qt's N, and literals that are Qt
        // mask characters are escaped.
        {">0A9-\\9b;q; ", ">9N0-\\9\\b", 6, false, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("mask \"" + c.mask + "\"");
        const QtMask m = toQtInputMask(c.mask);
        EXPECT_EQ(m.inputMask, c.inputMask);
        EXPECT_EQ(m.positions, c.positions);
        EXPECT_EQ(m.digitsOnly, c.digitsOnly);
        EXPECT_EQ(m.upperCase, c.upperCase);
        EXPECT_EQ(m.rightAligned, c.rightAligned);
    }
}

// Every value the catalogue shows and every list entry it offers must come
// back out of the row's line edit unchanged, or merely passing over a row
// would change the record.
TEST(InputMask, EveryCatalogueValueAndListEntryRoundTrips) {
    auto cfg = std::make_unique<TDataRec>();
    std::memset(cfg.get(), 0, sizeof *cfg);
    setFactoryValues(cfg.get());
    stampFields(*cfg);
    // Values a board or a file can hold beside the factory ones.
    cfg->Outputs[0].Name.assignKeep(std::string(33, 'N'));  // one more than can be typed
    cfg->Outputs[0].pulse_Int = 65535;                      // five digits in a four-digit mask
    cfg->Users[0].Code.assignKeep("12ab");                  // letters in a digit mask
    cfg->Net.UID.assignKeep("0123456789ABCDEF0123456789abcdef");
    cfg->Sys.TimeZone_int = static_cast<std::uint8_t>(-4);  // the zone name with a TAB
    cfg->IPCam[0].Auth_int = 3;                             // no entry: shown as a number
    cfg->IPCam[0].MaxSnapShot_int = 255;
    cfg->AdemcoEvent.Events[0].Stringa.assignRawKeep(ademcoEvents()[33]);  // a line with a TAB

    Catalogue catalogue;
    int checked = 0;
    for (const SectionInfo& section : kSections) {
        for (const GridRow& row : catalogue.buildPage(section.field, *cfg)) {
            std::vector<std::string> values = catalogue.pickList(section.field, row.key);
            values.push_back(row.value);
            for (const std::string& value : values) {
                const QString expected = QString::fromStdString(value);
                auto edit = EditFor(row.mask, row.maxLength, expected);
                EXPECT_EQ(edit->text(), expected)
                    << section.tag << " row \"" << row.key << "\" mask \"" << row.mask << "\"\n  expected "
                    << hexDump(expected) << "\n  actual   " << hexDump(edit->text());
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 500);  // the walk really covered the pages and their lists
}

TEST(InputMask, TypingFollowsTheMask) {
    struct Case {
        const char* what;
        std::string mask;
        int maxLength;
        QString initial;
        QString typed;  // "\b" is Backspace
        QString expected;
    };
    const QString name33(33, u'n');
    const Case kCases[] = {
        {"digits only, four at most", "9999;q; ", 0, "", "12a3x45", "1234"},
        {"the row limit", "999999;q; ", 6, "12", "34x5678", "123456"},
        {"a stored five-digit pulse can be shortened", "9999;q; ", 0, "65535", "\b", "6553"},
        {"but not lengthened", "9999;q; ", 0, "65535", "7", "65535"},
        {"stored letters can be deleted, not added", "999999;q; ", 6, "12ab", "c\b\b9", "129"},
        {"upper case", kUidMask, 32, "", "ab12cd", "AB12CD"},
        {"blanks are kept", kZoneMask, 0, "", "a b  c", "a b  c"},
        {"free text stops at the limit", "", 32, "", QString(40, u'x'), QString(32, u'x')},
        {"a stored 33-character name stays whole", "", 32, name33, "x", name33},
        {"the version mask places its literals", "Ver.0.00;q; ", 0, "", "123", "Ver.1.23"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto edit = EditFor(c.mask, c.maxLength, c.initial);
        edit->setCursorPosition(c.initial.size());
        QTest::keyClicks(edit.get(), c.typed);
        EXPECT_EQ(edit->text(), c.expected)
            << "expected " << hexDump(c.expected) << "\nactual   " << hexDump(edit->text());
    }
}

TEST(InputMask, RightAlignedMaskAlignsTheEditor) {
    auto port = EditFor("!99999;q; ", 0, "4464");
    EXPECT_TRUE(port->alignment() & Qt::AlignRight);
    auto code = EditFor("999999;q; ", 6, "402958");
    EXPECT_TRUE(code->alignment() & Qt::AlignLeft);
}

}  // namespace
