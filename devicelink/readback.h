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

namespace dalv::link {

class ReadBack {
public:
    // A write begins from the configuration `cfg`: nothing is noted as sent
    // yet, and the previous read-back is dropped.
    void writeBegins(const configdb::TDataRec& cfg);
    // Section `f` went to the board as `record` (its Field byte first).
    void noteSent(configdb::TField f, std::span<const std::uint8_t> record);

    // Reading back begins: the answers go into a fresh scratch copy of what
    // was sent, until end().
    void begin();
    void end() { active_ = false; }
    bool active() const { return active_; }

    // The scratch copy's tree and its top node (null before begin()).
    const configdb::ConfigTree& tree() const { return tree_; }
    configdb::TreeNode* top() const { return top_; }

    // The sections sent, in the order they went.
    const std::vector<configdb::TField>& sections() const { return sections_; }
    // What was sent, and what was read back (null before begin()).
    const configdb::TDataRec& sent() const { return *sent_; }
    const configdb::TDataRec* received() const { return top_ ? top_->section.config : nullptr; }
    // How the sections read back differ from those sent (compareSections);
    // empty when they are equal byte for byte.
    std::vector<configdb::RowDiff> differences() const;

private:
    std::unique_ptr<configdb::TDataRec> sent_ = std::make_unique<configdb::TDataRec>();
    std::vector<configdb::TField> sections_;
    configdb::ConfigTree tree_;
    configdb::TreeNode* top_ = nullptr;
    bool active_ = false;
};

}  // namespace dalv::link
