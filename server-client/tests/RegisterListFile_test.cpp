/*
 * Exercises saving and loading of register lists through a whole TChatForm: its menu actions, its
 * start arguments and files in a temporary folder. The fixture replaces the file dialog with a
 * hook that notes whether a save or an open was asked for and hands back the preset answer. A test
 * sets the answer, triggers Save1 or Open1, then compares register tables, row keys, file bytes
 * and recorded message boxes. Recorded boxes and RefreshRequested outlive a form, so they are
 * emptied or reset before the step they are to prove.
 */
#include "MainForm.h"
#include "RegisterList.h"
#include "filedialog.h"
#include "testsupport.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <memory>

namespace {

class RegisterListFileTest : public ::testing::Test {
protected:
    // Boxes left by an earlier test are dropped first, because the tests count them. The hook is
    // set before the form is built, so a dialog opened during construction is noted too.
    void SetUp() override {
        TakeRecordedBoxes();
        ASSERT_TRUE(dir.isValid());
        SetFileDialogHook([this](const FileDialogRequest& request) {
            asked.push_back(request.Save);
            return answer;
        });
        form = MakeForm({});
    }
    // The hook captures this fixture, so it must be taken out before the fixture is destroyed.
    void TearDown() override { SetFileDialogHook({}); }
    // Stopping Timer2 leaves display updates to the tests, which call Timer2Timer where they want
    // one.
    std::unique_ptr<TChatForm> MakeForm(const QStringList& args) {
        auto made = std::make_unique<TChatForm>(args);
        made->Timer2->stop();
        return made;
    }
    QString Path(const char* name) { return dir.filePath(QLatin1String(name)); }
    void Write(const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray Read(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    QTemporaryDir dir;
    QString answer;
    std::vector<bool> asked;
    std::unique_ptr<TChatForm> form;
};

TEST_F(RegisterListFileTest, SaveClearLoadRestoresTablesAndKeys) {
    // Steps of 7 and 5 leave zero registers between the filled ones, so the gaps must survive the
    // round trip too. Values wrap at 16 bits: register 30002 gets 90007 - 65536 = 24471.
    for (int i = 0; i < 65536; i += 7)
        form->HoldReg[i] = static_cast<uint16_t>(i * 3 + 1);
    for (int i = 0; i < 65536; i += 5)
        form->InputReg[i] = static_cast<uint16_t>(i ^ 0x5A5A);
    form->ComboBoxAddress->setEditText(QStringLiteral("1000"));
    form->ComboBoxAddressChange();
    form->RBInput->click();
    form->ComboBoxAddress->setEditText(QStringLiteral("2000"));
    form->ComboBoxAddressChange();
    const auto hold = form->HoldReg;
    const auto input = form->InputReg;
    answer = Path("set.ostrel");
    form->Save1->trigger();
    ASSERT_EQ(asked, std::vector<bool>{true});

    // Tables and key lists are moved away from the saved state, so a match after loading can only
    // come from the file. The holding table is shown again because ViewKey is compared with the
    // holding keys below.
    form->Allto01->trigger();
    form->Allto02->trigger();
    form->ComboBoxAddress->setEditText(QStringLiteral("0"));
    form->ComboBoxAddressChange();
    form->RBHold->click();
    form->ComboBoxAddress->setEditText(QStringLiteral("0"));
    form->ComboBoxAddressChange();
    RefreshRequested = false;
    form->Open1->trigger();
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    EXPECT_TRUE(TakeRecordedBoxes().empty());
    EXPECT_TRUE(RefreshRequested);
    EXPECT_TRUE(form->HoldReg == hold);
    EXPECT_TRUE(form->InputReg == input);
    EXPECT_EQ(form->ViewKey(0), QStringLiteral("1000"));
    EXPECT_EQ(form->ViewKey(25), QStringLiteral("1025"));
    EXPECT_EQ(form->InputKeys[0], QStringLiteral("2000"));
    EXPECT_EQ(form->InputKeys[25], QStringLiteral("2025"));
    form->Timer2Timer();
    // The loaded keys start at 1000, so after a tick row 7 must show register 1007.
    EXPECT_EQ(form->VLE->item(7, 1)->text(), QString::number(hold[1007]));
}

TEST_F(RegisterListFileTest, HexKeysAreSavedInDecimalAndLoadedAsHex) {
    form->Showregistersathex->trigger();
    form->ComboBoxAddress->setEditText(QStringLiteral("FF"));
    form->ComboBoxAddressChange();
    answer = Path("hex.ostrel");
    form->Save1->trigger();
    const QStringList lines = QString::fromLatin1(Read(answer)).split(QStringLiteral("\r\n"));
    // The 26 holding keys begin on the line after the marker. FF is written as 255 and the last
    // row as 255 + 25 = 280.
    const int holdingStart = static_cast<int>(lines.indexOf(QStringLiteral("#EOVLI"))) + 1;
    EXPECT_EQ(lines[holdingStart], QStringLiteral("255"));
    EXPECT_EQ(lines[holdingStart + 25], QStringLiteral("280"));
    EXPECT_EQ(lines[3], QStringLiteral("0")); // input keys stay 0 to 25

    // This file gives just the first key of each section. 255 and 4096 come back as 00FF and 1000,
    // while row 1 keeps 0100, which is the 255 + 1 it had before the load.
    Write(answer, "#EOR\r\n255\r\n#EOVLI\r\n4096\r\n#EOF\r\n");
    form->Open1->trigger();
    EXPECT_EQ(form->InputKeys[0], QStringLiteral("00FF"));
    EXPECT_EQ(form->ViewKey(0), QStringLiteral("1000"));
    EXPECT_EQ(form->ViewKey(1), QStringLiteral("0100"));
}

TEST_F(RegisterListFileTest, FaultyFileLeavesEverythingAsItWas) {
    form->HoldReg[10] = 10;
    form->InputReg[20] = 20;
    // The faults are a bad value, a number outside both tables, a 27th key and a key above 65535.
    // The first three files begin with a good line for holding register 1, so a load that stored
    // lines as it read them would leave 5 there.
    const QByteArray files[] = {
        "2000001|5\r\n1000002|oops\r\n",
        "2000001|5\r\n3000000|1\r\n",
        "2000001|5\r\n#EOR\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\n"
        "14\r\n15\r\n16\r\n17\r\n18\r\n19\r\n20\r\n21\r\n22\r\n23\r\n24\r\n25\r\n26\r\n27\r\n",
        "#EOR\r\n#EOVLI\r\n70000\r\n",
    };
    answer = Path("bad.ostrel");
    for (const QByteArray& text : files) {
        SCOPED_TRACE(text.toStdString());
        Write(answer, text);
        RefreshRequested = false;
        form->Open1->trigger();
        const auto boxes = TakeRecordedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, QStringLiteral("Opening file"));
        EXPECT_EQ(boxes[0].flags & MB_ICONWARNING, unsigned(MB_ICONWARNING));
        EXPECT_FALSE(RefreshRequested);
        EXPECT_EQ(form->HoldReg[10], 10);
        EXPECT_EQ(form->HoldReg[1], 0);
        EXPECT_EQ(form->InputReg[20], 20);
        EXPECT_EQ(form->InputKeys[0], QStringLiteral("0"));
        EXPECT_EQ(form->ViewKey(0), QStringLiteral("0"));
    }
    // A file that cannot be opened takes the same warning path, and the message names the path.
    answer = Path("missing.ostrel");
    form->Open1->trigger();
    const auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Opening file"));
    EXPECT_TRUE(boxes[0].text.contains(answer));
    EXPECT_EQ(form->HoldReg[10], 10);
}

// A value still being typed when a list is loaded must not land on the
// register that the loaded list puts under it.
TEST_F(RegisterListFileTest, LoadEndsAnEditInProgress) {
    form->show();
    form->activateWindow();
    // Typed keys open a cell editor only in a window that has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->Edit1->trigger();
    form->VLE->setFocus();
    form->VLE->setCurrentCell(0, 1);
    QTest::keyClick(form->VLE, Qt::Key_9);
    const QModelIndex cell = form->VLE->model()->index(0, 1);
    // Without an open editor here, the check after the load would pass without proving anything.
    ASSERT_NE(form->VLE->indexWidget(cell), nullptr);
    answer = Path("keys.ostrel");
    Write(answer, "#EOR\r\n#EOVLI\r\n300\r\n#EOF\r\n");
    form->Open1->trigger();
    EXPECT_EQ(form->ViewKey(0), QStringLiteral("300"));
    EXPECT_EQ(form->VLE->indexWidget(cell), nullptr);
    EXPECT_EQ(form->HoldReg[300], 0);
}

TEST_F(RegisterListFileTest, CancelledDialogsDoNothing) {
    form->HoldReg[1] = 1;
    answer.clear();
    form->Open1->trigger();
    form->Save1->trigger();
    // The hook was asked twice, for an open and then a save, and its empty answer stands for a
    // cancelled dialog.
    EXPECT_EQ(asked, (std::vector<bool>{false, true}));
    EXPECT_EQ(form->HoldReg[1], 1);
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

TEST_F(RegisterListFileTest, SaveFailureIsReported) {
    // The parent folder does not exist, so the file cannot be created.
    answer = Path("no-such-folder/set.ostrel");
    form->Save1->trigger();
    const auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Save as..."));
    EXPECT_EQ(boxes[0].flags & MB_ICONWARNING, unsigned(MB_ICONWARNING));
}

// A save that fails half-way (disk full, quota) must not cost the user the
// list saved there before.
TEST_F(RegisterListFileTest, FailedSaveKeepsTheFileThatWasThere) {
    answer = Path("kept.ostrel");
    const QByteArray before = "#Ostrel 1.8.2\r\n//\r\n2000001|5\r\n#EOF\r\n";
    Write(answer, before);
    // Setting the lowest bit makes each register nonzero, so each one gets a line. 65536 lines of
    // at least 11 bytes go far beyond the 4096 byte limit set below.
    for (int i = 0; i < 65536; ++i)
        form->HoldReg[i] = static_cast<uint16_t>(i | 1);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without privileges.
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write fails with an error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    form->Save1->trigger();
    // The limit applies to the whole process, so it is lifted before anything else writes a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    const auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Save as..."));
    EXPECT_FALSE(boxes[0].text.isEmpty()) << boxes[0].text.toStdString();
    EXPECT_EQ(Read(answer), before);
    // The folder lists just the old file, so the broken attempt left no partial file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.ostrel")});
    // The same save succeeds once the limit is gone, so the failure left nothing stuck. Register 0
    // holds 0 | 1 = 1, which gives the first data line.
    form->Save1->trigger();
    EXPECT_TRUE(TakeRecordedBoxes().empty());
    EXPECT_TRUE(Read(answer).startsWith("#Ostrel 1.8.2\r\n//\r\n2000000|1\r\n"));
}

TEST_F(RegisterListFileTest, CommandLineLoadsOnceThenTheDialogServes) {
    const QString path = Path("start.OSTREL");
    Write(path, "1000005|123 \r\n2000006|7\r\n#EOR\r\n#EOVLI\r\n40\r\n#EOF\r\n");
    // Resetting first keeps two forms from existing at once; a plain assignment would build the
    // new one while the old one still lives.
    form.reset();
    // The upper-case extension is accepted, the second argument has no effect, and the dialog is
    // not asked.
    form = MakeForm({path, QStringLiteral("ignored")});
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(TakeRecordedBoxes().empty());
    EXPECT_EQ(form->InputReg[5], 123);
    EXPECT_EQ(form->HoldReg[6], 7);
    EXPECT_EQ(form->ViewKey(0), QStringLiteral("40"));
    EXPECT_FALSE(OpenFromCommandLine);
    // The file is closed after loading: it can be saved over at once.
    answer = path;
    form->Save1->trigger();
    EXPECT_TRUE(TakeRecordedBoxes().empty());
    answer.clear();
    form->Open1->trigger();
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}

TEST_F(RegisterListFileTest, CommandLineNeedsTheExtension) {
    // The message repeats the argument as given, and neither a dialog nor a load follows.
    for (const QString& path : {Path("set.txt"), QStringLiteral("a.os"), QStringLiteral("")}) {
        form.reset();
        form = MakeForm({path});
        const auto boxes = TakeRecordedBoxes();
        ASSERT_EQ(boxes.size(), 1u) << path.toStdString();
        EXPECT_EQ(boxes[0].text, QStringLiteral("Invalid file extension: ") + path);
        EXPECT_TRUE(asked.empty());
    }
    form.reset();
    // A slash argument with blanks around it is not taken for a file name, so it brings no
    // extension warning.
    form = MakeForm({QStringLiteral(" /power_of_atom ")});
    EXPECT_TRUE(TakeRecordedBoxes().empty());
    EXPECT_FALSE(OpenFromCommandLine);
}

TEST_F(RegisterListFileTest, StartupLoadFailureLetsStartupGoOn) {
    form.reset();
    form = MakeForm({Path("absent.ostrel")});
    const auto boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Opening file"));
    // A running Timer1 shows that construction went on after the failed load.
    EXPECT_TRUE(form->Timer1->isActive());
}

} // namespace
