// Where the master simulator's dialogs open.
#pragma once

class QWidget;

// Centres `form` on `mainWindow` as it stands now: Top := main Top + main
// Height div 2 - own Height div 2, Left likewise with the widths.
void CentreOnMainWindow(QWidget* form, const QWidget* mainWindow);
