#include "MainForm.h"
#include "ServerTestSupport.h"
#include "aboutfrm1.h"
#include "testsupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        TakeRecordedBoxes();
        testPort = UseFreeServerPort();
        form = std::make_unique<TChatForm>();
    }
    void TearDown() override { form.reset(); }
    QAction* Action(const char* name) { return form->findChild<QAction*>(QLatin1String(name)); }
    std::unique_ptr<TChatForm> form;
    uint16_t testPort = 0;
};

struct MenuItem {
    const char* name;
    const char* parent; // objectName of the menu holding it; "" for the menu bar
    const char* caption;
    const char* shortcut;
    int checked; // -1: not checkable
    bool enabled;
};

const MenuItem kMenu[] = {
    {"File1", "", "&File", "", -1, true},
    {"Open1", "File1", "&Open...", "Ctrl+O", -1, true},
    {"Save1", "File1", "&Save As...", "Ctrl+S", -1, true},
    {"Exit1", "File1", "E&xit", "Alt+F4", -1, true},
    {"About1", "File1", "&About...", "", -1, true},
    {"Edit2", "", "&Edit", "", -1, true},
    {"ValueList1", "Edit2", "&Value List", "", -1, true},
    {"Edit1", "ValueList1", "&Edit", "Ctrl+E", 0, true},
    {"Monitor1", "ValueList1", "&Monitor", "Ctrl+M", 1, true},
    {"Copytoclipboard1", "ValueList1", "&Copy", "Ctrl+C", -1, true},
    {"Setregister2", "Edit2", "Set &Register Value", "Ctrl+R", -1, true},
    {"Initialize1", "Edit2", "Initiali&ze", "", -1, true},
    {"InputRegisters1", "Initialize1", "&Input Registers", "", -1, true},
    {"Allto02", "InputRegisters1", "All to '0'", "", -1, true},
    {"Ascendingvalue2", "InputRegisters1", "Ascending", "", -1, true},
    {"HoldingRegisters1", "Initialize1", "&Holding Registers", "", -1, true},
    {"Allto01", "HoldingRegisters1", "&All to '0'", "", -1, true},
    {"Ascendingvalue1", "HoldingRegisters1", "A&scending", "", -1, true},
    {"View1", "", "&View", "", -1, true},
    {"Showregistersathex", "View1", "&Registers as Hex", "Ctrl+Alt+H", 0, true},
    {"ShowHex", "View1", "Values as &Hex", "Ctrl+H", 0, true},
    {"Options1", "", "&Options", "", -1, true},
    {"Modbus1", "Options1", "&Modbus", "", -1, true},
    {"ActiveMBFunctions1", "Modbus1", "&Active MB Functions", "", -1, true},
    {"FC31", "ActiveMBFunctions1", "FC&3", "", 1, true},
    {"FC41", "ActiveMBFunctions1", "FC&4", "", 1, true},
    {"FC61", "ActiveMBFunctions1", "FC&6", "", 1, true},
    {"FC71", "ActiveMBFunctions1", "FC&7", "", 1, true},
    {"FC81", "ActiveMBFunctions1", "FC&8", "", 1, true},
    {"FC161", "ActiveMBFunctions1", "FC&16", "", 1, true},
    {"FC221", "ActiveMBFunctions1", "FC&22", "", 1, true},
    {"FC231", "ActiveMBFunctions1", "F&C23", "", 1, true},
    {"UsewrongTI1", "Modbus1", "&Return Incorrect TI", "", 0, true},
    {"ReturnIncorrectProtocolID1", "Modbus1", "Return Incorrect Protocol &ID", "", 0, true},
    {"ReturnIncorrectLengthHB1", "Modbus1", "Return Incorrect &Length High Byte", "", 0, true},
    {"ReturnException1", "Modbus1", "Return &Exception", "", -1, true},
    {"exp1", "ReturnException1", "&Illegal Function", "", 0, true},
    {"exp2", "ReturnException1", "Illegal &Data Address", "", 0, true},
    {"exp3", "ReturnException1", "Illegal Data &Value", "", 0, true},
    {"exp4", "ReturnException1", "&Slave Device Failure", "", 0, true},
    {"exp5", "ReturnException1", "&Acknowledge", "", 0, true},
    {"exp6", "ReturnException1", "Slave Device &Busy", "", 0, true},
    {"exp7", "ReturnException1", "&Negative Acknowledge", "", 0, true},
    {"exp8", "ReturnException1", "&Memory Parity Error", "", 0, true},
    {"exp10", "ReturnException1", "&Gateway Path Unavailable", "", 0, true},
    {"exp11", "ReturnException1", "Gateway &Target Device Failed to Respond", "", 0, true},
    {"Useaddressoffset1", "Modbus1", "&Use Address Offset", "Ctrl+Alt+O", 0, true},
    {"PostponeReply1", "Modbus1", "Reply Out of &Synch", "Ctrl+Alt+S", 0, true},
    {"menuScanner", "Modbus1", "Register S&canner...", "Ctrl+Alt+C", -1, true},
    {"TCP1", "Options1", "T&CP", "", -1, true},
    {"Port1", "TCP1", "&Port", "", -1, true},
    {"Listen", "Port1", "&Monitor Port 502", "Ctrl+P", 1, true},
    {"Changeport1", "Port1", "Cha&nge Port...", "Ctrl+N", -1, true},
    {"Releaseportblocking1", "Port1", "Purg&e Port Usage Blocking(s)", "", -1, true},
    {"DisableNagle1", "TCP1", "Disable &Nagle", "", -1, true},
    {"mConnection1", "DisableNagle1", "Connection #&1", "", 0, false},
    {"mConnection2", "DisableNagle1", "Connection #&2", "", 0, false},
    {"menuFreeSocket", "TCP1", "Release Connection if &Unused >1 min", "", 1, true},
    {"DDE1", "Options1", "&DDE Server...", "", 0, true},
    {"Usetooltips1", "Options1", "&Show Tooltips", "Ctrl+T", 1, true},
    {"Setregister1", "PopupMenu1", "Set register value", "", -1, true},
    {"ReadPopUp", "PopupMenuRW", "Read", "", 0, true},
    {"WritePopUp", "PopupMenuRW", "Write", "", 0, true},
    {"PopUpClient", "PopupMenuRW", "Hide Client", "", -1, true},
};

TEST_F(MainFormTest, MenuTreeHoldsEveryItemAsDesigned) {
    int previousIndex = -1;
    QString previousParent;
    for (const MenuItem& item : kMenu) {
        SCOPED_TRACE(item.name);
        QAction* action = Action(item.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QString::fromUtf8(item.caption));
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(item.shortcut)));
        EXPECT_EQ(action->isCheckable(), item.checked >= 0);
        if (item.checked >= 0) {
            EXPECT_EQ(action->isChecked(), item.checked == 1);
        }
        EXPECT_EQ(action->isEnabled(), item.enabled);
        EXPECT_TRUE(action->isVisible());
        // Each item stands in its menu, in the order of the table.
        const QString parentName = QString::fromLatin1(item.parent);
        const QList<QAction*> siblings = parentName.isEmpty()
                                             ? form->menuBar()->actions()
                                             : form->findChild<QMenu*>(parentName)->actions();
        const int index = static_cast<int>(siblings.indexOf(action));
        ASSERT_GE(index, 0);
        if (parentName == previousParent) {
            EXPECT_GT(index, previousIndex);
        }
        previousParent = parentName;
        previousIndex = index;
    }
    QAction* client = Action("Client");
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->text(), QStringLiteral("&Client..."));
    EXPECT_FALSE(client->isVisible());
    EXPECT_TRUE(form->menuBar()->actions().contains(client));
}

TEST_F(MainFormTest, StartsWithItsDesignedControlsAndState) {
    ASSERT_EQ(form->ComboBoxAddress->count(), 6552);
    EXPECT_EQ(form->ComboBoxAddress->itemText(0), QStringLiteral("0"));
    EXPECT_EQ(form->ComboBoxAddress->itemText(1), QStringLiteral("10"));
    EXPECT_EQ(form->ComboBoxAddress->itemText(6551), QStringLiteral("65510"));
    EXPECT_EQ(form->ComboBoxAddress->currentText(), QStringLiteral("0"));
    ASSERT_EQ(form->ComboBoxUID->count(), 256);
    EXPECT_EQ(form->ComboBoxUID->itemText(255), QStringLiteral("255"));
    EXPECT_EQ(form->ComboBoxUID->currentText(), QStringLiteral("0"));
    EXPECT_TRUE(form->RBHold->isChecked());
    EXPECT_FALSE(form->RBInput->isChecked());
    EXPECT_EQ(form->RG4->ItemIndex(), 1);
    EXPECT_TRUE(form->RG4->isHidden());
    EXPECT_TRUE(form->CheckBoxOffset->isHidden());
    EXPECT_TRUE(form->CheckBoxInterp->isChecked());
    EXPECT_EQ(form->RecBitBtn->text(), QStringLiteral("Start"));
    EXPECT_FALSE(form->RecBitBtn->isEnabled());
    EXPECT_EQ(form->lblClient->text(), QStringLiteral("Disconnected"));
    EXPECT_EQ(form->BitBtnClient->text(), QStringLiteral("Show"));
    EXPECT_EQ(form->width(), 664);
    EXPECT_EQ(form->VLE->rowCount(), ValueListRows);
    for (int i = 0; i < ValueListRows; ++i) {
        EXPECT_EQ(form->HoldKeys[i], QString::number(i));
        EXPECT_EQ(form->InputKeys[i], QString::number(i));
        EXPECT_EQ(form->HoldAddressCache[i], i);
        EXPECT_EQ(form->InputAddressCache[i], i);
    }
    EXPECT_EQ(form->CommSocket1, -1);
    EXPECT_EQ(form->CommSocket2, -1);
    EXPECT_EQ(ClientSocket, -1);
    EXPECT_TRUE(StartupDone);
    EXPECT_EQ(ServerPort, testPort);
    EXPECT_NE(ListenSocket, -1);
    EXPECT_EQ(form->ByteOrderUsed, 1);
    EXPECT_FALSE(OpenFromCommandLine);
    EXPECT_TRUE(form->StatusBar->Panels[1]->text().isEmpty())
        << form->StatusBar->Panels[1]->text().toStdString();
    EXPECT_EQ(form->StatusBar->Panels[0]->width(), 130);
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Ostrel - ")));
    EXPECT_EQ(form->Timer1->interval(), 3040);
    EXPECT_EQ(form->Timer2->interval(), 501);
    EXPECT_EQ(form->Timer3->interval(), 1000);
    EXPECT_EQ(form->Flashtmr->interval(), 3210);
    EXPECT_EQ(form->UpdateMeTimer->interval(), 3000);
    EXPECT_TRUE(form->UpdateMeTimer->isSingleShot());
    EXPECT_FALSE(form->UpdateMeTimer->isActive());
    EXPECT_EQ(form->tmrMonitorSock1->interval(), 1000);
    EXPECT_FALSE(form->tmrMonitorSock1->isActive());
    EXPECT_FALSE(form->tmrMonitorSock2->isActive());
    for (QTimer* t : {form->Timer1, form->Timer2, form->Timer3, form->Flashtmr})
        EXPECT_TRUE(t->isActive()) << t->objectName().toStdString();
    EXPECT_EQ(ChatForm, form.get());
    EXPECT_TRUE(TakeRecordedBoxes().empty());
}

TEST_F(MainFormTest, ClockAndStatusPanels) {
    form->StatusBar->Panels[1]->setText(QStringLiteral("message"));
    QTest::mouseDClick(form->StatusBar->Panels[1], Qt::LeftButton);
    EXPECT_TRUE(form->StatusBar->Panels[1]->text().isEmpty())
        << form->StatusBar->Panels[1]->text().toStdString();
    form->Timer3Timer();
    const QString clock = form->StatusBar->Panels[0]->text();
    const QString date = DateToStr(QDateTime::currentDateTime()) + QLatin1Char(' ');
    EXPECT_TRUE(clock.startsWith(date)) << clock.toStdString();
    EXPECT_EQ(clock.size(), date.size() + TimeToStr(QDateTime::currentDateTime()).size());
}

TEST_F(MainFormTest, TrayDoubleClickMinimizesAndRestores) {
    form->show();
    ASSERT_FALSE(form->isMinimized());
    form->TrayIcon1DblClick();
    EXPECT_TRUE(WaitUntil([&] { return form->isMinimized(); }));
    form->TrayIcon1DblClick();
    EXPECT_TRUE(WaitUntil([&] { return !form->isMinimized(); }));
    form->TrayIcon1DblClick();
    EXPECT_TRUE(WaitUntil([&] { return form->isMinimized(); }));
}

TEST_F(MainFormTest, TooltipsSwitchWithTheirItem) {
    SetApplicationShowHint(true);
    form->Usetooltips1->setChecked(true);
    form->Usetooltips1->trigger();
    EXPECT_FALSE(ApplicationShowHint());
    EXPECT_FALSE(form->Usetooltips1->isChecked());
    form->Usetooltips1->trigger();
    EXPECT_TRUE(ApplicationShowHint());
    EXPECT_TRUE(form->Usetooltips1->isChecked());
}

TEST_F(MainFormTest, UpdateMeTimerRequestsOneRefresh) {
    RefreshRequested = false;
    form->UpdateMeTimer->start();
    form->UpdateMeTimerTimer();
    EXPECT_TRUE(RefreshRequested);
    EXPECT_FALSE(form->UpdateMeTimer->isActive());
}

TEST_F(MainFormTest, AboutBoxShowsVersionAndBitness) {
    QString caption, version, bits;
    QSize size, picture;
    bool closedByEsc = false;
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<TAboutfrm*>(QApplication::activeModalWidget());
        if (!about) return;
        caption = about->windowTitle();
        version = about->Label1->text();
        bits = about->Label2->text();
        size = about->size();
        picture = about->Image1->size();
        EXPECT_EQ(about->Image1->pos(), QPoint(0, 0));
        QTest::keyClick(about, Qt::Key_Escape);
        closedByEsc = !about->isVisible();
        if (!closedByEsc) about->reject();
    });
    form->About1Click();
    EXPECT_EQ(caption, QStringLiteral("About  Ostrel"));
    EXPECT_EQ(version, QStringLiteral("Version: 1.8.2"));
    EXPECT_EQ(bits, sizeof(void*) == 4 ? QStringLiteral("32-bit") : QStringLiteral("64-bit"));
    EXPECT_EQ(size, QSize(picture.width(), picture.height() + 30));
    EXPECT_TRUE(closedByEsc);
}

TEST_F(MainFormTest, AboutBoxClosesOnPictureClick) {
    TAboutfrm about(form.get());
    about.show();
    ASSERT_TRUE(about.isVisible());
    QTest::mouseClick(about.Image1, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    about.show();
    about.FormKeyPress(QLatin1Char('a'));
    EXPECT_TRUE(about.isVisible());
    about.FormKeyPress(QChar(27));
    EXPECT_FALSE(about.isVisible());
}

TEST(StartupArgument, ClassifiesTheFirstArgument) {
    const struct {
        QStringList args;
        StartupArgument expected;
    } cases[] = {
        {{}, StartupArgument::None},
        {{QStringLiteral("/POWER_OF_ATOM")}, StartupArgument::PowerOfAtom},
        {{QStringLiteral("/power_of_atom  ")}, StartupArgument::PowerOfAtom},
        {{QStringLiteral("  /Power_Of_Atom\t"), QStringLiteral("x.ostrel")},
         StartupArgument::PowerOfAtom},
        {{QStringLiteral("/tmp/set.ostrel"), QStringLiteral("/POWER_OF_ATOM")},
         StartupArgument::RegisterList},
        {{QStringLiteral("/POWER_OF_ATOMS")}, StartupArgument::RegisterList},
        {{QStringLiteral("/POWER OF ATOM")}, StartupArgument::RegisterList},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyStartupArgument(c.args), c.expected) << c.args.join('|').toStdString();
}

TEST_F(MainFormTest, CloseWaitsForTheDdeThreadsToStop) {
    form->show();
    form->InputDDEThreadRunning = true;
    form->HoldDDEThreadRunning = true;
    // The threads answer their stop requests a little later, one by one.
    QTimer::singleShot(50, [&] {
        EXPECT_TRUE(form->StopInputDDEThread);
        form->InputDDEThreadRunning = false;
    });
    QTimer::singleShot(120, [&] {
        EXPECT_TRUE(form->StopHoldDDEThread);
        form->HoldDDEThreadRunning = false;
    });
    QElapsedTimer clock;
    clock.start();
    bool canClose = false;
    form->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_GE(clock.elapsed(), 110);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(form->InputDDEThreadRunning);
    EXPECT_FALSE(form->HoldDDEThreadRunning);
}

// Opened, the list of 256 identifiers shows about 20 of them and scrolls to
// the others.
TEST_F(MainFormTest, TheUidListShowsTwentyRowsAndScrolls) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QComboBox* box = form->ComboBoxUID;
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(WaitUntil([&] { return list->isVisible(); }, 2000));
    QTest::qWait(50);
    const int row = list->visualRect(box->model()->index(0, 0)).height();
    ASSERT_GT(row, 0);
    EXPECT_GE(list->viewport()->height(), 18 * row);
    EXPECT_LE(list->viewport()->height(), 22 * row);
    EXPECT_LT(list->window()->frameGeometry().bottom(),
              box->screen()->availableGeometry().bottom());
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    // End goes to the last identifier, which is then in view; Enter takes it.
    QTest::keyClick(list, Qt::Key_End);
    const QModelIndex last = box->model()->index(255, 0);
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(last)));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(WaitUntil([&] { return !list->isVisible(); }, 2000));
    EXPECT_EQ(box->currentText(), QStringLiteral("255"));
}

TEST_F(MainFormTest, ExitClosesTheWindowWithoutDdeThreads) {
    form->show();
    form->Exit1->trigger();
    EXPECT_FALSE(form->isVisible());
}

TEST(MainFormLifetime, WindowsCanBeCreatedOneAfterAnother) {
    for (int i = 0; i < 3; ++i) {
        auto form = std::make_unique<TChatForm>();
        EXPECT_EQ(ChatForm, form.get());
        form->HoldReg[65535] = 7;
        form.reset();
        EXPECT_EQ(ChatForm, nullptr);
    }
}

} // namespace
