// A value typed into a data window's register write dialog, the way a user
// enters it: the display format chosen, a double click on the value, the text
// typed and Return.
#pragma once

#include "CHILDWIN.h"
#include "DataGrid.h"
#include "ModalHelpers.h"
#include "WriteRegister.h"

#include <QLineEdit>
#include <QRadioButton>

inline void TypeIntoRegisterDialog(Ti* w, QRadioButton* format, const QString& text, int index) {
    format->setChecked(true);
    WhenModal([text](QWidget* m) {
        auto* d = qobject_cast<TWriteRegisterForm*>(m);
        ASSERT_TRUE(d);
        QTest::keyClicks(d->Edit3, text);
        QTest::keyClick(d->Edit3, Qt::Key_Return);
    });
    w->StringGrid1DblClick(ValueColumn(index), ValueRow(index));
}
