#include "cloud/cloudlogin.h"

#include "configdb/dbfile.h"

namespace {

// The board record of the configuration that holds `current`, checked by its
// tag.
TDataRec* boardOf(TTreeNode* current) {
    TTreeNode* top = TopNodeOf(current);
    if (!top || !top->data || GetFieldFromNode(top) != BOARD_) return nullptr;
    return static_cast<TDataRec*>(top->data);
}

template <typename Rec>
Rec* sectionOf(const TConfigTree& tree, TTreeNode* current, TField field) {
    if (!current) return nullptr;
    TTreeNode* n = GetNodeFromField(tree, current, field);
    if (!n || !n->data || GetFieldFromNode(n) != field) return nullptr;
    return static_cast<Rec*>(n->data);
}

FixedString<33>* networkItem(TDataRec& rec, t_ItemPDataRec item) {
    switch (item) {
        case ITEM_UID: return &rec.Net.UID;
        case ITEM_USER: return &rec.Net.USER;
        case ITEM_PASSWORD: return &rec.Net.PASSWORD;
    }
    return nullptr;
}

// Characters of UTF-8 text (continuation bytes are not counted).
std::size_t charCount(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::string Get_ItemString_PDataRec(const TConfigTree&, TTreeNode* current, t_ItemPDataRec item) {
    TDataRec* rec = boardOf(current);
    if (!rec) return {};
    const FixedString<33>* f = networkItem(*rec, item);
    return f ? f->text() : std::string();
}

void Set_ItemString_PDataRec(const TConfigTree&, TTreeNode* current, t_ItemPDataRec item, const std::string& value) {
    TDataRec* rec = boardOf(current);
    if (!rec) return;
    if (FixedString<33>* f = networkItem(*rec, item)) f->assignKeep(trimSpacesAndControls(value));
}

std::string Get_cloud_name(const TConfigTree& tree, TTreeNode* current) {
    const auto* sys = sectionOf<TSystemRec>(tree, current, SYSTEM_);
    return sys ? sys->Cloud.text() : std::string();
}

void Set_cloud_name(const TConfigTree& tree, TTreeNode* current, const std::string& value) {
    if (auto* sys = sectionOf<TSystemRec>(tree, current, SYSTEM_)) sys->Cloud.assignKeep(trimSpacesAndControls(value));
}

bool ValidateValueUserPassUid(const std::string& user, const std::string& password, const std::string& uid) {
    const std::size_t u = charCount(user), p = charCount(password);
    return u >= 1 && u <= 32 && p >= 1 && p <= 32 && charCount(uid) == 32;
}

TCloudLogin ReadCloudLogin(const TConfigTree& tree, TTreeNode* current) {
    return {Get_ItemString_PDataRec(tree, current, ITEM_USER), Get_ItemString_PDataRec(tree, current, ITEM_PASSWORD),
            Get_ItemString_PDataRec(tree, current, ITEM_UID), Get_cloud_name(tree, current)};
}

void WriteBackCloudLogin(const TConfigTree& tree, TTreeNode* current, const TCloudLogin& login, bool setDomainCloud) {
    Set_ItemString_PDataRec(tree, current, ITEM_USER, trimSpacesAndControls(login.User));
    Set_ItemString_PDataRec(tree, current, ITEM_PASSWORD, trimSpacesAndControls(login.Password));
    Set_ItemString_PDataRec(tree, current, ITEM_UID, trimSpacesAndControls(login.UID));
    if (setDomainCloud) Set_cloud_name(tree, current, trimSpacesAndControls(login.Cloud));
}

std::string CloudHostFromName(const std::string& cloud) {
    // Drop the last four characters, not bytes.
    std::size_t end = cloud.size();
    for (int dropped = 0; dropped < 4 && end > 0; ++dropped) {
        do --end;
        while (end > 0 && (static_cast<unsigned char>(cloud[end]) & 0xC0) == 0x80);
    }
    return trimSpacesAndControls(cloud.substr(0, end));
}

std::string CloudUserPsw(const TConfigTree& tree, TTreeNode* current) {
    const auto* net = sectionOf<TNetWorkRec>(tree, current, NETWORK_);
    return net ? net->USER.text() + ":" + net->PASSWORD.text() : std::string();
}
