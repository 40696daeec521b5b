// The dialogs of the master simulator: a fixed border with the system menu,
// and placed over the middle of the main window each time they are shown, by
// their outer (framed) sizes.
#pragma once

#include <QWidget>

constexpr Qt::WindowFlags FixedDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                             Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                             Qt::WindowCloseButtonHint;

inline void CentreOnMainWindow(QWidget* dialog, const QWidget* mainWindow) {
    if (!mainWindow) return;
    const QRect m = mainWindow->frameGeometry();
    const QRect d = dialog->frameGeometry();
    dialog->move(m.left() + m.width() / 2 - d.width() / 2, m.top() + m.height() / 2 - d.height() / 2);
}
