/*
 * Maps section values to their selector names, display names and captions, and stamps each
 * section's Field byte in a configuration. Selector names come from a private 41-entry table that
 * also covers the tree groups and the command codes. The reverse lookup, display names and
 * captions use kSections and kGroups from the header instead. So a tag like "USERS_" has a name
 * but does not map back to a value.
 */
#include "configdb/sections.h"

#include <array>

namespace dalv::configdb {

namespace {

struct TagName {
    TField field;
    std::string_view name;
};

// Read only by fieldTag through a linear scan; a value missing here gets an empty tag rather than
// an error.
constexpr std::array<TagName, 41> kTagNames = {{
    {TField::BOARD_, "BOARD_"},
    {TField::CONFIGURATION_, "CONFIGURATION_"},
    {TField::SYSTEM_, "SYSTEM_"},
    {TField::NETWORK_, "NETWORK_"},
    {TField::USERS_, "USERS_"},
    {TField::USER1_, "USER1_"},
    {TField::USER2_, "USER2_"},
    {TField::USER3_, "USER3_"},
    {TField::USER4_, "USER4_"},
    {TField::INPUTS_, "INPUTS_"},
    {TField::INPUT1_, "INPUT1_"},
    {TField::INPUT2_, "INPUT2_"},
    {TField::INPUT3_, "INPUT3_"},
    {TField::INPUT4_, "INPUT4_"},
    {TField::INPUT_ARM_, "INPUT_ARM_"},
    {TField::OUTPUTS_, "OUTPUTS_"},
    {TField::OUTPUT1_, "OUTPUT1_"},
    {TField::OUTPUT2_, "OUTPUT2_"},
    {TField::OUTPUT3_, "OUTPUT3_"},
    {TField::OUTPUT4_, "OUTPUT4_"},
    {TField::IPCAMERAS_, "IPCAMERAS_"},
    {TField::IPCAMERA1_, "IPCAMERA1_"},
    {TField::IPCAMERA2_, "IPCAMERA2_"},
    {TField::IPCAMERA3_, "IPCAMERA3_"},
    {TField::IPCAMERA4_, "IPCAMERA4_"},
    {TField::IPCAMERA5_, "IPCAMERA5_"},
    {TField::IPCAMERA6_, "IPCAMERA6_"},
    {TField::IPCAMERA7_, "IPCAMERA7_"},
    {TField::IPCAMERA8_, "IPCAMERA8_"},
    {TField::ADEMCOS_, "ADEMCOS_"},
    {TField::ADEMCO1_, "ADEMCO1_"},
    {TField::ADEMCO2_, "ADEMCO2_"},
    {TField::ADEMCO_EVENTS_, "ADEMCO_EVENTS_"},
    {TField::EVENTS_, "EVENTS_"},
    {TField::DIRECT_COMMAND_, "DIRECT_COMMAND_"},
    {TField::RESPONSE_, "RESPONSE_"},
    {TField::REQUEST_, "REQUEST_"},
    {TField::GETREQUEST_, "GETREQUEST_"},
    {TField::END_FIELD_, "END_FIELD_"},
    {TField::RESYNC_, "RESYNC_"},
    {TField::RESTART_, "RESTART_"},
}};

}  // namespace

std::string_view fieldTag(TField field) {
    for (const auto& t : kTagNames)
        if (t.field == field) return t.name;
    return {};
}

// Searches kSections, not kTagNames, so group and command tags such as "USERS_" or "RESTART_" give
// nullopt.
std::optional<TField> fieldFromTag(std::string_view tag) {
    for (const auto& s : kSections)
        if (s.tag == tag) return s.field;
    return std::nullopt;
}

std::string_view displayName(TField field) {
    // No value is both a section and a group, so at most one of these lookups succeeds.
    if (const auto s = sectionInfo(field)) return s->displayName;
    if (const auto g = groupInfo(field)) return g->displayName;
    return {};
}

namespace {
std::string caption(const TDataRec& rec, const SectionInfo& s, CaptionRule rule) {
    // RecordName reads the Name stored behind the section's tag byte, so the caption follows edits
    // and received data; DisplayName is fixed text.
    return rule == CaptionRule::DisplayName ? std::string(s.displayName) : sectionName(rec, s.field).text();
}
}  // namespace

std::string treeCaption(const TDataRec& rec, TField field) {
    const auto s = sectionInfo(field);
    return s ? caption(rec, *s, s->caption) : std::string();
}

std::string frameCaption(const TDataRec& rec, TField field) {
    const auto s = sectionInfo(field);
    // CONFIGURATION_ shows its record name in the tree but "CONFIGURATION" here.
    return s ? caption(rec, *s, s->frameCaption) : std::string();
}

void stampFields(TDataRec& rec) {
    // Writes one byte, the section's own value, at the start of each section's record, in
    // kSections order.
    for (const auto& s : kSections) *sectionPtr(rec, s.field) = underlying(s.field);
}

}  // namespace dalv::configdb
