// Verifying a write: what the last Write or Write All sent, section by
// section, and the scratch copy those sections are read back into. The
// scratch copy is a configuration in a tree of its own, so the answers of
// the read-back land there and never in the editor's configurations; once
// read back, the two are compared byte for byte.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "configdb/compare.h"
#include "configdb/configtree.h"
#include "configdb/record.h"

class ReadBack {
public:
    // A write begins from the configuration `cfg`: nothing is noted as sent
    // yet, and the previous read-back is dropped.
    void writeBegins(const TDataRec& cfg);
    // Section `f` went to the board as `record` (its Field byte first).
    void noteSent(TField f, std::span<const std::uint8_t> record);

    // Reading back begins: the answers go into a fresh scratch copy of what
    // was sent, until end().
    void begin();
    void end() { active_ = false; }
    bool active() const { return active_; }

    // The scratch copy's tree and its top node (null before begin()).
    const TConfigTree& tree() const { return tree_; }
    TTreeNode* top() const { return top_; }

    // The sections sent, in the order they went.
    const std::vector<TField>& sections() const { return sections_; }
    // What was sent, and what was read back (null before begin()).
    const TDataRec& sent() const { return *sent_; }
    const TDataRec* received() const { return top_ ? top_->section.config : nullptr; }
    // How the sections read back differ from those sent (CompareSections);
    // empty when they are equal byte for byte.
    std::vector<TRowDiff> differences() const;

private:
    std::unique_ptr<TDataRec> sent_ = std::make_unique<TDataRec>();
    std::vector<TField> sections_;
    TConfigTree tree_;
    TTreeNode* top_ = nullptr;
    bool active_ = false;
};
