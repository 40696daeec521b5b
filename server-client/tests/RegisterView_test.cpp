// The register view as a user types into it: each key goes to whatever has
// the focus, and the events a key leaves behind run before the next one.
#include "MainForm.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

class RegisterViewTyping : public ::testing::Test {
protected:
    void SetUp() override {
        TakeRecordedBoxes();
        form = std::make_unique<TChatForm>();
        form->Timer2->stop();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override { form.reset(); }

    // "\n" is Enter.
    static void Type(const char* keys) {
        for (const char* c = keys; *c; ++c) {
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            if (*c == '\n')
                QTest::keyClick(target, Qt::Key_Return);
            else
                QTest::keyClick(target, *c);
            QTest::qWait(10);
        }
    }
    void EditFrom(int row) {
        form->Edit1->trigger();
        form->VLE->setFocus();
        form->VLE->setCurrentCell(row, 1);
    }
    QString EditorText() {
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return editor && editor->parentWidget() == form->VLE->viewport() ? editor->text()
                                                                         : QStringLiteral("<none>");
    }
    void TypeStart(const char* digits) {
        form->ComboBoxAddress->lineEdit()->clear();
        form->ComboBoxAddress->setFocus();
        Type(digits);
    }
    QString Box() { return form->ComboBoxAddress->currentText(); }
    QString Key(int row) { return form->ViewKey(row); }

    std::unique_ptr<TChatForm> form;
};

TEST_F(RegisterViewTyping, ValuesTypedWithEnterFillConsecutiveRegisters) {
    form->ComboBoxAddress->setEditText(QStringLiteral("100"));
    form->ComboBoxAddressChange();
    EditFrom(10);
    Type("11\n22\n33\n");
    EXPECT_EQ(form->HoldReg[110], 11);
    EXPECT_EQ(form->HoldReg[111], 22);
    EXPECT_EQ(form->HoldReg[112], 33);
    EXPECT_EQ(form->HoldReg[113], 0);
    EXPECT_EQ(form->HoldReg[114], 0);
    EXPECT_EQ(form->VLE->currentRow(), 13);
    // Enter on the last row wraps to the first, once.
    EditFrom(25);
    Type("44\n");
    EXPECT_EQ(form->HoldReg[125], 44);
    EXPECT_EQ(form->VLE->currentRow(), 0);
}

// The first key typed on a selected value replaces its text, whether the key
// opens the editor or a click on the selected cell opened it just before.
TEST_F(RegisterViewTyping, AFreshKeystrokeReplacesTheOldValue) {
    EditFrom(4);
    Type("777");
    EXPECT_EQ(EditorText(), QStringLiteral("777"));
    Type("\n");
    EXPECT_EQ(form->HoldReg[4], 777);

    form->VLE->setCurrentCell(6, 1);
    const QRect cell = form->VLE->visualRect(form->VLE->model()->index(6, 1));
    QTest::mouseClick(form->VLE->viewport(), Qt::LeftButton, {}, cell.center());
    Type("555");
    EXPECT_EQ(EditorText(), QStringLiteral("555"));
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(EditorText(), QStringLiteral("555"));
    Type("\n");
    EXPECT_EQ(form->HoldReg[6], 555);
    EXPECT_EQ(form->VLE->currentRow(), 7);
}

TEST_F(RegisterViewTyping, TheStartAddressStaysAsTyped) {
    const struct {
        const char* typed;
        bool hex;
        const char* box;
        const char* firstKey;
    } cases[] = {
        {"5", false, "5", "5"},       {"45", false, "45", "45"},  {"123", false, "123", "123"},
        {"650", false, "650", "650"}, {"ff", true, "FF", "00FF"}, {"1", true, "1", "0001"},
    };
    for (const auto& c : cases) {
        if (form->Showregistersathex->isChecked() != c.hex) form->Showregistersathex->trigger();
        TypeStart(c.typed);
        EXPECT_EQ(Box(), QLatin1String(c.box)) << c.typed;
        EXPECT_EQ(Key(0), QLatin1String(c.firstKey)) << c.typed;
    }
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

TEST_F(RegisterViewTyping, ChoosingAStartFromTheListStillWorks) {
    form->ComboBoxAddress->setFocus();
    form->ComboBoxAddress->showPopup();
    QTest::qWait(50);
    // Down from "0" to "20", then Enter in the list.
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(form->ComboBoxAddress->view(), Qt::Key_Down);
    QTest::keyClick(form->ComboBoxAddress->view(), Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(Box(), QStringLiteral("20"));
    EXPECT_EQ(Key(0), QStringLiteral("20"));
    EXPECT_EQ(Key(25), QStringLiteral("45"));
}

} // namespace
