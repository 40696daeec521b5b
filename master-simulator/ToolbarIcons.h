// The tool bar's pictures and the program's icon, drawn by the program itself.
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

// The icon of the frame, its data windows and the task bar.
QIcon ProgramIcon();
