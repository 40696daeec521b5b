// Where a window opens relative to its owner, frame included, as the forms'
// owner-centred position places them, and how it takes the keyboard.
#pragma once

class QWidget;

// Centres `form` on `owner` as it stands now: Top := owner Top + owner Height
// div 2 - own Height div 2, Left likewise with the widths, both frames
// included.
void CentreOn(QWidget* form, const QWidget* owner);

// Shows `window` with the keyboard: not every window manager gives it to a
// tool window that appears, and the keys typed next belong to the new window,
// not to the one that opened it.
void ShowWithKeyboard(QWidget* window);
