// dalv54ctl: prepares and checks DALV-54 configurations without the window,
// running the same engine as the desktop editor.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "configdb/catalogue.h"
#include "configdb/commit.h"
#include "configdb/configtree.h"
#include "configdb/console.h"
#include "configdb/dbfile.h"
#include "configdb/sections.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char* const kUsageText =
    "Usage: dalv54ctl COMMAND [ARGUMENTS]\n"
    "\n"
    "Prepares and checks DALV-54 configurations (.mc files) without the window.\n"
    "\n"
    "Commands:\n"
    "  new FILE [--force]             create FILE with the factory configuration\n"
    "                                 (--force replaces an existing FILE)\n"
    "  show FILE [SECTION]            print the rows of SECTION, or of every section\n"
    "  set FILE SECTION KEY VALUE     store VALUE in row KEY of SECTION and save FILE\n"
    "\n"
    "SECTION is a section's tag: BOARD_, CONFIGURATION_, SYSTEM_, NETWORK_,\n"
    "USER1_..USER4_, INPUT1_..INPUT4_, INPUT_ARM_, OUTPUT1_..OUTPUT4_,\n"
    "IPCAMERA1_..IPCAMERA8_, ADEMCO1_, ADEMCO2_, ADEMCO_EVENTS_.\n"
    "KEY is the row's label as 'show' prints it.\n"
    "\n"
    "Options:\n"
    "  -h, --help                     show this help\n"
    "  --version                      show the version\n"
    "\n"
    "Exit status: 0 success, 1 the operation failed, 2 usage error.\n";

int usageError(const std::string& msg) {
    std::cerr << "dalv54ctl: " << msg << "\n\n" << kUsageText;
    return kUsage;
}

int failed(const std::string& msg) {
    std::cerr << "dalv54ctl: " << msg << '\n';
    return kFailed;
}

std::string absolutePath(const std::string& file) {
    return std::filesystem::absolute(TrimBlanks(file)).lexically_normal().string();
}

// Opens FILE as the Open command does and attaches it to `tree`.
TTreeNode* openAttached(TConfigTree& tree, TVlist& vlist, const std::string& file) {
    auto rec = OpenConfiguration(file);
    if (!rec) return nullptr;
    return tree.NewTreeListView(std::move(rec), vlist);
}

void printPage(TCatalogue& cat, const TDataRec& cfg, TField field) {
    std::cout << '[' << FieldTag(field) << "] " << SectionCaption(cfg, field) << '\n';
    for (const TRow& r : cat.BuildPage(field, cfg)) std::cout << r.key << '\t' << r.value << '\n';
}

int cmdNew(const std::vector<std::string>& args) {
    bool force = false;
    std::vector<std::string> pos;
    for (const auto& a : args) {
        if (a == "--force")
            force = true;
        else if (a.size() > 1 && a[0] == '-')
            return usageError("unknown option '" + a + "'");
        else
            pos.push_back(a);
    }
    if (pos.size() != 1) return usageError("'new' takes one FILE");
    const std::string& file = pos[0];
    std::error_code ec;
    if (!force && std::filesystem::exists(TrimBlanks(file), ec))
        return failed("'" + file + "' already exists; use --force to replace it");

    TConfigTree tree;
    TVlist vlist;
    TTreeNode* top = tree.NewTreeListView(NewConfiguration(), vlist);
    auto* rec = static_cast<TDataRec*>(top->data);
    rec->NameFile.assignKeep(absolutePath(file));
    save_db(rec, file);
    return kOk;
}

int cmdShow(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return usageError("'show' takes FILE and an optional SECTION");
    std::optional<TField> only;
    if (args.size() == 2) {
        only = FieldFromTag(args[1]);
        if (!only) return usageError("unknown section '" + args[1] + "'");
    }
    TConfigTree tree;
    TVlist vlist;
    TTreeNode* top = openAttached(tree, vlist, args[0]);
    if (!top) return failed("Old DataBase");
    const auto& cfg = *static_cast<TDataRec*>(top->data);

    TCatalogue cat;
    if (only) {
        printPage(cat, cfg, *only);
        return kOk;
    }
    bool first = true;
    for (const auto& s : kSections) {
        if (!first) std::cout << '\n';
        first = false;
        printPage(cat, cfg, s.field);
    }
    return kOk;
}

int cmdSet(const std::vector<std::string>& args) {
    if (args.size() != 4) return usageError("'set' takes FILE SECTION KEY VALUE");
    const std::string& file = args[0];
    const auto field = FieldFromTag(args[1]);
    if (!field) return usageError("unknown section '" + args[1] + "'");

    TConfigTree tree;
    TVlist vlist;
    TTreeNode* top = openAttached(tree, vlist, file);
    if (!top) return failed("Old DataBase");
    auto* cfg = static_cast<TDataRec*>(top->data);

    // Select the section as the tree does, then build its page so that the
    // rewritten labels are this configuration's.
    TTreeNode* node = GetNodeFromField(tree, top, *field);
    vlist.CurrentNode = node;
    vlist.IdxField = *field;
    vlist.Rec = node->data;
    vlist.Obj = TVlistObj::Tree;
    TCatalogue cat;
    const auto rows = cat.BuildPage(*field, *cfg);

    if (!cat.FindRow(*PageKindOf(*field), TrimBlanks(args[2])))
        return failed("section " + args[1] + " has no row '" + args[2] + "'");

    int row = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].key == args[2]) row = static_cast<int>(i) + 1;
    const TCommitResult res = ListViewValidate(vlist, cat, 1, row, args[2], args[3], DiagnosticStream());
    if (res.refused) return failed(res.error);

    cfg->NameFile.assignKeep(absolutePath(file));
    save_db(cfg, file);
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usageError("no command given");
    const std::string cmd = args[0];
    args.erase(args.begin());
    if (cmd == "-h" || cmd == "--help" || cmd == "help") {
        std::cout << kUsageText;
        return kOk;
    }
    if (cmd == "--version") {
        std::cout << "dalv54ctl " << DALV_VERSION << '\n';
        return kOk;
    }
    try {
        if (cmd == "new") return cmdNew(args);
        if (cmd == "show") return cmdShow(args);
        if (cmd == "set") return cmdSet(args);
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    return usageError("unknown command '" + cmd + "'");
}
