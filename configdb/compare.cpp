#include "configdb/compare.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "configdb/catalogue.h"
#include "configdb/sections.h"

namespace {

// The differing rows of one section. The labels are catalogue state
// rewritten from each side's names, so each side builds its page with its
// own catalogue.
void compareRows(const TSectionInfo& s, const TDataRec& a, const TDataRec& b, TCatalogue& catA, TCatalogue& catB,
                 std::vector<TRowDiff>& out) {
    const auto rowsA = catA.buildPage(s.field, a);
    const auto rowsB = catB.buildPage(s.field, b);
    for (std::size_t i = 0; i < rowsA.size() && i < rowsB.size(); ++i)
        if (rowsA[i].value != rowsB[i].value)
            out.push_back(
                {s.field, std::string(s.tag), rowsA[i].key, rowsA[i].value, rowsB[i].value, static_cast<int>(i)});
}

std::string hexByte(std::uint8_t b) {
    char text[5];
    std::snprintf(text, sizeof text, "0x%02X", unsigned{b});
    return text;
}

}  // namespace

std::vector<TRowDiff> CompareConfigurations(const TDataRec& a, const TDataRec& b) {
    TCatalogue catA, catB;
    std::vector<TRowDiff> out;
    for (const auto& s : kSections) compareRows(s, a, b, catA, catB, out);
    return out;
}

std::vector<TRowDiff> CompareSections(const TDataRec& a, const TDataRec& b, std::span<const TField> sections) {
    TCatalogue catA, catB;
    std::vector<TRowDiff> out;
    // In tree order, whatever order `sections` lists them in.
    for (const auto& s : kSections) {
        if (std::find(sections.begin(), sections.end(), s.field) == sections.end()) continue;
        const std::uint8_t* bytesA = SectionPtr(a, s.field);
        const std::uint8_t* bytesB = SectionPtr(b, s.field);
        if (std::memcmp(bytesA, bytesB, s.size) == 0) continue;
        const std::size_t before = out.size();
        compareRows(s, a, b, catA, catB, out);
        if (out.size() != before) continue;
        for (std::size_t i = 0; i < s.size; ++i)
            if (bytesA[i] != bytesB[i])
                out.push_back({s.field, std::string(s.tag), "byte " + std::to_string(i), hexByte(bytesA[i]),
                               hexByte(bytesB[i]), -1});
    }
    return out;
}
