// Feeds arbitrary files to the loader and builds every page of whatever it
// accepts. A 15940-byte input that carries the layout version is a record
// with arbitrary values, so the row builders see every byte pattern.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "configdb/catalogue.h"
#include "configdb/configtree.h"
#include "configdb/dbfile.h"
#include "configdb/sections.h"

using namespace dalv::configdb;

namespace {
const std::string& scratchFile() {
    static const std::string path = [] {
        char name[] = "/tmp/dalv54-load-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) std::abort();
        ::close(fd);
        return std::string(name);
    }();
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratchFile();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    std::unique_ptr<TDataRec> rec;
    try {
        rec = openConfiguration(path);
    } catch (const ConfigurationRefused&) {
        return 0;
    }
    ConfigTree tree;
    TVlist vlist;
    TreeNode* top = tree.addConfiguration(std::move(rec), vlist);
    const auto& cfg = *top->section.config;
    Catalogue cat;
    for (const auto& s : kSections) {
        for (const GridRow& r : cat.buildPage(s.field, cfg)) (void)cat.pickList(s.field, r.key);
        (void)treeCaption(cfg, s.field);
    }
    return 0;
}
