/*
 * Writes an edited row's text into the bytes of a section record, and checks script values before
 * they get that far. commitCell trims the cell's key and value, prints the diagnostic lines with
 * password values masked, fills the TVlist and hands it to commitValue. commitValue looks the key
 * up in the catalogue and encodes the text by the row's codec straight into the section's bytes.
 * It snapshots the section first, so it can report whether any byte really changed.
 * checkStrictValue makes the same catalogue lookup without writing, and refuses values the commit
 * would replace with a fallback or cut.
 */
#include "configdb/commit.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "configdb/catalogue_rows.h"
#include "configdb/codepage.h"
#include "configdb/dbfile.h"
#include "configdb/sections.h"

namespace dalv::configdb {

using namespace catalogue_detail;

namespace {

// Separator line that frames each diagnostic block.
constexpr const char* kDashes = "-------------------------------------------------------";
// Printed in place of a secret row's value in the diagnostic lines.
constexpr const char* kMasked = "********";

// Clears the whole fixed string, then stores the text cut to its capacity.
void storeText(std::uint8_t* section, const RowDesc& d, const std::string& utf8) {
    // The layout is a length byte at d.offset followed by d.capacity character bytes. Zeroing all
    // capacity + 1 bytes leaves nothing of a longer earlier text behind the new length.
    std::memset(section + d.offset, 0, d.capacity + 1u);
    const std::string cp = utf8ToCp1252(utf8);
    // The cut counts converted code-page bytes, one per character. With capacity 20, a
    // 25-character text stores its first 20 bytes and length 20.
    const std::size_t n = std::min<std::size_t>(cp.size(), d.capacity);
    std::memcpy(section + d.offset + 1, cp.data(), n);
    section[d.offset] = static_cast<std::uint8_t>(n);
}

// Shows what lies behind a key no catalogue row matched. For a user page it prints the nine bytes
// from Enable_In_1_int onwards. For an input or output page it prints a few fields of the record
// that matches the section.
void dumpUnknownKey(PageKind kind, const TVlist& v, std::ostream& out) {
    const std::uint8_t* s = v.section.bytes().data();
    const TDataRec& cfg = *v.section.config;
    const std::string keyLine = "KeyName : " + v.KeyName + "  KeyName : " + v.Value;
    if (kind == PageKind::User) {
        static constexpr const char* kLabels[9] = {
            "UsersRec[2] Enable_In_1 : ",      "UsersRec[3] Enable_In_2 : ",      "UsersRec[4] Enable_In_3 : ",
            "UsersRec[5] Enable_In_4 : ",      "UsersRec[6] Enable_In_arm : ",    "UsersRec[7]  Enable_Out_1_int : ",
            "UsersRec[8] Enable_Out_2_int : ", "UsersRec[9] Enable_Out_3_int : ", "UsersRec[10] Enable_Out_4_int : "};
        out << "--------------------  USERS   ------------------------\n" << keyLine << '\n';
        for (int i = 0; i < 9; ++i) {
            const unsigned b = s[offsetof(TUsersRec, Enable_In_1_int) + i];
            out << kLabels[i] << b << " = " << b << '\n';
        }
    } else if (kind == PageKind::Input) {
        // The record is picked by how far the section's field lies past INPUT1_: a field two past
        // it reads cfg.Inputs[2]. OUTPUT1_ works the same way below.
        const TInputRec& r = cfg.Inputs[underlying(v.section.field) - underlying(TField::INPUT1_)];
        out << "--------------------  INPUTS   ------------------------\n" << keyLine << '\n';
        // unsigned{} makes the uint8_t fields print as numbers, not as characters.
        out << "ItemInput[1] Types_int : " << unsigned{r.Types_int} << '\n';
        out << "ItemInput[2] Excludable_int : " << unsigned{r.Excludable_int} << '\n';
        out << "ItemInput[3] Push_int : " << unsigned{r.Push_int} << '\n';
    } else {
        const TOutputRec& r = cfg.Outputs[underlying(v.section.field) - underlying(TField::OUTPUT1_)];
        out << "--------------------  OUTPUTS  ------------------------\n" << keyLine << '\n';
        out << "ItemOutput[1] Polarity_Int : " << unsigned{r.Polarity_Int} << '\n';
        out << "ItemOutput[2] pulse_Int : " << unsigned{r.pulse_Int} << '\n';
    }
    out << kDashes << '\n';
    out.flush();
}

}  // namespace

// For "12a" this gives "'12a' is not a valid integer value".
std::string integerRefusal(const std::string& value) { return "'" + value + "' is not a valid integer value"; }

namespace {

// A password row (the board's login, a camera's): its value is never echoed.
bool isPasswordRow(const TVlist& v, const Catalogue& catalogue, const std::string& key) {
    // A field with no page kind, or a key with no row, counts as not a password.
    const auto kind = pageKindOf(v.IdxField);
    if (!kind) return false;
    const RowDesc* d = catalogue.findRow(*kind, key);
    return d && d->secret;
}

}  // namespace

CommitResult commitCell(TVlist& VList, Catalogue& catalogue, std::int32_t ACol, std::int32_t ARow,
                        const std::string& KeyName, const std::string& KeyValue, std::ostream* diag) {
    // The trimmed key is used both for the masking lookup and for the commit itself.
    const std::string key = trimSpacesAndControls(KeyName);
    const std::string value = trimSpacesAndControls(KeyValue);
    if (diag) {
        *diag << kDashes << '\n'
              << "KeyName : " << key << "  KeyName : " << (isPasswordRow(VList, catalogue, key) ? kMasked : value)
              << '\n'
              << "ACol : " << ACol << "  ARow : " << ARow << '\n';
        diag->flush();
    }
    VList.KeyName = key;
    VList.Value = value;
    // Kept untrimmed because the EventLine codec stores the text with its blanks.
    VList.NoTrimValue = KeyValue;
    // Marking the grid as the source lets a camera-model commit report the new Url row.
    VList.Obj = TVlistObj::Grid;
    return commitValue(VList, catalogue, diag);
}

CommitResult commitValue(TVlist VList, const Catalogue& catalogue, std::ostream* diag) {
    CommitResult res;
    // Each early return gives a default result: not refused, not changed, no caption.
    if (VList.IdxField == TField::END_FIELD_ || VList.IdxField > TField::ADEMCO_EVENTS_ || !VList.section) return res;
    const auto kind = pageKindOf(VList.IdxField);
    if (!kind) return res;

    const RowDesc* d = catalogue.findRow(*kind, VList.KeyName);
    // A user, input or output page dumps its raw values before returning. Other pages return
    // silently.
    if (!d) {
        if (diag && (*kind == PageKind::User || *kind == PageKind::Input || *kind == PageKind::Output))
            dumpUnknownKey(*kind, VList, *diag);
        return res;
    }

    const std::span<std::uint8_t> bytes = VList.section.bytes();
    std::uint8_t* s = bytes.data();
    const std::size_t size = bytes.size();
    // Whole-section snapshot taken before the write. Comparing it at the end makes `changed` false
    // when, for example, the same text is committed again.
    const std::vector<std::uint8_t> before(s, s + size);
    const std::string& v = VList.Value;

    switch (d->codec) {
        // Nothing is written, so `changed` stays false.
        case Codec::ShowOnly: break;
        case Codec::Text: storeText(s, *d, v); break;
        case Codec::EventLine: storeText(s, *d, VList.NoTrimValue); break;
        // The model name is stored first. Each IPCAMERA_MODEL entry whose name equals the text
        // then overwrites Url with that model's URL. Without a match, Url keeps its old text.
        case Codec::CameraModel:
            storeText(s, *d, v);
            for (const auto& m : IPCAMERA_MODEL) {
                if (m.name != v) continue;
                // The Url offset is taken within TIPCameraRec and applied to s, the section's
                // bytes.
                storeText(s, {.offset = offsetof(TIPCameraRec, Url), .capacity = 65}, std::string(m.url));
                if (VList.Obj == TVlistObj::Grid) res.urlRow = std::string(m.url);
            }
            break;
        // The stored byte is the entry's index: with list {"OFF","ON"}, "ON" stores 1. For text
        // not in the list, Keep leaves the byte alone, One stores 1 and anything else stores 0.
        case Codec::Choice: {
            std::size_t i = 0;
            while (i < d->list.size() && d->list[i] != v) ++i;
            if (i < d->list.size())
                s[d->offset] = static_cast<std::uint8_t>(i);
            else if (d->unknown != Unknown::Keep)
                s[d->offset] = d->unknown == Unknown::One ? 1 : 0;
            break;
        }
        case Codec::Bit:
            // Only the exact text ItemListEditOffOn[1] sets the bit; any other text clears it. For
            // bit 3, that means |= 0x08 or &= 0xF7.
            if (v == ItemListEditOffOn[1])
                s[d->offset] |= static_cast<std::uint8_t>(1u << d->bit);
            else
                s[d->offset] &= static_cast<std::uint8_t>(~(1u << d->bit));
            break;
        case Codec::Integer: {
            const auto n = parseInteger(v);
            // The refusal returns before any byte is written.
            if (!n) {
                res.refused = true;
                res.error = integerRefusal(v);
                return res;
            }
            // Stored modulo the field's width, without a range check.
            if (d->width == 2) {
                // 70000 into a 2-byte field stores 70000 - 65536 = 4464. -1 into a 1-byte field
                // stores 255. memcpy keeps host byte order.
                const auto w = static_cast<std::uint16_t>(static_cast<std::uint32_t>(*n));
                std::memcpy(s + d->offset, &w, 2);
            } else {
                s[d->offset] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(*n));
            }
            break;
        }
        // Text that zoneValue does not recognise stores 0.
        case Codec::TimeZone: s[d->offset] = zoneValue(v).value_or(0); break;
    }

    // The caption is reported even when the name did not change.
    if (d->namesNode) res.nodeCaption = v;
    res.changed = std::memcmp(before.data(), s, size) != 0;
    return res;
}

namespace {

// Folds only ASCII A-Z; all other bytes must match exactly.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// {"A", " B "} becomes "'A', 'B'".
std::string quotedList(const std::vector<std::string>& entries) {
    std::string out;
    for (const auto& e : entries)
        out += (out.empty() ? "'" : ", '") + escapeControlCharacters(trimSpacesAndControls(e)) + "'";
    return out;
}

}  // namespace

StrictValue checkStrictValue(const Catalogue& catalogue, TField field, const std::string& key,
                             const std::string& value) {
    const auto kind = pageKindOf(field);
    const RowDesc* d = kind ? catalogue.findRow(*kind, trimSpacesAndControls(key)) : nullptr;
    // The message quotes the key as given, untrimmed.
    if (!d) return {std::nullopt, "no row '" + key + "'"};
    // A read-only row with a pick list still goes on to the list check.
    if (d->readOnly && d->pick == Pick::None) return {std::nullopt, "the row cannot be edited"};

    const std::string trimmed = trimSpacesAndControls(value);
    if (d->pick != Pick::None) {
        const auto entries = pickEntries(*d);
        for (const auto& e : entries) {
            const std::string entry = trimSpacesAndControls(e);
            // Matching the escaped form also accepts a value copied from `show` output, such as
            // one written with \t. The entry is returned in its own spelling, untrimmed.
            if (sameIgnoringCase(trimmed, entry) || sameIgnoringCase(trimmed, escapeControlCharacters(entry)))
                return {e, {}};
        }
        // An event-line pick falls through to the free-text checks below.
        if (d->pick != Pick::EventLines)
            return {std::nullopt,
                    "'" + escapeControlCharacters(trimmed) + "' is not in the list: " + quotedList(entries)};
    }

    if (d->codec == Codec::Text || d->codec == Codec::EventLine) {
        // What the commit stores: alarm event lines keep their blanks.
        const std::string& stored = d->codec == Codec::EventLine ? value : trimmed;
        // A refused password is not repeated.
        const auto quoted = [d](const std::string& text) {
            return d->secret ? std::string("the password") : "'" + text + "'";
        };
        // Checked on the whole text: the commit would trim one at an end
        // silently, which is no better than storing it.
        if (hasControlCharacter(value))
            return {std::nullopt, quoted(escapeControlCharacters(value)) + " holds a control character"};
        const std::string cp = utf8ToCp1252(stored);
        // A character outside Windows-1252 becomes "?" and no longer matches after the round trip.
        // A literal "?" survives it.
        if (cp1252ToUtf8(cp) != stored)
            return {std::nullopt, quoted(stored) + " holds a character the board cannot store (Windows-1252 only)"};
        // A positive maxLength overrides capacity: maxLength 0 with capacity 32 allows 32 bytes.
        const std::size_t limit = d->maxLength > 0 ? static_cast<std::size_t>(d->maxLength) : d->capacity;
        if (cp.size() > limit)
            return {std::nullopt,
                    quoted(stored) + " is longer than the " + std::to_string(limit) + " characters the row takes"};
    }
    // The value is returned untrimmed. Integer rows reach here unchecked and are left to
    // commitValue.
    return {value, {}};
}

}  // namespace dalv::configdb
