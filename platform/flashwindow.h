// Drawing the user's eye to a window, and which window is in front, as the
// programs ask Windows for them.
#pragma once

#include <functional>

class QWidget;

// One flash of the window's caption or task-bar entry (invert true); false
// does nothing here. Returns whether the window was the active one.
bool FlashWindow(QWidget* window, bool invert);

// The application's active window; none while another program is in front.
QWidget* GetForegroundWindow();

// Receives every flash in place of the desktop, so a test sees them; an empty
// function gives the desktop back. Returns the previous hook.
using FlashWindowHook = std::function<void(QWidget* window, bool invert)>;
FlashWindowHook SetFlashWindowHook(FlashWindowHook hook);
