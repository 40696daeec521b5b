// The client window with its lists, driven as a user drives them: addresses
// typed into the boxes, entries chosen from the drop-down, and the lists'
// marks read off the main window's register view.
#pragma once

#include "ClientTestSupport.h"
#include "RegisterView.h"
#include "Series1.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QRadioButton>

#include <vector>

class ListBoxes : public ClientWindow {
protected:
    void SetUp() override {
        ClientWindow::SetUp();
        main->Timer2->stop(); // the view is refreshed by the tests
        // DDE marks the lists must leave alone.
        for (int a = 0; a < RegisterCount; a += 2)
            main->IHRegRW[a] = RW_HOLD_DDE | RW_INPUT_DDE;
        RefreshRequested = false;
    }

    // Types text into the box key by key, as a user does.
    static void Type(QComboBox* box, const QString& text) { TypeInto(box->lineEdit(), text); }
    static void TypeEnter(QComboBox* box, const QString& text) {
        Type(box, text);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    }
    static void Paste(QComboBox* box, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        box->lineEdit()->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClick(box->lineEdit(), Qt::Key_V, Qt::ControlModifier);
    }
    // Opens the drop-down and clicks the entry.
    static bool Choose(QComboBox* box, const QString& text) {
        const int row = box->findText(text);
        if (row < 0) return false;
        box->showPopup();
        QAbstractItemView* view = box->view();
        if (!WaitUntil([&] { return view->isVisible(); }, 2000)) return false;
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        return WaitUntil([&] { return !view->isVisible(); }, 2000) && box->currentText() == text;
    }
    static std::vector<std::string> Items(const QComboBox* box) {
        std::vector<std::string> items;
        for (int i = 0; i < box->count(); ++i)
            items.push_back(box->itemText(i).toStdString());
        return items;
    }
    std::vector<int32_t> HoldRead() const {
        return {client->ReadHoldRegAddr.begin(),
                client->ReadHoldRegAddr.begin() + client->HoldReadCount};
    }
    std::vector<int32_t> InputRead() const {
        return {client->ReadInputRegAddr.begin(),
                client->ReadInputRegAddr.begin() + client->InputReadCount};
    }
    std::vector<int32_t> HoldWrite() const {
        return {client->WriteHoldRegAddr.begin(),
                client->WriteHoldRegAddr.begin() + client->HoldWriteCount};
    }
    // The R/W column of the register view for addresses 0 to 25, as the
    // view's rebuild shows it, in the table chosen.
    QString Mark(int address, bool holding = true) {
        if (main->RBHold->isChecked() != holding) (holding ? main->RBHold : main->RBInput)->click();
        main->RefreshValueList();
        return main->VLE_RW->item(address, 0)->text();
    }
};
