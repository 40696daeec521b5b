// The attention flashing of the client window's Timer4 without widgets: which
// windows flash at a tick, given the window in front now and at the last tick.
// Windows are only compared, never used, so they are plain addresses here; no
// address (null) is never a match.
#pragma once

#include <cstdint>

struct TFlashState {
    // -1 the window concerned is not in front; 0 and 1 flashes given; 2 or
    // more done; 4 cancels pending flashes.
    int32_t ClientFlashCount = 0;
    int32_t ChildFlashCount = 0;
    int32_t MainFlashCount = 4;
    const void* LastForegroundWindow = nullptr;
};

struct TFlashInput {
    const void* Foreground = nullptr;
    const void* ClientWindow = nullptr;
    const void* ConnectionDialog = nullptr; // the connection dialog last opened
    const void* const* Children = nullptr;  // the client's child windows
    int ChildCount = 0;
    bool MainRequested = false; // a value window asked for the main window to flash
};

enum class TFlashTarget { Main, Client };

struct TFlashTick {
    TFlashTarget Flashes[4];
    int Count = 0;
};

// One tick; clears dont_flash when it drops pending flashes.
TFlashTick FlashStep(TFlashState& state, const TFlashInput& input, bool& dont_flash);
