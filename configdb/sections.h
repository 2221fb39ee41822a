// Where each section lies in the record, how big it is, and how the tree
// shows it: where its node hangs, its caption, its picture and its display
// name. Tree, editor, transfers and file code all ask this one table.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "configdb/record.h"

namespace dalv::configdb {

// What a caption shows.
enum class CaptionRule : std::uint8_t {
    RecordName,   // the section's own Name (the fixed string behind its tag byte)
    DisplayName,  // the section's display name
};

// The picture of a tree node, as a kind of node; the window chooses the image.
enum class TreePicture : std::uint8_t {
    Board,
    System,
    Network,
    Users,
    User,
    Inputs,
    Input,
    Outputs,
    Output,
    Cameras,
    Camera,
    Receivers,
    Receiver,
    EventLines,
    Configuration,
};

struct SectionInfo {
    TField field;
    std::size_t offset;
    std::size_t size;
    std::string_view tag;          // the selector's name, e.g. "OUTPUT1_"
    std::string_view displayName;  // e.g. "OUTPUT #1"
    TField parent;                 // the node it hangs under: BOARD_, a section or a group (END_FIELD_: the top)
    TreePicture picture;
    CaptionRule caption = CaptionRule::RecordName;       // its tree node's caption
    CaptionRule frameCaption = CaptionRule::RecordName;  // the frame's caption when its node is selected
};

// A node of the tree that groups sections and has no record of its own.
struct GroupInfo {
    TField field;
    std::string_view displayName;  // also its caption
    TreePicture picture;
};

// The groups, each hanging under the board's node.
inline constexpr std::array<GroupInfo, 5> kGroups = {{
    {TField::USERS_, "USERS", TreePicture::Users},
    {TField::INPUTS_, "INPUTS", TreePicture::Inputs},
    {TField::OUTPUTS_, "OUTPUTS", TreePicture::Outputs},
    {TField::IPCAMERAS_, "IPCAMERA", TreePicture::Cameras},
    {TField::ADEMCOS_, "ADEMCO", TreePicture::Receivers},
}};

// The group of `field`, or nullopt when `field` is no group.
constexpr std::optional<GroupInfo> groupInfo(TField field) {
    for (const auto& g : kGroups)
        if (g.field == field) return g;
    return std::nullopt;
}

namespace detail {
// A section of a family of equal records (users, inputs, ...): record `i`
// from `base`, in group `parent`, captioned by its own name.
template <class Rec>
constexpr SectionInfo member(TField f, std::size_t base, std::size_t i, std::string_view tag,
                             std::string_view displayName, TField parent, TreePicture picture) {
    return {f, base + i * sizeof(Rec), sizeof(Rec), tag, displayName, parent, picture};
}
constexpr std::size_t kUsers = offsetof(TDataRec, Users);
constexpr std::size_t kInputs = offsetof(TDataRec, Inputs);
constexpr std::size_t kOutputs = offsetof(TDataRec, Outputs);
constexpr std::size_t kCams = offsetof(TDataRec, IPCam);
constexpr std::size_t kCid = offsetof(TDataRec, AdemcoParameter);
}  // namespace detail

// Every section that has a record, in tree order (which is also TField order).
inline constexpr std::array<SectionInfo, 28> kSections = {{
    {TField::BOARD_, 0, sizeof(TDataRec), "BOARD_", "BOARD", TField::END_FIELD_, TreePicture::Board,
     CaptionRule::RecordName, CaptionRule::DisplayName},
    {TField::CONFIGURATION_, offsetof(TDataRec, Config), sizeof(TConfigRec), "CONFIGURATION_", "CONFIGURATION",
     TField::BOARD_, TreePicture::Configuration, CaptionRule::RecordName, CaptionRule::DisplayName},
    {TField::SYSTEM_, offsetof(TDataRec, Sys), sizeof(TSystemRec), "SYSTEM_", "SYSTEM", TField::BOARD_,
     TreePicture::System},
    {TField::NETWORK_, offsetof(TDataRec, Net), sizeof(TNetWorkRec), "NETWORK_", "NETWORK", TField::SYSTEM_,
     TreePicture::Network, CaptionRule::DisplayName, CaptionRule::DisplayName},
    detail::member<TUsersRec>(TField::USER1_, detail::kUsers, 0, "USER1_", "USER #1", TField::USERS_,
                              TreePicture::User),
    detail::member<TUsersRec>(TField::USER2_, detail::kUsers, 1, "USER2_", "USER #2", TField::USERS_,
                              TreePicture::User),
    detail::member<TUsersRec>(TField::USER3_, detail::kUsers, 2, "USER3_", "USER #3", TField::USERS_,
                              TreePicture::User),
    detail::member<TUsersRec>(TField::USER4_, detail::kUsers, 3, "USER4_", "USER #4", TField::USERS_,
                              TreePicture::User),
    detail::member<TInputRec>(TField::INPUT1_, detail::kInputs, 0, "INPUT1_", "INPUTS #1", TField::INPUTS_,
                              TreePicture::Input),
    detail::member<TInputRec>(TField::INPUT2_, detail::kInputs, 1, "INPUT2_", "INPUTS #2", TField::INPUTS_,
                              TreePicture::Input),
    detail::member<TInputRec>(TField::INPUT3_, detail::kInputs, 2, "INPUT3_", "INPUTS #3", TField::INPUTS_,
                              TreePicture::Input),
    detail::member<TInputRec>(TField::INPUT4_, detail::kInputs, 3, "INPUT4_", "INPUTS #4", TField::INPUTS_,
                              TreePicture::Input),
    detail::member<TInputRec>(TField::INPUT_ARM_, detail::kInputs, 4, "INPUT_ARM_", "INPUTS #ARM", TField::INPUTS_,
                              TreePicture::Input),
    detail::member<TOutputRec>(TField::OUTPUT1_, detail::kOutputs, 0, "OUTPUT1_", "OUTPUT #1", TField::OUTPUTS_,
                               TreePicture::Output),
    detail::member<TOutputRec>(TField::OUTPUT2_, detail::kOutputs, 1, "OUTPUT2_", "OUTPUT #2", TField::OUTPUTS_,
                               TreePicture::Output),
    detail::member<TOutputRec>(TField::OUTPUT3_, detail::kOutputs, 2, "OUTPUT3_", "OUTPUT #3", TField::OUTPUTS_,
                               TreePicture::Output),
    detail::member<TOutputRec>(TField::OUTPUT4_, detail::kOutputs, 3, "OUTPUT4_", "OUTPUT #4", TField::OUTPUTS_,
                               TreePicture::Output),
    detail::member<TIPCameraRec>(TField::IPCAMERA1_, detail::kCams, 0, "IPCAMERA1_", "CAM #1", TField::IPCAMERAS_,
                                 TreePicture::Camera),
    detail::member<TIPCameraRec>(TField::IPCAMERA2_, detail::kCams, 1, "IPCAMERA2_", "CAM #2", TField::IPCAMERAS_,
                                 TreePicture::Camera),
    detail::member<TIPCameraRec>(TField::IPCAMERA3_, detail::kCams, 2, "IPCAMERA3_", "CAM #3", TField::IPCAMERAS_,
                                 TreePicture::Camera),
    detail::member<TIPCameraRec>(TField::IPCAMERA4_, detail::kCams, 3, "IPCAMERA4_", "CAM #4", TField::IPCAMERAS_,
                                 TreePicture::Camera),
    detail::member<TIPCameraRec>(TField::IPCAMERA5_, detail::kCams, 4, "IPCAMERA5_", "CAM #5", TField::IPCAMERAS_,
                                 TreePicture::Camera),
    detail::member<TIPCameraRec>(TField::IPCAMERA6_, detail::kCams, 5, "IPCAMERA6_", "CAM #6", TField::IPCAMERAS_,
                                 TreePicture::Camera),
    detail::member<TIPCameraRec>(TField::IPCAMERA7_, detail::kCams, 6, "IPCAMERA7_", "CAM #7", TField::IPCAMERAS_,
                                 TreePicture::Camera),
    detail::member<TIPCameraRec>(TField::IPCAMERA8_, detail::kCams, 7, "IPCAMERA8_", "CAM #8", TField::IPCAMERAS_,
                                 TreePicture::Camera),
    detail::member<TCidParametersRec>(TField::ADEMCO1_, detail::kCid, 0, "ADEMCO1_", "CID PARAMETERS #1",
                                      TField::ADEMCOS_, TreePicture::Receiver),
    detail::member<TCidParametersRec>(TField::ADEMCO2_, detail::kCid, 1, "ADEMCO2_", "CID PARAMETERS #2",
                                      TField::ADEMCOS_, TreePicture::Receiver),
    {TField::ADEMCO_EVENTS_, offsetof(TDataRec, AdemcoEvent), sizeof(TCidEventsRec), "ADEMCO_EVENTS_", "CID/SIA EVENTS",
     TField::ADEMCOS_, TreePicture::EventLines, CaptionRule::DisplayName, CaptionRule::DisplayName},
}};

// The section of `field`, or nullopt for the values without a record (tree
// groups, the event log entry and the command codes).
constexpr std::optional<SectionInfo> sectionInfo(TField field) {
    for (const auto& s : kSections)
        if (s.field == field) return s;
    return std::nullopt;
}

static_assert(sectionInfo(TField::INPUT_ARM_)->offset == 1163);
static_assert(sectionInfo(TField::IPCAMERA8_)->offset == 2995);
static_assert(sectionInfo(TField::ADEMCO2_)->offset == 3293);
static_assert(!sectionInfo(TField::USERS_) && !sectionInfo(TField::EVENTS_) && !sectionInfo(TField::END_FIELD_));

// The tree can be built in one walk of kSections: each section hangs under
// the top (BOARD_ has no parent), a section met before it, or a group.
constexpr bool parentsComeFirst() {
    for (std::size_t i = 0; i < kSections.size(); ++i) {
        const TField p = kSections[i].parent;
        bool found = (i == 0 && p == TField::END_FIELD_) || (i > 0 && groupInfo(p).has_value());
        for (std::size_t j = 0; j < i; ++j) found = found || kSections[j].field == p;
        if (!found) return false;
    }
    return true;
}
static_assert(parentsComeFirst());

// Address of a section's record inside a configuration; nullptr when `field`
// has no record.
inline std::uint8_t* sectionPtr(TDataRec& rec, TField field) {
    auto s = sectionInfo(field);
    return s ? reinterpret_cast<std::uint8_t*>(&rec) + s->offset : nullptr;
}
inline const std::uint8_t* sectionPtr(const TDataRec& rec, TField field) {
    auto s = sectionInfo(field);
    return s ? reinterpret_cast<const std::uint8_t*>(&rec) + s->offset : nullptr;
}

// One section of one configuration: the configuration and which of its
// sections. Empty (no configuration) for a tree group and for nothing shown.
struct SectionRef {
    TDataRec* config = nullptr;
    TField field = TField::END_FIELD_;

    explicit operator bool() const { return config != nullptr; }
    bool operator==(const SectionRef&) const = default;

    // The section's record inside its configuration; empty when there is
    // none.
    std::span<std::uint8_t> bytes() const {
        const auto s = sectionInfo(field);
        if (!config || !s) return {};
        return {sectionPtr(*config, field), s->size};
    }
};

// The name of a section that has one (every section but the network and the
// alarm event lines), right behind its tag byte.
inline const FixedString<33>& sectionName(const TDataRec& rec, TField field) {
    return *reinterpret_cast<const FixedString<33>*>(sectionPtr(rec, field) + 1);
}

// The selector's name ("OUTPUT1_", "USERS_", "RESTART_"); empty for a value
// that names no selector.
std::string_view fieldTag(TField field);

// The section whose selector is named `tag` ("OUTPUT1_"); nullopt when no
// section with a record has that name.
std::optional<TField> fieldFromTag(std::string_view tag);

// The display name of a section or a group ("OUTPUT #1", "USERS"); empty
// for the other values.
std::string_view displayName(TField field);

// The caption of a section's tree node as it stands in `rec`.
std::string treeCaption(const TDataRec& rec, TField field);

// The caption of the frame that shows section `field` of `rec` when its node
// is selected.
std::string frameCaption(const TDataRec& rec, TField field);

// Stamps every section's Field byte with its selector, as attaching a
// configuration to the tree does. The event log's Field byte is left alone.
void stampFields(TDataRec& rec);

}  // namespace dalv::configdb
