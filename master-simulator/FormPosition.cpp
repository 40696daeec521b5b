#include "FormPosition.h"

#include <QWidget>

void CentreOnMainWindow(QWidget* form, const QWidget* mainWindow) {
    if (!form || !mainWindow) return;
    const QRect main = mainWindow->frameGeometry();
    const QRect own = form->frameGeometry();
    // Integer division rounds toward zero, as the positions were worked out.
    form->move(main.left() + main.width() / 2 - own.width() / 2,
               main.top() + main.height() / 2 - own.height() / 2);
}
