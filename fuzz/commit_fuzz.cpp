// Commits random values into random rows of random sections, the way the
// grid does, on a configuration whose bytes are partly random as well.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "configdb/catalogue.h"
#include "configdb/commit.h"
#include "configdb/configtree.h"
#include "configdb/sections.h"

using namespace dalv::configdb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static Catalogue cat;
    ConfigTree tree;
    TVlist vlist;
    TreeNode* top = tree.addConfiguration(newConfiguration(), vlist);
    auto& cfg = *top->section.config;

    const TField field = kSections[data[0] % kSections.size()].field;
    const std::uint8_t rowPick = data[1];
    // The next bytes, up to a zero byte, overwrite the start of the section:
    // unusual lengths and values.
    std::size_t pos = 3;
    const std::size_t overlay = std::min<std::size_t>(data[2], size - pos);
    std::uint8_t* sec = sectionPtr(cfg, field);
    std::memcpy(sec + 1, data + pos, std::min(overlay, sectionInfo(field)->size - 1));
    pos += overlay;
    stampFields(cfg);

    const auto rows = cat.buildPage(field, cfg);
    std::string key;
    std::string value(reinterpret_cast<const char*>(data + pos), size - pos);
    if (rowPick < 224 && !rows.empty()) {
        key = rows[rowPick % rows.size()].key;
    } else {
        const auto cut = value.find('\0');
        key = value.substr(0, cut);
        value = cut == std::string::npos ? std::string() : value.substr(cut + 1);
    }

    TreeNode* node = nodeOfField(tree, top, field);
    vlist.CurrentNode = node;
    vlist.IdxField = field;
    vlist.section = node->section;
    (void)commitCell(vlist, cat, 1, 1, key, value, nullptr);
    (void)cat.buildPage(field, cfg);
    return 0;
}
