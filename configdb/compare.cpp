#include "configdb/compare.h"

#include "configdb/catalogue.h"
#include "configdb/sections.h"

namespace dalv::configdb {

std::vector<RowDiff> compareConfigurations(const TDataRec& a, const TDataRec& b) {
    // The labels are catalogue state rewritten from each side's names, so
    // each side builds its pages with its own catalogue.
    Catalogue catA, catB;
    std::vector<RowDiff> out;
    for (const auto& s : kSections) {
        const auto rowsA = catA.buildPage(s.field, a);
        const auto rowsB = catB.buildPage(s.field, b);
        for (std::size_t i = 0; i < rowsA.size() && i < rowsB.size(); ++i)
            if (rowsA[i].value != rowsB[i].value)
                out.push_back(
                    {s.field, std::string(s.tag), rowsA[i].key, rowsA[i].value, rowsB[i].value, static_cast<int>(i)});
    }
    return out;
}

}  // namespace dalv::configdb
