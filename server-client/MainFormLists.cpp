// The register view's Read and Write pop-up items: the register under the
// mouse goes into the client's list, or out of it when the list holds it.
#include "MainForm.h"

#include "ClientLists.h"
#include "frmClient1.h"
#include "sysutils.h"

#include <QComboBox>
#include <QRadioButton>

namespace {

// The pointed register, when a list may hold it; else 0.
int32_t PointedListAddress(const QString& text) {
    const int32_t address = StrToIntDef(text, 0);
    return address >= ListAddressLow && address <= ListAddressHigh ? address : 0;
}

} // namespace

void TChatForm::ReadPopUpClick() {
    TfrmClient* client = frmClient;
    const int32_t address = PointedListAddress(RWPointedRegister);
    if (!client || address == 0) return;
    const bool input = RBInput->isChecked();
    const bool wasInput = client->RBInput->isChecked();
    (input ? client->RBInput : client->RBHold)->setChecked(true);
    // The flag bits say whether the list holds the register; the item's
    // check mark has already been toggled by the click.
    const TListKind kind = input ? TListKind::InputRead : TListKind::HoldRead;
    if (IHRegRW[address] & FlagBitOf(kind)) {
        const int32_t row = FindAddress(ListOf(*client, kind, IHRegRW.data()), address);
        if (row >= 0) {
            client->ReadCBox->setCurrentIndex(row);
            client->btnRemoveReadClick();
        }
    } else {
        client->ReadCBox->setEditText(RWPointedRegister);
        client->AddBtnReadClick();
    }
    (wasInput ? client->RBInput : client->RBHold)->setChecked(true);
    activateWindow();
}

void TChatForm::WritePopUpClick() {
    TfrmClient* client = frmClient;
    const int32_t address = PointedListAddress(RWPointedRegister);
    if (!client || address == 0) return;
    if (IHRegRW[address] & RW_HOLD_WRITE) {
        const int32_t row =
            FindAddress(ListOf(*client, TListKind::HoldWrite, IHRegRW.data()), address);
        if (row >= 0) {
            client->WriteCBox->setCurrentIndex(row);
            client->btnRemoveWriteClick();
        }
    } else {
        client->WriteCBox->setEditText(RWPointedRegister);
        client->AddBtnWriteClick();
    }
    activateWindow();
}
