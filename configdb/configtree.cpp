#include "configdb/configtree.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "configdb/dbfile.h"
#include "configdb/defaults.h"
#include "configdb/sections.h"

TTreeNode* TTreeNode::addChild(std::string cap, TreePicture pic, SectionRef sec) {
    auto n = std::make_unique<TTreeNode>();
    n->caption = std::move(cap);
    n->picture = pic;
    n->section = sec;
    n->parent = this;
    children.push_back(std::move(n));
    return children.back().get();
}

TTreeNode* TConfigTree::NewTreeListView(std::unique_ptr<TDataRec> rec, TVlist& VList) {
    TDataRec& r = *rec;
    StampFields(r);

    auto top = std::make_unique<TTreeNode>();
    top->caption = treeCaption(r, BOARD_);
    top->picture = SectionInfo(BOARD_)->picture;
    top->section = {&r, BOARD_};
    top->owned = std::move(rec);
    TTreeNode* t = top.get();
    roots_.push_back(std::move(top));
    VList.CurrentNode = t;

    // Each section hangs under the node of its parent; a group's node is
    // made, under the top, when its first section comes.
    std::map<TField, TTreeNode*> nodes = {{BOARD_, t}};
    for (const TSectionInfo& s : kSections) {
        if (s.field == BOARD_) continue;
        TTreeNode*& parent = nodes[s.parent];
        if (!parent) {
            const TGroupInfo g = *groupInfo(s.parent);
            parent = t->addChild(std::string(g.displayName), g.picture, {});
        }
        nodes[s.field] = parent->addChild(treeCaption(r, s.field), s.picture, {&r, s.field});
    }
    return t;
}

void TConfigTree::Remove(TTreeNode* top) {
    roots_.erase(std::remove_if(roots_.begin(), roots_.end(), [top](const auto& p) { return p.get() == top; }),
                 roots_.end());
}

int TConfigTree::IndexOfRoot(const TTreeNode* n) const {
    for (std::size_t i = 0; i < roots_.size(); ++i)
        if (roots_[i].get() == n) return static_cast<int>(i);
    return -1;
}

namespace {
// The deepest last descendant of `n` (n itself when it has no children).
TTreeNode* lastDescendant(TTreeNode* n) {
    while (!n->children.empty()) n = n->children.back().get();
    return n;
}

// Siblings of `n`: its parent's children, or the top-level nodes.
const std::vector<std::unique_ptr<TTreeNode>>& siblings(const TTreeNode* n,
                                                        const std::vector<std::unique_ptr<TTreeNode>>& roots) {
    return n->parent ? n->parent->children : roots;
}

std::size_t indexIn(const TTreeNode* n, const std::vector<std::unique_ptr<TTreeNode>>& v) {
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i].get() == n) return i;
    return v.size();
}
}  // namespace

TTreeNode* TConfigTree::Previous(TTreeNode* n) const {
    if (!n) return nullptr;
    const auto& sib = siblings(n, roots_);
    const std::size_t i = indexIn(n, sib);
    if (i == 0 || i == sib.size()) return n->parent;
    return lastDescendant(sib[i - 1].get());
}

TTreeNode* TConfigTree::Next(TTreeNode* n) const {
    if (!n) return nullptr;
    if (!n->children.empty()) return n->children.front().get();
    while (n) {
        const auto& sib = siblings(n, roots_);
        const std::size_t i = indexIn(n, sib);
        if (i + 1 < sib.size()) return sib[i + 1].get();
        n = n->parent;
    }
    return nullptr;
}

TField GetFieldFromNode(const TTreeNode* node) {
    if (!node || !node->section) return END_FIELD_;
    return node->section.field;
}

TTreeNode* GetNodeFromField(const TConfigTree& tree, TTreeNode* start, TField field) {
    TTreeNode* n = start;
    while (n && !(n->section && n->section.field == BOARD_)) n = tree.Previous(n);
    while (n && !(n->section && n->section.field == field)) n = tree.Next(n);
    return n;
}

std::string GetNameItemFromNode(const TConfigTree& tree, const TVlist& VList, TField field) {
    TTreeNode* n = GetNodeFromField(tree, VList.CurrentNode, field);
    if (!n) return "unknown !!";
    return sectionName(*n->section.config, n->section.field).text();
}

TTreeNode* TopNodeOf(TTreeNode* node) {
    while (node && node->parent) node = node->parent;
    return node;
}

TDataRec* ConfigOf(TTreeNode* node) {
    TTreeNode* top = TopNodeOf(node);
    return top ? top->section.config : nullptr;
}

std::unique_ptr<TDataRec> openConfiguration(const std::string& path) {
    auto rec = loadConfiguration(path);
    // The last character cell of the UID never holds a character.
    rec->Net.UID.Data[32] = 0;
    return rec;
}

std::unique_ptr<TDataRec> NewConfiguration() {
    auto rec = std::make_unique<TDataRec>();
    std::memset(rec.get(), 0, sizeof(TDataRec));
    Default_Value(rec.get());
    return rec;
}
