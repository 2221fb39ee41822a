/*
 * Reads and writes the cloud login values kept in configuration records. UID, user and password
 * live in the record of the top node, and only when that record is tagged BOARD_. The cloud name
 * and the user:password pair come from the configuration that has a SYSTEM_ or NETWORK_ node whose
 * first section byte names that field. Every store trims its value first, and it stores nothing
 * when no matching record exists. Character counts treat text as UTF-8.
 */
#include "cloud/cloudlogin.h"

#include "configdb/dbfile.h"

namespace dalv::cloud {
using namespace dalv::configdb;

namespace {

// The configuration that holds `current`, when its record is tagged as a
// board.
TDataRec* boardOf(TreeNode* current) {
    TreeNode* top = topNodeOf(current);
    // Null when there is no top node, it has no section, or its record is not tagged BOARD_.
    if (!top || !top->section || top->section.config->Field != TField::BOARD_) return nullptr;
    return top->section.config;
}

// The configuration that holds `current`, when it has a node of section
// `field` whose record carries that tag.
TDataRec* configWithSection(const ConfigTree& tree, TreeNode* current, TField field) {
    if (!current) return nullptr;
    TreeNode* n = nodeOfField(tree, current, field);
    // The node must exist, and the first byte of its section data must name `field`.
    if (!n || !names(n->section.bytes().front(), field)) return nullptr;
    return n->section.config;
}

FixedString<33>* networkItem(TDataRec& rec, t_ItemPDataRec item) {
    switch (item) {
        case t_ItemPDataRec::ITEM_UID: return &rec.Net.UID;
        case t_ItemPDataRec::ITEM_USER: return &rec.Net.USER;
        case t_ItemPDataRec::ITEM_PASSWORD: return &rec.Net.PASSWORD;
    }
    // Reached only for an item outside the three cases. Callers then read an empty string or store
    // nothing.
    return nullptr;
}

}  // namespace

std::string readLoginItem(const ConfigTree&, TreeNode* current, t_ItemPDataRec item) {
    TDataRec* rec = boardOf(current);
    if (!rec) return {};
    const FixedString<33>* f = networkItem(*rec, item);
    return f ? f->text() : std::string();
}

void storeLoginItem(const ConfigTree&, TreeNode* current, t_ItemPDataRec item, const std::string& value) {
    TDataRec* rec = boardOf(current);
    if (!rec) return;
    // Nothing is stored when current is outside a board configuration.
    if (FixedString<33>* f = networkItem(*rec, item)) f->assignKeep(trimSpacesAndControls(value));
}

std::string readCloudName(const ConfigTree& tree, TreeNode* current) {
    const TDataRec* cfg = configWithSection(tree, current, TField::SYSTEM_);
    return cfg ? cfg->Sys.Cloud.text() : std::string();
}

void storeCloudName(const ConfigTree& tree, TreeNode* current, const std::string& value) {
    if (TDataRec* cfg = configWithSection(tree, current, TField::SYSTEM_))
        cfg->Sys.Cloud.assignKeep(trimSpacesAndControls(value));
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte "é" counts as
// one.
std::size_t loginCharCount(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool validateLogin(const std::string& user, const std::string& password, const std::string& uid) {
    const std::size_t u = loginCharCount(user), p = loginCharCount(password);
    // User and password need 1 to kLoginMaxChars characters each, and the UID exactly 32.
    return u >= 1 && u <= kLoginMaxChars && p >= 1 && p <= kLoginMaxChars && loginCharCount(uid) == 32;
}

CloudLogin readCloudLogin(const ConfigTree& tree, TreeNode* current) {
    return {readLoginItem(tree, current, t_ItemPDataRec::ITEM_USER),
            readLoginItem(tree, current, t_ItemPDataRec::ITEM_PASSWORD),
            readLoginItem(tree, current, t_ItemPDataRec::ITEM_UID), readCloudName(tree, current)};
}

void writeBackCloudLogin(const ConfigTree& tree, TreeNode* current, const CloudLogin& login, bool setDomainCloud) {
    storeLoginItem(tree, current, t_ItemPDataRec::ITEM_USER, trimSpacesAndControls(login.User));
    storeLoginItem(tree, current, t_ItemPDataRec::ITEM_PASSWORD, trimSpacesAndControls(login.Password));
    storeLoginItem(tree, current, t_ItemPDataRec::ITEM_UID, trimSpacesAndControls(login.UID));
    // The login items go to the board record, while the cloud name goes to the SYSTEM_
    // configuration, and only when setDomainCloud is set.
    if (setDomainCloud) storeCloudName(tree, current, trimSpacesAndControls(login.Cloud));
}

std::string cloudHostFromName(const std::string& cloud) {
    // Drop the last four characters, not bytes.
    std::size_t end = cloud.size();
    // Each pass steps back one byte, then past any continuation bytes, so a multi-byte character
    // counts once. "relay.net" becomes "relay", and a name of four characters or fewer becomes
    // empty.
    for (int dropped = 0; dropped < 4 && end > 0; ++dropped) {
        do --end;
        while (end > 0 && (static_cast<unsigned char>(cloud[end]) & 0xC0) == 0x80);
    }
    return trimSpacesAndControls(cloud.substr(0, end));
}

std::string cloudUserPsw(const ConfigTree& tree, TreeNode* current) {
    const TDataRec* cfg = configWithSection(tree, current, TField::NETWORK_);
    // Gives "user:password", or empty when no NETWORK_ configuration holds current.
    return cfg ? cfg->Net.USER.text() + ":" + cfg->Net.PASSWORD.text() : std::string();
}

}  // namespace dalv::cloud
