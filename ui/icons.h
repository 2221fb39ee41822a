// The pictures of the tool bar (48 x 48) and of the tree (32 x 32).
// Freedesktop theme icons where a fitting one exists, with our own pictures
// as fallbacks, so every picture always has an image. Ours are the SVG
// files of ui/icons/, built into the program: each is drawn in a 48 x 48 box
// in its normal colours and scaled to its place; disabled and selected
// pictures swap those colours (see icons.cpp).
#pragma once

#include <QIcon>

#include "configdb/sections.h"

// Tool-bar images: 0 New, 1 Open, 2 Save, 3 Save As, 4 Delete, 5 connected,
// 6 Write All, 7 Read All, 8 Read, 10 Write, 11 Exit, 16 not connected,
// 17 Cloud Resync, 18 Restart. Other numbers give a neutral picture.
QIcon ToolBarImage(int index);

// The image of a tree node's picture. A value outside the enumeration gives
// a neutral picture.
QIcon TreeImage(TreePicture picture);
