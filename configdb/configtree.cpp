/*
 * Keeps the open configurations as a tree whose top nodes own their records, and walks it in
 * display order. addConfiguration stamps a record and creates its top node. It then adds one node
 * per kSections entry, under its parent section's node or under a group node made on first use.
 * previous and next step depth-first. nodeOfField combines them to find a section within the
 * configuration around any node, and nameItemOfNode builds on it.
 */
#include "configdb/configtree.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "configdb/dbfile.h"
#include "configdb/defaults.h"
#include "configdb/sections.h"

namespace dalv::configdb {

TreeNode* TreeNode::addChild(std::string cap, TreePicture pic, SectionRef sec) {
    auto n = std::make_unique<TreeNode>();
    n->caption = std::move(cap);
    n->picture = pic;
    n->section = sec;
    n->parent = this;
    children.push_back(std::move(n));
    return children.back().get();
}

TreeNode* ConfigTree::addConfiguration(std::unique_ptr<TDataRec> rec, TVlist& VList) {
    TDataRec& r = *rec;
    stampFields(r);

    auto top = std::make_unique<TreeNode>();
    top->caption = treeCaption(r, TField::BOARD_);
    top->picture = sectionInfo(TField::BOARD_)->picture;
    top->section = {&r, TField::BOARD_};
    // Every node's section refers into this record, so the record lives exactly as long as the top
    // node.
    top->owned = std::move(rec);
    TreeNode* t = top.get();
    roots_.push_back(std::move(top));
    VList.CurrentNode = t;

    // Each section hangs under the node of its parent; a group's node is
    // made, under the top, when its first section comes.
    std::map<TField, TreeNode*> nodes = {{TField::BOARD_, t}};
    for (const SectionInfo& s : kSections) {
        if (s.field == TField::BOARD_) continue;
        // operator[] inserts a null entry for a parent not seen yet. That parent is then treated
        // as a group, and its groupInfo is dereferenced, so every such parent must have one.
        TreeNode*& parent = nodes[s.parent];
        if (!parent) {
            const GroupInfo g = *groupInfo(s.parent);
            parent = t->addChild(std::string(g.displayName), g.picture, {});
        }
        nodes[s.field] = parent->addChild(treeCaption(r, s.field), s.picture, {&r, s.field});
    }
    return t;
}

void ConfigTree::remove(TreeNode* top) {
    // Erasing the unique_ptr frees the node, all its descendants and the owned record.
    roots_.erase(std::remove_if(roots_.begin(), roots_.end(), [top](const auto& p) { return p.get() == top; }),
                 roots_.end());
}

int ConfigTree::indexOfRoot(const TreeNode* n) const {
    for (std::size_t i = 0; i < roots_.size(); ++i)
        if (roots_[i].get() == n) return static_cast<int>(i);
    return -1;
}

namespace {
// The deepest last descendant of `n` (n itself when it has no children).
TreeNode* lastDescendant(TreeNode* n) {
    while (!n->children.empty()) n = n->children.back().get();
    return n;
}

// Siblings of `n`: its parent's children, or the top-level nodes.
const std::vector<std::unique_ptr<TreeNode>>& siblings(const TreeNode* n,
                                                       const std::vector<std::unique_ptr<TreeNode>>& roots) {
    return n->parent ? n->parent->children : roots;
}

// Returns v.size() when `n` is not in `v`.
std::size_t indexIn(const TreeNode* n, const std::vector<std::unique_ptr<TreeNode>>& v) {
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i].get() == n) return i;
    return v.size();
}
}  // namespace

TreeNode* ConfigTree::previous(TreeNode* n) const {
    if (!n) return nullptr;
    const auto& sib = siblings(n, roots_);
    const std::size_t i = indexIn(n, sib);
    // The first sibling steps up to its parent, which is null for the first top node.
    if (i == 0 || i == sib.size()) return n->parent;
    // The previous node is the deepest last node under the preceding sibling, as a depth-first
    // display lists it.
    return lastDescendant(sib[i - 1].get());
}

TreeNode* ConfigTree::next(TreeNode* n) const {
    if (!n) return nullptr;
    if (!n->children.empty()) return n->children.front().get();
    while (n) {
        const auto& sib = siblings(n, roots_);
        const std::size_t i = indexIn(n, sib);
        // Without a next sibling, the walk climbs and tries the parent's next sibling.
        if (i + 1 < sib.size()) return sib[i + 1].get();
        n = n->parent;
    }
    return nullptr;
}

TField fieldOfNode(const TreeNode* node) {
    if (!node || !node->section) return TField::END_FIELD_;
    return node->section.field;
}

TreeNode* nodeOfField(const ConfigTree& tree, TreeNode* start, TField field) {
    TreeNode* n = start;
    while (n && !(n->section && n->section.field == TField::BOARD_)) n = tree.previous(n);
    while (n && !(n->section && n->section.field == field)) n = tree.next(n);
    return n;
}

std::string nameItemOfNode(const ConfigTree& tree, const TVlist& VList, TField field) {
    TreeNode* n = nodeOfField(tree, VList.CurrentNode, field);
    if (!n) return "unknown !!";
    return sectionName(*n->section.config, n->section.field).text();
}

TreeNode* topNodeOf(TreeNode* node) {
    while (node && node->parent) node = node->parent;
    return node;
}

TDataRec* configOf(TreeNode* node) {
    TreeNode* top = topNodeOf(node);
    return top ? top->section.config : nullptr;
}

std::unique_ptr<TDataRec> openConfiguration(const std::string& path) {
    auto rec = loadConfiguration(path);
    // The last character cell of the UID never holds a character.
    rec->Net.UID.Data[32] = 0;
    return rec;
}

std::unique_ptr<TDataRec> newConfiguration() {
    auto rec = std::make_unique<TDataRec>();
    // Zeroed first, so bytes that setFactoryValues does not set are 0.
    std::memset(rec.get(), 0, sizeof(TDataRec));
    setFactoryValues(rec.get());
    return rec;
}

}  // namespace dalv::configdb
