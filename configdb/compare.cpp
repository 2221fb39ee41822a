/*
 * Lists the rows whose shown values differ between two configurations. Each section's page is
 * built once per side and rows are paired by index. compareSections first skips sections whose raw
 * bytes match. When the pages show no difference, it lists the differing bytes instead. Each side
 * keeps its own Catalogue for the whole run, because building a page rewrites labels from that
 * side's names.
 */
#include "configdb/compare.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "configdb/catalogue.h"
#include "configdb/sections.h"

namespace dalv::configdb {

namespace {

// The differing rows of one section. The labels are catalogue state
// rewritten from each side's names, so each side builds its page with its
// own catalogue.
void compareRows(const SectionInfo& s, const TDataRec& a, const TDataRec& b, Catalogue& catA, Catalogue& catB,
                 std::vector<RowDiff>& out) {
    const auto rowsA = catA.buildPage(s.field, a);
    const auto rowsB = catB.buildPage(s.field, b);
    // Rows past the end of the shorter page are not compared.
    for (std::size_t i = 0; i < rowsA.size() && i < rowsB.size(); ++i)
        if (rowsA[i].value != rowsB[i].value)
            out.push_back(
                {s.field, std::string(s.tag), rowsA[i].key, rowsA[i].value, rowsB[i].value, static_cast<int>(i)});
}

std::string hexByte(std::uint8_t b) {
    // "0xHH" plus the terminating NUL fills exactly 5 chars.
    char text[5];
    std::snprintf(text, sizeof text, "0x%02X", unsigned{b});
    return text;
}

}  // namespace

std::vector<RowDiff> compareConfigurations(const TDataRec& a, const TDataRec& b) {
    Catalogue catA, catB;
    std::vector<RowDiff> out;
    for (const auto& s : kSections) compareRows(s, a, b, catA, catB, out);
    return out;
}

std::vector<RowDiff> compareSections(const TDataRec& a, const TDataRec& b, std::span<const TField> sections) {
    Catalogue catA, catB;
    std::vector<RowDiff> out;
    // In tree order, whatever order `sections` lists them in.
    for (const auto& s : kSections) {
        if (std::find(sections.begin(), sections.end(), s.field) == sections.end()) continue;
        const std::uint8_t* bytesA = sectionPtr(a, s.field);
        const std::uint8_t* bytesB = sectionPtr(b, s.field);
        // Equal bytes skip building the pages altogether.
        if (std::memcmp(bytesA, bytesB, s.size) == 0) continue;
        const std::size_t before = out.size();
        compareRows(s, a, b, catA, catB, out);
        // If rows were listed, the byte fallback is skipped.
        if (out.size() != before) continue;
        for (std::size_t i = 0; i < s.size; ++i)
            if (bytesA[i] != bytesB[i])
                out.push_back({s.field, std::string(s.tag), "byte " + std::to_string(i), hexByte(bytesA[i]),
                               hexByte(bytesB[i]), -1});
    }
    return out;
}

}  // namespace dalv::configdb
