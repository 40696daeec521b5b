// The tool bar's pictures, drawn by the program itself.
#pragma once

#include <QIcon>

enum class ToolbarPicture {
    New,
    Open,
    Cut,
    Copy,
    Paste,
    Cascade,
    TileHorizontal,
    TileVertical,
    Connect,
    Disconnect,
    Settings
};

QIcon ToolbarIcon(ToolbarPicture picture);
