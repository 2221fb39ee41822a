/*
 * Converts a configuration record to JSON text and back. Export writes the format tag, the
 * version, every section's grid rows as Catalogue builds them in kSections order, and finally the
 * whole record in base64. Import parses the text with JsonReader into a JValue tree. importInto
 * then checks the top-level members, decodes "raw" into an original record and copies it into the
 * work record. For each section, importSection commits through commitCell only the rows whose text
 * differs from what the original shows. Every problem throws ConfigurationRefused through refuse,
 * so importConfiguration either returns a complete record or none.
 */
#include "configdb/jsonio.h"

#include <cstring>
#include <span>
#include <vector>

#include "configdb/base64.h"
#include "configdb/catalogue.h"
#include "configdb/catalogue_rows.h"
#include "configdb/codepage.h"
#include "configdb/commit.h"
#include "configdb/dbfile.h"
#include "configdb/sections.h"

namespace dalv::configdb {

namespace {

// ---- A small JSON reader and writer ------------------------------------------
// Objects keep their members in document order, duplicates included: the
// rows of a page are an ordered list, and two rows may share a label.

struct JValue {
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    // Numbers are kept as their literal text and never converted; "version" is later compared as
    // text.
    std::string text;  // a string's value or a number's literal
    bool boolean = false;
    std::vector<JValue> items;      // Array elements; Object member values
    std::vector<std::string> keys;  // Object member names, parallel to items
};

// Recursive-descent reader over a string_view, with `p_` as the read offset. The first failure
// writes error_, and false then propagates up through every caller.
class JsonReader {
public:
    explicit JsonReader(std::string_view t) : t_(t) {}

    // The whole text must be one value; only whitespace may surround it.
    bool parse(JValue& out) {
        skipWs();
        if (!value(out, 0)) return false;
        skipWs();
        if (p_ != t_.size()) return fail("unexpected text after the end");
        return true;
    }

    const std::string& error() const { return error_; }

private:
    // Deep enough for any export; bounds the recursion on hostile input.
    static constexpr int kMaxDepth = 32;

    // Always returns false, so a caller can write `return fail(...)`. The message carries the
    // offset where reading stopped.
    bool fail(const std::string& what) {
        error_ = "not valid JSON: " + what + " at offset " + std::to_string(p_);
        return false;
    }
    void skipWs() {
        while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
    }
    // substr is clamped at the end of the text, so a cut-off word such as "tru" fails instead of
    // reading past the end.
    bool literal(std::string_view word) {
        if (t_.substr(p_, word.size()) != word) return fail("unknown literal");
        p_ += word.size();
        return true;
    }
    bool digits() {
        const std::size_t start = p_;
        while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
        return p_ > start || fail("digit expected");
    }

    // Depth grows by one per nested array or object. Any first character not handled by a case
    // goes to number, which refuses it through digits.
    bool value(JValue& v, int depth) {
        if (depth > kMaxDepth) return fail("nested too deeply");
        if (p_ >= t_.size()) return fail("value expected");
        switch (t_[p_]) {
            case '{': return object(v, depth);
            case '[': return array(v, depth);
            case '"': v.kind = JValue::Kind::String; return string(v.text);
            case 't':
                v.kind = JValue::Kind::Bool;
                v.boolean = true;
                return literal("true");
            case 'f': v.kind = JValue::Kind::Bool; return literal("false");
            case 'n': v.kind = JValue::Kind::Null; return literal("null");
            default: return number(v);
        }
    }

    // JSON number grammar: an optional minus, then either a single 0 or a run of digits, then an
    // optional fraction and exponent. In "01" only "0" is read, so the caller then fails on the
    // "1".
    bool number(JValue& v) {
        const std::size_t start = p_;
        if (t_[p_] == '-') ++p_;
        if (p_ < t_.size() && t_[p_] == '0')
            ++p_;
        else if (!digits())
            return false;
        if (p_ < t_.size() && t_[p_] == '.') {
            ++p_;
            if (!digits()) return false;
        }
        if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
            ++p_;
            if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
            if (!digits()) return false;
        }
        v.kind = JValue::Kind::Number;
        v.text = std::string(t_.substr(start, p_ - start));
        return true;
    }

    // Reads exactly four hex digits, most significant first. For example, "00e9" gives 0xE9.
    bool hex4(char32_t& c) {
        if (p_ + 4 > t_.size()) return fail("four hex digits expected");
        c = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = t_[p_++];
            int d = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
            if (d < 0) return fail("hex digit expected");
            c = c * 16 + static_cast<char32_t>(d);
        }
        return true;
    }

    // Entered with p_ on the opening quote. Bytes of 0x20 and above are copied as they are, so
    // UTF-8 input passes through unchanged; escapes are appended as UTF-8.
    bool string(std::string& out) {
        ++p_;  // the opening quote
        out.clear();
        while (true) {
            if (p_ >= t_.size()) return fail("unterminated string");
            const char c = t_[p_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (p_ >= t_.size()) return fail("unterminated string");
            switch (t_[p_++]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    char32_t u = 0;
                    if (!hex4(u)) return false;
                    if (u >= 0xDC00 && u <= 0xDFFF) return fail("lone low surrogate");
                    if (u >= 0xD800 && u <= 0xDBFF) {
                        char32_t low = 0;
                        if (t_.substr(p_, 2) != "\\u") return fail("lone high surrogate");
                        p_ += 2;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail("lone high surrogate");
                        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, u);
                    break;
                }
                // Steps back so the reported offset points at the escape letter.
                default: --p_; return fail("unknown escape");
            }
        }
    }

    // Entered with p_ on '['. An empty array is accepted. In a trailing comma such as "[1,]", the
    // ']' reaches number and fails as "digit expected".
    bool array(JValue& v, int depth) {
        v.kind = JValue::Kind::Array;
        ++p_;
        skipWs();
        if (p_ < t_.size() && t_[p_] == ']') return ++p_, true;
        while (true) {
            skipWs();
            // The element is added first and then parsed in place, so nested values need no copy.
            v.items.emplace_back();
            if (!value(v.items.back(), depth + 1)) return false;
            skipWs();
            if (p_ < t_.size() && t_[p_] == ',') {
                ++p_;
                continue;
            }
            if (p_ < t_.size() && t_[p_] == ']') return ++p_, true;
            return fail("',' or ']' expected");
        }
    }

    // Names and values are appended in parallel and in document order, and duplicates are kept.
    // The duplicate checks are done by the importer, not here.
    bool object(JValue& v, int depth) {
        v.kind = JValue::Kind::Object;
        ++p_;
        skipWs();
        if (p_ < t_.size() && t_[p_] == '}') return ++p_, true;
        while (true) {
            skipWs();
            if (p_ >= t_.size() || t_[p_] != '"') return fail("member name expected");
            v.keys.emplace_back();
            if (!string(v.keys.back())) return false;
            skipWs();
            if (p_ >= t_.size() || t_[p_] != ':') return fail("':' expected");
            ++p_;
            skipWs();
            v.items.emplace_back();
            if (!value(v.items.back(), depth + 1)) return false;
            skipWs();
            if (p_ < t_.size() && t_[p_] == ',') {
                ++p_;
                continue;
            }
            if (p_ < t_.size() && t_[p_] == '}') return ++p_, true;
            return fail("',' or '}' expected");
        }
    }

    std::string_view t_;
    std::size_t p_ = 0;
    std::string error_;
};

void writeString(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out += kHex[u >> 4];
                    out += kHex[u & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// ---- Import ------------------------------------------------------------------

std::string rowName(std::string_view tag, const std::string& key) { return std::string(tag) + " \"" + key + "\""; }

// Every import error leaves through this one exception.
[[noreturn]] void refuse(const std::string& why) { throw ConfigurationRefused(why); }

// Commits the edited rows of one section of `work`. `original` is the
// record as "raw" holds it; a row is edited when its text differs from what
// `original` shows.
void importSection(const SectionInfo& s, const JValue& page, const TDataRec& original, TDataRec& work) {
    using catalogue_detail::pageRows;
    const PageKind kind = *pageKindOf(s.field);
    // Two catalogues. `shown` builds the rows from the untouched original, which are what each
    // member is compared with. `cat` is built on `work`, the record the commits change.
    Catalogue shown;
    const auto rows = shown.buildPage(s.field, original);
    // Building the page sets the labels the commit matches, as selecting the
    // node does in the editor.
    Catalogue cat;
    cat.buildPage(s.field, work);

    // The state is set up as if the tree had selected this section, so the commit writes into
    // `work`.
    TVlist vlist;
    vlist.IdxField = s.field;
    vlist.section = {&work, s.field};
    vlist.Obj = TVlistObj::Tree;

    // `used` pairs duplicate labels in order: the first member "Name" matches the first unused row
    // labelled "Name", the second member the next one.
    std::vector<bool> used(rows.size(), false);
    for (std::size_t m = 0; m < page.keys.size(); ++m) {
        const std::string& key = page.keys[m];
        const JValue& v = page.items[m];
        // The n-th member named `key` is the n-th row labelled `key`.
        std::size_t i = 0;
        while (i < rows.size() && (used[i] || rows[i].key != key)) ++i;
        if (i == rows.size()) refuse("section " + std::string(s.tag) + " has no row \"" + key + "\"");
        used[i] = true;
        // A non-text value is refused even when the row would have been left unchanged.
        if (v.kind != JValue::Kind::String) refuse(rowName(s.tag, key) + ": the value is not a text");
        // An unchanged row is skipped, so its bytes stay exactly as "raw" held them.
        if (v.text == rows[i].value) continue;

        // The row descriptor is looked up at the same index as the grid row.
        const catalogue_detail::RowDesc& d = pageRows(kind)[i];
        // The commit finds its row by the trimmed label, first match: a row
        // it would not find is one the editor cannot store either.
        if (cat.findRow(kind, trimSpacesAndControls(key)) != &d)
            refuse(rowName(s.tag, key) + ": the row cannot be told apart from another by its label");
        const StrictValue checked = checkStrictValue(cat, s.field, key, v.text);
        if (!checked.text) refuse(rowName(s.tag, key) + ": " + checked.error);
        // The row is passed as column 1 and row i + 1, one past its index in the page; the value
        // is the text as checkStrictValue returned it.
        const CommitResult res =
            commitCell(vlist, cat, 1, static_cast<std::int32_t>(i) + 1, key, *checked.text, nullptr);
        if (res.refused) refuse(rowName(s.tag, key) + ": " + res.error);
    }
}

// Returns the first member with that name, or null when there is none.
const JValue* member(const JValue& obj, std::string_view name) {
    for (std::size_t i = 0; i < obj.keys.size(); ++i)
        if (obj.keys[i] == name) return &obj.items[i];
    return nullptr;
}

// The checks run in a fixed order: top-level member names and duplicates, then format and version,
// then "raw", then the section names. Only after all of them does any commit happen.
void importInto(const JValue& doc, TDataRec& work) {
    if (doc.kind != JValue::Kind::Object) refuse("not a DALV-54 configuration: the text is not a JSON object");
    for (std::size_t i = 0; i < doc.keys.size(); ++i) {
        const std::string& k = doc.keys[i];
        if (k != "format" && k != "version" && k != "sections" && k != "raw") refuse("unknown member \"" + k + "\"");
        for (std::size_t j = 0; j < i; ++j)
            if (doc.keys[j] == k) refuse("member \"" + k + "\" appears twice");
    }
    const JValue* format = member(doc, "format");
    if (!format || format->kind != JValue::Kind::String || format->text != kJsonFormat)
        refuse("not a DALV-54 configuration: \"format\" is not \"" + std::string(kJsonFormat) + "\"");
    const JValue* version = member(doc, "version");
    // Compared as text, so "version": 1 is accepted but 1.0 or 1e0 is refused.
    if (!version || version->kind != JValue::Kind::Number || version->text != std::to_string(kJsonVersion))
        refuse("\"version\" must be " + std::to_string(kJsonVersion));

    const JValue* raw = member(doc, "raw");
    if (!raw || raw->kind != JValue::Kind::String) refuse("\"raw\" is not a base64 text");
    const auto image = base64Decode(raw->text);
    if (!image) refuse("\"raw\" is not a base64 text");
    // "raw" must decode to exactly sizeof(TDataRec) bytes before it is copied into a record.
    if (image->size() != sizeof(TDataRec))
        refuse("\"raw\" holds " + std::to_string(image->size()) + " bytes; a configuration has " +
               std::to_string(sizeof(TDataRec)));
    TDataRec original;
    std::memcpy(&original, image->data(), sizeof(TDataRec));
    // The layout check of the file reader.
    requireCurrentLayout(original);
    // `original` stays unchanged, so each row is compared with the file's own text and not with a
    // record that earlier commits have already changed.
    std::memcpy(&work, &original, sizeof(TDataRec));

    const JValue* sections = member(doc, "sections");
    // Without "sections" the result is the "raw" record unchanged.
    if (!sections) return;
    if (sections->kind != JValue::Kind::Object) refuse("\"sections\" is not an object");
    // All section tags are checked before the first commit, so an unknown or repeated tag refuses
    // the import before any row is applied.
    for (std::size_t i = 0; i < sections->keys.size(); ++i) {
        const std::string& tag = sections->keys[i];
        if (!fieldFromTag(tag)) refuse("unknown section \"" + tag + "\"");
        if (sections->items[i].kind != JValue::Kind::Object) refuse("section " + tag + " is not an object");
        for (std::size_t j = 0; j < i; ++j)
            if (sections->keys[j] == tag) refuse("section " + tag + " appears twice");
    }
    // Tree order: a user page's labels name inputs and outputs, an input
    // page's name cameras and receivers, all of which come later, so every
    // page is matched with the labels it was exported with.
    for (const auto& s : kSections)
        if (const JValue* page = member(*sections, s.tag)) importSection(s, *page, original, work);
}

}  // namespace

// Writes the JSON by hand: a fixed two-space indent, pages in kSections order and rows in page
// order. Both keys and values pass through writeString as they are. A page with no rows becomes
// "{" followed by a line break and "}".
std::string exportConfiguration(const TDataRec& rec) {
    std::string out = "{\n  \"format\": ";
    writeString(out, kJsonFormat);
    out += ",\n  \"version\": " + std::to_string(kJsonVersion) + ",\n  \"sections\": {";
    Catalogue cat;
    bool firstPage = true;
    for (const auto& s : kSections) {
        out += firstPage ? "\n    " : ",\n    ";
        firstPage = false;
        writeString(out, s.tag);
        out += ": {";
        bool firstRow = true;
        for (const GridRow& r : cat.buildPage(s.field, rec)) {
            out += firstRow ? "\n      " : ",\n      ";
            firstRow = false;
            writeString(out, r.key);
            out += ": ";
            writeString(out, r.value);
        }
        out += "\n    }";
    }
    out += "\n  },\n  \"raw\": ";
    // The complete record image, byte for byte, base64-encoded.
    writeString(out, base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(&rec), sizeof(TDataRec))));
    out += "\n}\n";
    return out;
}

// A parse error is refused with the reader's message. The record is allocated before the import;
// if refuse throws, the unique_ptr releases it during unwinding.
std::unique_ptr<TDataRec> importConfiguration(std::string_view json) {
    JValue doc;
    JsonReader reader(json);
    if (!reader.parse(doc)) refuse(reader.error());
    auto rec = std::make_unique<TDataRec>();
    importInto(doc, *rec);
    return rec;
}

}  // namespace dalv::configdb
