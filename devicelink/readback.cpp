/*
 * Records what a write sends and holds the copy it is read back into. writeBegins resets to the
 * configuration being written, and noteSent overlays each section as it goes out. begin places a
 * copy of the result in the private tree for the answers to land in, and differences compares that
 * copy with what was sent.
 */
#include "devicelink/readback.h"

#include <algorithm>
#include <cstring>

#include "configdb/sections.h"

namespace dalv::link {

using namespace dalv::configdb;

void ReadBack::writeBegins(const TDataRec& cfg) {
    *sent_ = cfg;
    sections_.clear();
    if (top_) tree_.remove(top_);
    top_ = nullptr;
    active_ = false;
}

void ReadBack::noteSent(TField f, std::span<const std::uint8_t> record) {
    const auto info = sectionInfo(f);
    if (!info) return;
    // Copies at most the section's size, so a shorter record leaves the rest of the section as
    // writeBegins set it.
    std::memcpy(sectionPtr(*sent_, f), record.data(), std::min(record.size(), info->size));
    if (std::find(sections_.begin(), sections_.end(), f) == sections_.end()) sections_.push_back(f);
}

void ReadBack::begin() {
    if (top_) tree_.remove(top_);
    TVlist unused;
    top_ = tree_.addConfiguration(std::make_unique<TDataRec>(*sent_), unused);
    active_ = true;
}

std::vector<RowDiff> ReadBack::differences() const {
    if (!received()) return {};
    return compareSections(*sent_, *received(), sections_);
}

}  // namespace dalv::link
