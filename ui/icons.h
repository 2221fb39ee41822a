// The pictures behind the image numbers of the tool bar (48 x 48) and of the
// tree (32 x 32). Freedesktop theme icons where a fitting one exists, with
// our own pictures as fallbacks, so every number always has a picture. Ours
// are the SVG files of ui/icons/, built into the program: each is drawn in a
// 48 x 48 box in its normal colours and scaled to its place; disabled and
// selected pictures swap those colours (see icons.cpp).
#pragma once

#include <QIcon>

// Tool-bar images: 0 New, 1 Open, 2 Save, 3 Save As, 4 Delete, 5 connected,
// 6 Write All, 7 Read All, 8 Read, 10 Write, 11 Exit, 16 not connected,
// 17 Cloud Resync, 18 Restart. Other numbers give a neutral picture.
QIcon ToolBarImage(int index);

// Tree images: 0 configuration, 1 system, 2 network, 3 users, 4 user,
// 5 inputs, 6 input, 7 outputs, 8 output, 9 cameras, 10 camera,
// 11 alarm receivers, 12 receiver channel, 13 alarm event lines,
// 14 configuration section.
QIcon TreeImage(int index);
