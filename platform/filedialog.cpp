/*
 * Gets a file name from a Qt dialog, or from the hook when one is set, in which case no dialog is
 * built.
 */
#include "filedialog.h"

#include "hook.h"

#include <QFileDialog>

namespace {

// The static is built on first use, so a hook can be set even while other global objects are still
// being initialised.
THook<QString(const FileDialogRequest&)>& Hook() {
    static THook<QString(const FileDialogRequest&)> hook;
    return hook;
}

} // namespace

QString AskFileName(QWidget* parent, const FileDialogRequest& request) {
    if (const FileDialogHook hook = Hook().Get()) return hook(request);
    QFileDialog dialog(parent, request.Caption);
    dialog.setNameFilter(request.Filter);
    dialog.setDefaultSuffix(request.DefaultSuffix);
    dialog.setSizeGripEnabled(true);
    if (request.Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

FileDialogHook SetFileDialogHook(FileDialogHook hook) {
    return Hook().Set(std::move(hook));
}
