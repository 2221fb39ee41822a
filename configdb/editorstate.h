// The editor state: which section is shown and where its record lies, which
// tree node is current, which cell was last selected, and which command
// started what was done last. The connection's state is the device link's.
#pragma once

#include <cstdint>
#include <string>

#include "configdb/record.h"
#include "configdb/sections.h"

namespace dalv::configdb {

struct TreeNode;

// Connection status reported by the cloud session.
enum class TIdStatus : std::uint8_t {
    hsResolving = 0,
    hsConnecting = 1,
    hsConnected = 2,
    hsDisconnecting = 3,
    hsDisconnected = 4,
    hsStatusText = 5,
    ftpTransfer = 6,
    ftpReady = 7,
    ftpAborted = 8,
};

// A command the user can start, as the engine records it. None: a command
// started from a menu, or one the engine does not tell apart.
enum class Command : std::uint8_t { None, Open, SaveAs, Connect, Read, Write, WriteAll, ReadAll };

// The control that last set the state; the commit updates the grid's "Url"
// row only when the grid itself raised it.
enum class TVlistObj : std::uint8_t { None, Tree, Grid };

struct TVlist {
    std::string Value;                     // value of the cell last selected; trimmed during a commit
    std::string KeyName;                   // key of the row last selected; trimmed during a commit
    std::string NoTrimValue;               // during a commit, the value exactly as typed
    TField IdxField = TField::END_FIELD_;  // the section shown; END_FIELD_: none
    SectionRef section;                    // the section shown, in its configuration
    TDataRec* lastCreated = nullptr;       // the configuration last created by New
    TVlistObj Obj = TVlistObj::None;
    TreeNode* CurrentNode = nullptr;
    std::int32_t ListViewACol = 0;
    std::int32_t ListViewARow = 0;
    Command lastCommand = Command::None;
};

}  // namespace dalv::configdb
