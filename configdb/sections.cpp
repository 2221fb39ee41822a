#include "configdb/sections.h"

#include <array>

namespace dalv::configdb {

namespace {

struct TagName {
    TField field;
    std::string_view name;
};

constexpr std::array<TagName, 41> kTagNames = {{
    {BOARD_, "BOARD_"},
    {CONFIGURATION_, "CONFIGURATION_"},
    {SYSTEM_, "SYSTEM_"},
    {NETWORK_, "NETWORK_"},
    {USERS_, "USERS_"},
    {USER1_, "USER1_"},
    {USER2_, "USER2_"},
    {USER3_, "USER3_"},
    {USER4_, "USER4_"},
    {INPUTS_, "INPUTS_"},
    {INPUT1_, "INPUT1_"},
    {INPUT2_, "INPUT2_"},
    {INPUT3_, "INPUT3_"},
    {INPUT4_, "INPUT4_"},
    {INPUT_ARM_, "INPUT_ARM_"},
    {OUTPUTS_, "OUTPUTS_"},
    {OUTPUT1_, "OUTPUT1_"},
    {OUTPUT2_, "OUTPUT2_"},
    {OUTPUT3_, "OUTPUT3_"},
    {OUTPUT4_, "OUTPUT4_"},
    {IPCAMERAS_, "IPCAMERAS_"},
    {IPCAMERA1_, "IPCAMERA1_"},
    {IPCAMERA2_, "IPCAMERA2_"},
    {IPCAMERA3_, "IPCAMERA3_"},
    {IPCAMERA4_, "IPCAMERA4_"},
    {IPCAMERA5_, "IPCAMERA5_"},
    {IPCAMERA6_, "IPCAMERA6_"},
    {IPCAMERA7_, "IPCAMERA7_"},
    {IPCAMERA8_, "IPCAMERA8_"},
    {ADEMCOS_, "ADEMCOS_"},
    {ADEMCO1_, "ADEMCO1_"},
    {ADEMCO2_, "ADEMCO2_"},
    {ADEMCO_EVENTS_, "ADEMCO_EVENTS_"},
    {EVENTS_, "EVENTS_"},
    {DIRECT_COMMAND_, "DIRECT_COMMAND_"},
    {RESPONSE_, "RESPONSE_"},
    {REQUEST_, "REQUEST_"},
    {GETREQUEST_, "GETREQUEST_"},
    {END_FIELD_, "END_FIELD_"},
    {RESYNC_, "RESYNC_"},
    {RESTART_, "RESTART_"},
}};

}  // namespace

std::string_view fieldTag(TField field) {
    for (const auto& t : kTagNames)
        if (t.field == field) return t.name;
    return {};
}

std::optional<TField> fieldFromTag(std::string_view tag) {
    for (const auto& s : kSections)
        if (s.tag == tag) return s.field;
    return std::nullopt;
}

std::string_view displayName(TField field) {
    if (const auto s = sectionInfo(field)) return s->displayName;
    if (const auto g = groupInfo(field)) return g->displayName;
    return {};
}

namespace {
std::string caption(const TDataRec& rec, const SectionInfo& s, CaptionRule rule) {
    return rule == CaptionRule::DisplayName ? std::string(s.displayName) : sectionName(rec, s.field).text();
}
}  // namespace

std::string treeCaption(const TDataRec& rec, TField field) {
    const auto s = sectionInfo(field);
    return s ? caption(rec, *s, s->caption) : std::string();
}

std::string frameCaption(const TDataRec& rec, TField field) {
    const auto s = sectionInfo(field);
    return s ? caption(rec, *s, s->frameCaption) : std::string();
}

void stampFields(TDataRec& rec) {
    for (const auto& s : kSections) *sectionPtr(rec, s.field) = s.field;
}

}  // namespace dalv::configdb
