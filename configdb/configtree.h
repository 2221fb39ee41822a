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

struct TTreeNode {
    std::string caption;
    TreePicture picture = TreePicture::Board;
    SectionRef section;  // the top: BOARD_; a group: empty
    TTreeNode* parent = nullptr;
    std::vector<std::unique_ptr<TTreeNode>> children;

    // Only on a top-level node: the configuration it owns.
    std::unique_ptr<TDataRec> owned;
    // Only on a top-level node: the record changed since it was opened or
    // last saved.
    bool modified = false;

    TTreeNode* addChild(std::string caption, TreePicture picture, SectionRef section);
};

class TConfigTree {
public:
    // Appends a configuration as a new top-level node with all its section
    // and group nodes as kSections places them, stamping every section's
    // Field byte; VList.CurrentNode becomes the new top node.
    TTreeNode* NewTreeListView(std::unique_ptr<TDataRec> rec, TVlist& VList);

    // Removes a configuration's top node with all its descendants and
    // releases its record.
    void Remove(TTreeNode* top);

    const std::vector<std::unique_ptr<TTreeNode>>& roots() const { return roots_; }
    bool empty() const { return roots_.empty(); }

    // The node before / after `n` in depth-first display order, or null.
    TTreeNode* Previous(TTreeNode* n) const;
    TTreeNode* Next(TTreeNode* n) const;

    // The first node of the whole tree, or null.
    TTreeNode* First() const { return roots_.empty() ? nullptr : roots_.front().get(); }

    // Index of a top-level node, -1 when `n` is not one.
    int IndexOfRoot(const TTreeNode* n) const;

private:
    std::vector<std::unique_ptr<TTreeNode>> roots_;
};

// The section of a node, END_FIELD_ for a group or no node.
TField GetFieldFromNode(const TTreeNode* node);

// The node of section `field` inside the configuration that holds `start`:
// back to its top node, then forwards to the first node tagged `field`.
TTreeNode* GetNodeFromField(const TConfigTree& tree, TTreeNode* start, TField field);

// The name behind the tag byte of section `field` of the configuration that
// holds VList.CurrentNode, or "unknown !!" when there is no such node.
std::string GetNameItemFromNode(const TConfigTree& tree, const TVlist& VList, TField field);

// The top node of the configuration that holds `node`, or null.
TTreeNode* TopNodeOf(TTreeNode* node);

// The configuration that holds `node`, or null.
TDataRec* ConfigOf(TTreeNode* node);

// Opens `path` as the Open command does: loads it (loadConfiguration, which
// throws an I/O failure or a refused file) and clears the last character
// cell of Net.UID.
std::unique_ptr<TDataRec> openConfiguration(const std::string& path);

// A new configuration with the factory values and the next running name.
std::unique_ptr<TDataRec> NewConfiguration();
