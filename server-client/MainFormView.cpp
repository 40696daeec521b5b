// The register view: 26 registers of one table, their addresses and values.
#include "MainForm.h"

#include "NumericText.h"
#include "sysutils.h"

#include <QComboBox>
#include <QRadioButton>

bool TChatForm::HoldingShown() const { return RBHold->isChecked(); }
bool TChatForm::RegistersAsHex() const { return Showregistersathex->isChecked(); }
bool TChatForm::ValuesAsHex() const { return ShowHex->isChecked(); }

QString TChatForm::ViewKey(int row) const {
    const QTableWidgetItem* item = VLE->item(row, 0);
    return item ? item->text() : QString();
}

void TChatForm::SetViewKey(int row, const QString& key) {
    if (QTableWidgetItem* item = VLE->item(row, 0)) item->setText(key);
}

void TChatForm::RefreshValueList() {
    RefreshRequested = false;
    VLE->setRowCount(ValueListRows);
    VLE_RW->setRowCount(ValueListRows);
    const auto& addresses = HoldingShown() ? HoldAddressCache : InputAddressCache;
    const auto& values = HoldingShown() ? HoldValueCache : InputValueCache;
    for (int row = 0; row < ValueListRows; ++row) {
        VLE->setItem(row, 0, new QTableWidgetItem(QString::number(addresses[row])));
        VLE->setItem(row, 1, new QTableWidgetItem(QString::number(values[row])));
        VLE_RW->setItem(row, 0, new QTableWidgetItem(QString()));
    }
}

void TChatForm::ConnectViewInput() {}
void TChatForm::Timer2Timer() {}
void TChatForm::RG4Click() {}
void TChatForm::Edit1Click() {}
void TChatForm::Monitor1Click() {}
void TChatForm::RBHoldClick() {}
void TChatForm::RBInputClick() {}
void TChatForm::ComboBoxAddressChange() {}
void TChatForm::Setregister1Click() {}
void TChatForm::Setregister2Click() {}
void TChatForm::ShowHexClick() {}
void TChatForm::ShowregistersathexClick() {}
void TChatForm::Copytoclipboard1Click() {}
void TChatForm::Allto01Click() { HoldReg.fill(0); }
void TChatForm::Allto02Click() { InputReg.fill(0); }
void TChatForm::Ascendingvalue1Click() {
    for (int n = 0; n < RegisterCount; ++n) HoldReg[n] = static_cast<uint16_t>(n);
}
void TChatForm::Ascendingvalue2Click() {
    for (int n = 0; n < RegisterCount; ++n) InputReg[n] = static_cast<uint16_t>(n);
}
void TChatForm::ComboBoxUIDChange() {}
