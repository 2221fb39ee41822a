// The pictures of the tool bar (48 x 48) and of the tree (32 x 32).
// Freedesktop theme icons where a fitting one exists, with our own pictures
// as fallbacks, so every picture always has an image. Ours are the SVG
// files of ui/icons/, built into the program: each is drawn in a 48 x 48 box
// in its normal colours and scaled to its place; disabled and selected
// pictures swap those colours (see icons.cpp).
#pragma once

#include <QIcon>
#include <cstdint>

#include "configdb/sections.h"

namespace dalv::ui {

// The pictures of the tool bar.
enum class ToolBarPicture : std::uint8_t {
    New,
    Open,
    Save,
    SaveAs,
    Delete,
    Connected,
    Disconnected,
    Read,
    Write,
    WriteAll,
    ReadAll,
    CloudResync,
    Restart,
    Exit,
};

// The image of a tool-bar picture. A value outside the enumeration gives a
// neutral picture.
QIcon toolBarImage(ToolBarPicture picture);

// The image of a tree node's picture. A value outside the enumeration gives
// a neutral picture.
QIcon treeImage(configdb::TreePicture picture);

}  // namespace dalv::ui
