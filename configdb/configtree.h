// The open configurations and their nodes, as a plain model the engine can
// walk. Each top-level node owns its configuration record; it and the
// section nodes refer to their section of it; group nodes refer to nothing.
// Widgets mirror this model.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "configdb/editorstate.h"
#include "configdb/record.h"
#include "configdb/sections.h"

namespace dalv::configdb {

struct TreeNode {
    std::string caption;
    TreePicture picture = TreePicture::Board;
    SectionRef section;  // the top: BOARD_; a group: empty
    TreeNode* parent = nullptr;
    std::vector<std::unique_ptr<TreeNode>> children;

    // Only on a top-level node: the configuration it owns.
    std::unique_ptr<TDataRec> owned;
    // Only on a top-level node: the record changed since it was opened or
    // last saved.
    bool modified = false;

    TreeNode* addChild(std::string caption, TreePicture picture, SectionRef section);
};

class ConfigTree {
public:
    // Appends a configuration as a new top-level node with all its section
    // and group nodes as kSections places them, stamping every section's
    // Field byte; VList.CurrentNode becomes the new top node.
    TreeNode* addConfiguration(std::unique_ptr<TDataRec> rec, TVlist& VList);

    // Removes a configuration's top node with all its descendants and
    // releases its record.
    void remove(TreeNode* top);

    const std::vector<std::unique_ptr<TreeNode>>& roots() const { return roots_; }
    bool empty() const { return roots_.empty(); }

    // The node before / after `n` in depth-first display order, or null.
    TreeNode* previous(TreeNode* n) const;
    TreeNode* next(TreeNode* n) const;

    // The first node of the whole tree, or null.
    TreeNode* first() const { return roots_.empty() ? nullptr : roots_.front().get(); }

    // Index of a top-level node, -1 when `n` is not one.
    int indexOfRoot(const TreeNode* n) const;

private:
    std::vector<std::unique_ptr<TreeNode>> roots_;
};

// The section of a node, END_FIELD_ for a group or no node.
TField fieldOfNode(const TreeNode* node);

// The node of section `field` inside the configuration that holds `start`:
// back to its top node, then forwards to the first node tagged `field`.
TreeNode* nodeOfField(const ConfigTree& tree, TreeNode* start, TField field);

// The name behind the tag byte of section `field` of the configuration that
// holds VList.CurrentNode, or "unknown !!" when there is no such node.
std::string nameItemOfNode(const ConfigTree& tree, const TVlist& VList, TField field);

// The top node of the configuration that holds `node`, or null.
TreeNode* topNodeOf(TreeNode* node);

// The configuration that holds `node`, or null.
TDataRec* configOf(TreeNode* node);

// Opens `path` as the Open command does: loads it (loadConfiguration, which
// throws an I/O failure or a refused file) and clears the last character
// cell of Net.UID.
std::unique_ptr<TDataRec> openConfiguration(const std::string& path);

// A new configuration with the factory values and the next running name.
std::unique_ptr<TDataRec> newConfiguration();

}  // namespace dalv::configdb
