// Where each section lies in the record, how big it is and how its tree node
// is captioned. Tree, transfers and file code all ask this one table.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "configdb/record.h"

enum class CaptionRule : std::uint8_t {
    RecordName,  // the section's own Name (the fixed string behind its tag byte)
    FixedText,   // a fixed caption
};

struct TSectionInfo {
    TField field;
    std::size_t offset;
    std::size_t size;
    CaptionRule caption;
    std::string_view fixedCaption;  // only for CaptionRule::FixedText
    std::string_view tag;           // the selector's name, e.g. "OUTPUT1_"
};

namespace detail {
constexpr TSectionInfo sec(TField f, std::size_t off, std::size_t size, std::string_view tag) {
    return {f, off, size, CaptionRule::RecordName, {}, tag};
}
constexpr std::size_t kUsers = offsetof(TDataRec, Users);
constexpr std::size_t kInputs = offsetof(TDataRec, Inputs);
constexpr std::size_t kOutputs = offsetof(TDataRec, Outputs);
constexpr std::size_t kCams = offsetof(TDataRec, IPCam);
constexpr std::size_t kCid = offsetof(TDataRec, AdemcoParameter);
}  // namespace detail

// Every section that has a record, in tree order (which is also TField order).
inline constexpr std::array<TSectionInfo, 28> kSections = {{
    detail::sec(BOARD_, 0, sizeof(TDataRec), "BOARD_"),
    detail::sec(CONFIGURATION_, offsetof(TDataRec, Config), sizeof(TConfigRec), "CONFIGURATION_"),
    detail::sec(SYSTEM_, offsetof(TDataRec, Sys), sizeof(TSystemRec), "SYSTEM_"),
    {NETWORK_, offsetof(TDataRec, Net), sizeof(TNetWorkRec), CaptionRule::FixedText, "NETWORK", "NETWORK_"},
    detail::sec(USER1_, detail::kUsers + 0 * sizeof(TUsersRec), sizeof(TUsersRec), "USER1_"),
    detail::sec(USER2_, detail::kUsers + 1 * sizeof(TUsersRec), sizeof(TUsersRec), "USER2_"),
    detail::sec(USER3_, detail::kUsers + 2 * sizeof(TUsersRec), sizeof(TUsersRec), "USER3_"),
    detail::sec(USER4_, detail::kUsers + 3 * sizeof(TUsersRec), sizeof(TUsersRec), "USER4_"),
    detail::sec(INPUT1_, detail::kInputs + 0 * sizeof(TInputRec), sizeof(TInputRec), "INPUT1_"),
    detail::sec(INPUT2_, detail::kInputs + 1 * sizeof(TInputRec), sizeof(TInputRec), "INPUT2_"),
    detail::sec(INPUT3_, detail::kInputs + 2 * sizeof(TInputRec), sizeof(TInputRec), "INPUT3_"),
    detail::sec(INPUT4_, detail::kInputs + 3 * sizeof(TInputRec), sizeof(TInputRec), "INPUT4_"),
    detail::sec(INPUT_ARM_, detail::kInputs + 4 * sizeof(TInputRec), sizeof(TInputRec), "INPUT_ARM_"),
    detail::sec(OUTPUT1_, detail::kOutputs + 0 * sizeof(TOutputRec), sizeof(TOutputRec), "OUTPUT1_"),
    detail::sec(OUTPUT2_, detail::kOutputs + 1 * sizeof(TOutputRec), sizeof(TOutputRec), "OUTPUT2_"),
    detail::sec(OUTPUT3_, detail::kOutputs + 2 * sizeof(TOutputRec), sizeof(TOutputRec), "OUTPUT3_"),
    detail::sec(OUTPUT4_, detail::kOutputs + 3 * sizeof(TOutputRec), sizeof(TOutputRec), "OUTPUT4_"),
    detail::sec(IPCAMERA1_, detail::kCams + 0 * sizeof(TIPCameraRec), sizeof(TIPCameraRec), "IPCAMERA1_"),
    detail::sec(IPCAMERA2_, detail::kCams + 1 * sizeof(TIPCameraRec), sizeof(TIPCameraRec), "IPCAMERA2_"),
    detail::sec(IPCAMERA3_, detail::kCams + 2 * sizeof(TIPCameraRec), sizeof(TIPCameraRec), "IPCAMERA3_"),
    detail::sec(IPCAMERA4_, detail::kCams + 3 * sizeof(TIPCameraRec), sizeof(TIPCameraRec), "IPCAMERA4_"),
    detail::sec(IPCAMERA5_, detail::kCams + 4 * sizeof(TIPCameraRec), sizeof(TIPCameraRec), "IPCAMERA5_"),
    detail::sec(IPCAMERA6_, detail::kCams + 5 * sizeof(TIPCameraRec), sizeof(TIPCameraRec), "IPCAMERA6_"),
    detail::sec(IPCAMERA7_, detail::kCams + 6 * sizeof(TIPCameraRec), sizeof(TIPCameraRec), "IPCAMERA7_"),
    detail::sec(IPCAMERA8_, detail::kCams + 7 * sizeof(TIPCameraRec), sizeof(TIPCameraRec), "IPCAMERA8_"),
    detail::sec(ADEMCO1_, detail::kCid + 0 * sizeof(TCidParametersRec), sizeof(TCidParametersRec), "ADEMCO1_"),
    detail::sec(ADEMCO2_, detail::kCid + 1 * sizeof(TCidParametersRec), sizeof(TCidParametersRec), "ADEMCO2_"),
    {ADEMCO_EVENTS_, offsetof(TDataRec, AdemcoEvent), sizeof(TCidEventsRec), CaptionRule::FixedText, "CID/SIA EVENTS",
     "ADEMCO_EVENTS_"},
}};

// The section of `field`, or nullopt for the values without a record (tree
// groups, the event log entry and the command codes).
constexpr std::optional<TSectionInfo> SectionInfo(TField field) {
    for (const auto& s : kSections)
        if (s.field == field) return s;
    return std::nullopt;
}

static_assert(SectionInfo(INPUT_ARM_)->offset == 1163);
static_assert(SectionInfo(IPCAMERA8_)->offset == 2995);
static_assert(SectionInfo(ADEMCO2_)->offset == 3293);
static_assert(!SectionInfo(USERS_) && !SectionInfo(EVENTS_) && !SectionInfo(END_FIELD_));

// Address of a section's record inside a configuration; nullptr when `field`
// has no record.
inline std::uint8_t* SectionPtr(TDataRec& rec, TField field) {
    auto s = SectionInfo(field);
    return s ? reinterpret_cast<std::uint8_t*>(&rec) + s->offset : nullptr;
}
inline const std::uint8_t* SectionPtr(const TDataRec& rec, TField field) {
    auto s = SectionInfo(field);
    return s ? reinterpret_cast<const std::uint8_t*>(&rec) + s->offset : nullptr;
}

// The name of a section that has one (every section but the network and the
// alarm event lines), right behind its tag byte.
inline const FixedString<33>& SectionName(const TDataRec& rec, TField field) {
    return *reinterpret_cast<const FixedString<33>*>(SectionPtr(rec, field) + 1);
}

// The selector's name ("OUTPUT1_", "USERS_", "RESTART_"); empty for a value
// that names no selector.
std::string_view FieldTag(TField field);

// The section whose selector is named `tag` ("OUTPUT1_"); nullopt when no
// section with a record has that name.
std::optional<TField> FieldFromTag(std::string_view tag);

// The tree caption of a section as it stands in `rec`.
std::string SectionCaption(const TDataRec& rec, TField field);

// Stamps every section's Field byte with its selector, as attaching a
// configuration to the tree does. The event log's Field byte is left alone.
void StampFields(TDataRec& rec);
