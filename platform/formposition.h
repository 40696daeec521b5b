// Where a window opens relative to its owner, frame included, as the forms'
// owner-centred position places them.
#pragma once

class QWidget;

// Centres `form` on `owner` as it stands now: Top := owner Top + owner Height
// div 2 - own Height div 2, Left likewise with the widths, both frames
// included.
void CentreOn(QWidget* form, const QWidget* owner);
