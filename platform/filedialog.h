// Asking the user for a file to open or to save, as the programs' open and
// save dialogs do.
#pragma once

#include <QString>

#include <functional>

class QWidget;

struct FileDialogRequest {
    bool Save = false; // a save dialog: any name; else an existing file
    QString Caption;
    QString Filter; // "Description (*.ext)"
    QString DefaultSuffix;
};

// The file chosen; empty when the user cancelled.
QString AskFileName(QWidget* parent, const FileDialogRequest& request);

// Answers every request in place of the dialog; an empty function gives the
// dialog back. Returns the previous hook.
using FileDialogHook = std::function<QString(const FileDialogRequest&)>;
FileDialogHook SetFileDialogHook(FileDialogHook hook);
