// Saving and loading the register tables with the view's addresses.
#include "MainForm.h"

#include "NumericText.h"
#include "RegisterList.h"
#include "filedialog.h"
#include "sysutils.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace {

QString AskWithDialog(QWidget* parent, bool save) {
    FileDialogRequest request;
    request.Save = save;
    request.Caption = save ? QStringLiteral("Save Ostrel variable list")
                           : QStringLiteral("Open Ostrel variable list");
    request.Filter = QStringLiteral("Ostrel variable list [*.ostrel] (*.ostrel)");
    request.DefaultSuffix = QStringLiteral("ostrel");
    return AskFileName(parent, request);
}

QString CannotOpenText(const QString& path, const QFileDevice& file) {
    return QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString());
}

} // namespace

void TChatForm::Save1Click() {
    const QString path = AskWithDialog(this, true);
    if (path.isEmpty()) return;
    const auto fail = [this](const QString& text) {
        MessageBox(this, text, QStringLiteral("Save as..."), MB_OK | MB_ICONWARNING);
    };
    std::array<int32_t, RegisterListKeys> inputKeys{};
    std::array<int32_t, RegisterListKeys> holdingKeys{};
    try {
        for (int row = 0; row < RegisterListKeys; ++row) {
            const QString input = HoldingShown() ? InputKeys[row] : ViewKey(row);
            const QString holding = HoldingShown() ? ViewKey(row) : HoldKeys[row];
            inputKeys[row] = HexOrDecToInt(input, RegistersAsHex());
            holdingKeys[row] = HexOrDecToInt(holding, RegistersAsHex());
        }
    } catch (const Exception& e) {
        fail(e.Message());
        return;
    }
    const QByteArray text = WriteRegisterList(InputReg.data(), HoldReg.data(), inputKeys,
                                              holdingKeys, QDateTime::currentDateTime());
    // The new list replaces the old one only once it is written whole, so a
    // save that fails half-way (disk full) leaves the file that was there.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(CannotOpenText(path, file));
        return;
    }
    if (file.write(text) != text.size() || !file.commit()) {
        const QString error = file.errorString();
        file.cancelWriting();
        fail(error);
    }
}

void TChatForm::Open1Click() {
    QString path;
    if (OpenFromCommandLine) {
        OpenFromCommandLine = false;
        path = arguments_.isEmpty() ? QString() : arguments_.first();
        if (path.right(6).toUpper() != QLatin1String("OSTREL")) {
            ShowMessage(QStringLiteral("Invalid file extension: ") + path);
            return;
        }
    } else {
        path = AskWithDialog(this, false);
        if (path.isEmpty()) return;
    }
    const auto fail = [this](const QString& text) {
        MessageBox(this, text, QStringLiteral("Opening file"), MB_OK | MB_ICONWARNING);
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(CannotOpenText(path, file));
        return;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        fail(file.errorString());
        return;
    }
    file.close();

    // The load goes into a scratch image first, so that a faulty file leaves
    // the user's registers and addresses as they were.
    RegisterListImage image;
    const bool holding = HoldingShown();
    for (int row = 0; row < RegisterListKeys; ++row) {
        image.inputKeys << (holding ? InputKeys[row] : ViewKey(row));
        image.holdingKeys << (holding ? ViewKey(row) : HoldKeys[row]);
    }
    QString error;
    if (!ReadRegisterList(text, RegistersAsHex(), image, error)) {
        fail(error);
        return;
    }
    VLE->EndEdit();
    std::copy(image.input.begin(), image.input.end(), InputReg.begin());
    std::copy(image.holding.begin(), image.holding.end(), HoldReg.begin());
    for (int row = 0; row < RegisterListKeys; ++row) {
        InputKeys[row] = holding ? image.inputKeys[row] : InputKeys[row];
        HoldKeys[row] = holding ? HoldKeys[row] : image.holdingKeys[row];
        SetViewKey(row, holding ? image.holdingKeys[row] : image.inputKeys[row]);
    }
    RefreshRequested = true;
}
