/*
 * Runs AskFileName in the two ways it can be answered: by a real modal QFileDialog driven from a
 * callback, and by an installed hook that receives the request and supplies the name. The call
 * does not return until the dialog is answered, so each WhenModal callback has to be registered
 * before it.
 */
#include "filedialog.h"

#include "ModalHelpers.h"

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

FileDialogRequest Request(bool save) {
    FileDialogRequest r;
    r.Save = save;
    r.Caption = save ? QStringLiteral("Save list") : QStringLiteral("Open list");
    r.Filter = QStringLiteral("Lists (*.lst)");
    r.DefaultSuffix = QStringLiteral("lst");
    return r;
}

// The real dialog, answered as a user would: its mode and caption as asked,
// the file chosen returned, a cancel returning nothing.
TEST(FileDialog, TheDialogAsksAndReturnsTheChoice) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("old.lst"));
    // Open mode is limited to existing files, so an empty one is made first; new.lst is left
    // uncreated, since save mode takes a name that does not exist yet.
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        const QString chosen = save ? dir.filePath(QStringLiteral("new.lst")) : existing;
        // An ASSERT inside the callback leaves just the callback, so this flag is what tells the
        // test that a file dialog really came up.
        bool seen = false;
        WhenModal([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            ASSERT_TRUE(d);
            seen = true;
            EXPECT_EQ(d->windowTitle(), save ? "Save list" : "Open list");
            EXPECT_EQ(d->acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            EXPECT_EQ(d->fileMode(), save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
            EXPECT_EQ(d->defaultSuffix(), "lst");
            AcceptFileDialog(d, chosen);
        });
        EXPECT_EQ(AskFileName(nullptr, Request(save)), chosen);
        EXPECT_TRUE(seen);

        WhenModal([](QWidget* w) { QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection); });
        EXPECT_EQ(AskFileName(nullptr, Request(save)), QString());
    }
}

TEST(FileDialog, AHookAnswersInsteadOfTheDialog) {
    std::vector<FileDialogRequest> asked;
    SetFileDialogHook([&](const FileDialogRequest& r) {
        asked.push_back(r);
        return QStringLiteral("/answered.lst");
    });
    EXPECT_EQ(AskFileName(nullptr, Request(true)), "/answered.lst");
    // Setting an empty hook hands back the one in place. The lambda refers to the local vector, so
    // it must not stay installed after this test.
    const FileDialogHook previous = SetFileDialogHook({});
    EXPECT_TRUE(previous);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].Save);
    EXPECT_EQ(asked[0].Caption, "Save list");
    EXPECT_EQ(asked[0].Filter, "Lists (*.lst)");
}

} // namespace
