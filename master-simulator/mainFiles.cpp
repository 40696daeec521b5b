// Window files (data-definition files and Windows Sets), the write and
// threshold dialogs, the splash window and the licence window.
#include "main.h"

#include "CHILDWIN.h"
#include "DefinitionFiles.h"
#include "LicenseForm.h"
#include "SplashScreen.h"
#include "TresholdDisplayWindow.h"
#include "WriteCoil.h"
#include "WriteRegister.h"
#include "sysutils.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QSignalBlocker>

namespace {

// The window as the user moves and sizes it: its frame inside the MDI area.
QWidget* Frame(Ti* w) {
    // A window that has no MDI frame around it stands for itself, so callers can read or move the
    // result without a null check.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) return sub;
    return w;
}

// Both indexes count from 0 and the upper bounds are exclusive, so a cell that passes can index
// the per-cell arrays directly.
bool InGrid(int col, int row) {
    return col >= 0 && col < GridColumns && row >= 0 && row < GridRows;
}

// Globals of forms owned by the frame are cleared when the frame deletes them.
template <typename Form> void Track(Form*& global, Form* form) {
    global = form;
    // The lambda holds the global by reference, so it must be a variable that outlives the form.
    // The comparison protects a successor: if the global already points to another form, the end
    // of this one leaves it alone.
    QObject::connect(form, &QObject::destroyed, [&global, form] {
        if (global == form) global = nullptr;
    });
}

void QueueInWindow(Ti* w, uint8_t device, uint16_t address, const RegisterWords& words) {
    w->WriteFunction = words.function;
    w->WriteDevice = device;
    w->WriteAddress = address;
    w->WriteCount = words.count;
    // All four words are copied whatever the count, so no word of an earlier write stays behind.
    for (int j = 0; j < 4; ++j)
        w->WriteValues[j] = words.values[j];
    w->WritePending = 1; // last: it takes the fields above as one write
}

template <typename Dialog> void ShowWriteDialog(Dialog* dialog, const TWriteDialogRequest& r) {
    if (!dialog || !r.Window) return;
    Ti* w = r.Window;
    dialog->Device = r.Device;
    dialog->Address = r.Address;
    dialog->Value = r.Value;
    dialog->WindowIndex = r.WindowIndex;
    // The callback holds the window itself and ignores the index it is given, so the write goes to
    // the window that made the request.
    dialog->QueueWrite = [w](int32_t, uint8_t device, uint16_t address,
                             const RegisterWords& words) {
        QueueInWindow(w, device, address, words);
    };
    dialog->exec();
}

void SaveWindowTo(Ti* w, const QString& path) {
    try {
        SaveDataDefinition(w, path);
    } catch (const Exception&) {
        // A failed save is reported here and goes no further. The window keeps its old file name,
        // because SaveDataDefinition sets the name after the file is written.
        Application()->HandleException();
    }
}

// The window as a data-definition file holds it.
TDataDefinitionContent DataDefinitionOf(Ti* w) {
    TDataDefinitionContent c;
    c.DeviceID = w->DeviceID;
    c.StartAddress = w->StartAddress;
    c.PointCount = w->PointCount;
    c.FunctionCode = w->FunctionCode;
    const QWidget* frame = Frame(w);
    c.Width = frame->width();
    c.Height = frame->height();
    c.Top = frame->y();
    c.Left = frame->x();
    // The limit keeps i inside the per-point arrays even if the window's count is larger.
    const int n = std::min<int>(w->PointCount, MaxPointCount);
    for (int i = 0; i < n; ++i) {
        // From the grid, so that aliases typed into it are saved too.
        c.Aliases[i] = w->Cells(AliasColumn(i), ValueRow(i));
        // Points run down a column, ten to a column pair. Point 12 has its alias in column 3 and
        // its value in column 4, both in row 3. The colour comes from a table that all windows
        // share, the threshold from this window.
        c.BgColors[i] = FixedBackground[ValueColumn(i)][ValueRow(i)];
        c.Thresholds[i] = w->Thresholds[ValueColumn(i)][ValueRow(i)];
    }
    return c;
}

} // namespace

void SaveDataDefinition(Ti* w, const QString& path) {
    SaveDataDefinitionFile(path, DataDefinitionOf(w));
    w->FileName = path;
}

void LoadDataDefinition(Ti* w, const QString& path) {
    // The content starts as the window's present state, so whatever the loader leaves alone keeps
    // its present value.
    TDataDefinitionContent c = DataDefinitionOf(w);
    QStringList refused;
    // Until this call returns only the local content has changed, so an exception from it leaves
    // the window as it was.
    LoadDataDefinitionFile(path, c, refused);

    w->DeviceID = c.DeviceID;
    w->StartAddress = c.StartAddress;
    w->PointCount = c.PointCount;
    w->FunctionCode = c.FunctionCode;
    // setText emits textChanged when the text differs, so the edits' handlers can run here. The
    // fields above already hold the same numbers by then.
    w->EDeviceID->setText(QString::number(c.DeviceID));
    w->EAddress->setText(QString::number(c.StartAddress));
    w->ELength->setText(QString::number(c.PointCount));
    QWidget* frame = Frame(w);
    // Each step reads the other dimension back from the frame, so it keeps whatever size or
    // position the frame really took in the step before.
    frame->resize(c.Width, frame->height());
    frame->resize(frame->width(), c.Height);
    frame->move(frame->x(), c.Top);
    frame->move(c.Left, frame->y());
    {
        // Function codes 1 to 4 are the combo's entries 0 to 3, so code 3 selects entry 2. With
        // its signals blocked the combo's handler does not run, and the display options are
        // switched by hand below.
        const QSignalBlocker block(w->ComboBox1);
        w->ComboBox1->setCurrentIndex(c.FunctionCode - 1);
    }
    // Codes 3 and 4 read 16-bit registers, which can be shown in several formats; 1 and 2 read
    // single bits.
    if (c.FunctionCode >= 3)
        w->EnableDisplayOptions();
    else
        w->DisableDisplayOptions();
    const int n = std::min<int>(c.PointCount, MaxPointCount);
    for (int i = 0; i < n; ++i) {
        // Aliases go into the list and not into the grid, because RebuildGrid fills the alias
        // cells from the list. The rebuild therefore has to follow this loop.
        w->Aliases[i] = c.Aliases[i];
        // The table is shared, so loading a file also recolours the cells at the same places in
        // other windows.
        FixedBackground[ValueColumn(i)][ValueRow(i)] = c.BgColors[i];
        w->Thresholds[ValueColumn(i)][ValueRow(i)] = c.Thresholds[i];
    }
    w->RebuildGrid();
    w->FileName = path;
    // Refused entries do not undo the load: the window already has its new content and name when
    // the message appears.
    if (!refused.isEmpty())
        MessageBox(MainForm, refused.join(QLatin1Char('\n')),
                   QStringLiteral("Open data definition"), MB_OK | MB_ICONWARNING);
}

// ---- Menu commands -------------------------------------------------------------

void TMainForm::FileSaveItemClick() {
    Ti* w = ActiveDataWindow();
    if (!w) return;
    // A window that was saved or loaded before is written back without a question; a new one asks
    // for a name first.
    if (!w->FileName.isEmpty())
        SaveWindowTo(w, w->FileName);
    else if (SaveDialog.Execute(this))
        SaveWindowTo(w, SaveDialog.FileName);
}

void TMainForm::Savewindowas1Click() {
    Ti* w = ActiveDataWindow();
    // The chosen path becomes the window's file name, so the next plain save goes there as well.
    if (w && SaveDialog.Execute(this)) SaveWindowTo(w, SaveDialog.FileName);
}

void TMainForm::Zapiszscene1Click() {
    if (!SaveSceneDialog.Execute(this)) return;
    QStringList files;
    const int32_t count = WindowCount.load();
    for (int32_t k = 0; k < count; ++k) {
        // A closed window leaves a null slot below WindowCount, so each slot is tested. A window
        // without a file name is left out, since the set stores paths and not contents.
        const Ti* w = WindowSlots[k].load();
        if (w && !w->FileName.isEmpty()) files << w->FileName;
    }
    try {
        SaveWindowsSetFile(SaveSceneDialog.FileName, files);
    } catch (const Exception&) {
        Application()->HandleException();
    }
}

void TMainForm::Wczytajscene1Click() {
    if (!OpenSceneDialog.Execute(this)) return;
    const QString setPath = OpenSceneDialog.FileName;
    TWindowsSetEntries entries;
    try {
        // The limit is the number of slots not yet handed out. Slots of closed windows still count
        // as used, because WindowCount does not go down when a window closes.
        entries = ReadWindowsSetFile(setPath, MaxWindowSlots - WindowCount.load());
    } catch (const Exception&) {
        Application()->HandleException();
        return;
    }
    for (int k = 0; k < entries.Files.size(); ++k) {
        const QString& path = entries.Files[k];
        Ti* w = CreateDataWindow(path);
        if (!w) break;
        // The window sits in its slot while it loads but is counted after a load that did not
        // throw, so loops up to WindowCount do not reach it half loaded.
        PlaceInNextSlot(w);
        try {
            LoadDataDefinition(w, path);
        } catch (const Exception&) {
            DropPlacedWindow(w);
            Application()->HandleException();
            // If the second of five files fails, k is 1 and 5 - 1 - 1 = 3 later entries are
            // reported as not opened.
            if (k + 1 < entries.Files.size())
                entries.Skipped << QStringLiteral(
                                       "%1 later entries were not opened after %2 failed to load.")
                                       .arg(entries.Files.size() - k - 1)
                                       .arg(path);
            break;
        }
        CountPlacedWindow(w);
    }
    if (!entries.Skipped.isEmpty())
        MessageBox(this,
                   QStringLiteral("Not everything in %1 was opened.\n\n").arg(setPath) +
                       entries.Skipped.join(QLatin1Char('\n')),
                   QStringLiteral("Load Windows Set"), MB_OK | MB_ICONWARNING);
}

void TMainForm::HelpAbout1Execute() {
    if (!SplashScreenForm) return;
    // The timer is switched off before exec, which returns only when the window has closed.
    SplashScreenForm->SetTimer1Enabled(false);
    SplashScreenForm->exec();
}

void TMainForm::License1Click() {
    if (License) License->exec();
}

// ---- Start-up -------------------------------------------------------------------

void CreateWriteForms() {
    Track(WriteCoilForm, new TWriteCoilForm(MainForm));
    Track(WriteRegisterForm, new TWriteRegisterForm(MainForm));
    // The hook reads the global at each call instead of keeping the pointer, so once the frame has
    // deleted the form the request is dropped by the null check.
    ShowWriteCoilDialog = [](const TWriteDialogRequest& r) { ShowWriteDialog(WriteCoilForm, r); };
    ShowWriteRegisterDialog = [](const TWriteDialogRequest& r) {
        if (!WriteRegisterForm || !r.Window) return;
        Ti* w = r.Window;
        // This must be set before ShowWriteDialog, which blocks until the dialog closes. The
        // format is asked from the window at each call, so it is the one selected at that moment.
        WriteRegisterForm->FormatOfWindow = [w](int32_t) { return w->DisplayFormat(); };
        ShowWriteDialog(WriteRegisterForm, r);
    };
}

void CreateSplashScreenForm() {
    Track(SplashScreenForm, new TSplashScreenForm(MainForm));
}

void CreateThresholdWindow() {
    Track(ThresholdWindow, new TThresholdWindow(MainForm));
    ShowThresholdDialog = [](Ti* w, int32_t windowIndex, int col, int row) {
        if (!ThresholdWindow || !w || !InGrid(col, row)) return;
        ThresholdWindow->WindowIndex = windowIndex;
        ThresholdWindow->CellCol = col;
        ThresholdWindow->CellRow = row;
        // The dialog passes the cell back as arguments, so the range is checked again here; a cell
        // outside the grid reads as a default threshold and is not stored.
        ThresholdWindow->ReadThreshold = [w](int32_t, int32_t c, int32_t r) {
            return InGrid(c, r) ? w->Thresholds[c][r] : TCellThreshold{};
        };
        ThresholdWindow->StoreThreshold = [w](int32_t, int32_t c, int32_t r,
                                              const TCellThreshold& t) {
            if (InGrid(c, r)) w->Thresholds[c][r] = t;
        };
        ThresholdWindow->exec();
    };
}

void CreateLicense() {
    Track(License, new TLicense(MainForm));
}

void ShowStartupSplash() {
    if (!SplashScreenForm) return;
    SplashScreenForm->exec();
    // exec blocks, so the timer starts after the start-up showing has ended.
    SplashScreenForm->SetTimer1Enabled(true);
}
