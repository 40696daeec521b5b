/*
 * Mirrors one register table into DDE items and takes poked numbers back into the table. Publish
 * loops on the worker thread and reacts to the start and stop flags, while CreateStep, DeleteStep
 * and SyncDDEItems reach the user-interface thread through OnUiThread. IGotThisFar ties them
 * together: creation raises it, deletion lowers it, and the exchange pass and NotePoke go no
 * further than it. NotePoke merely marks an address; the next exchange pass reads the item's text.
 */
#include "DdePublisher.h"

#include "MainForm.h"
#include "NumericText.h"
#include "dde.h"
#include "frmDDEHold.h"
#include "frmDDEInput.h"
#include "sysutils.h"

#include <QAction>
#include <QMetaObject>

#include <algorithm>
#include <cstring>

// Rounds the share still to go and subtracts it from 100. For 0..8 at 1 the share is 700 / 8 = 87
// rest 4, a tie on an odd number, so it becomes 88 and the result is 12. At 3 it is 62 rest 4,
// already even, and the result is 38. Equal bounds would divide by zero, so callers test for them
// first.
int32_t DDEJobPerCent(int32_t low, int32_t high, int32_t i) {
    const int64_t numerator = int64_t(high - i) * 100, span = int64_t(high) - low;
    int64_t share = numerator / span;
    const int64_t twiceRest = 2 * (numerator % span);
    if (twiceRest > span || (twiceRest == span && share % 2 != 0)) ++share;
    return static_cast<int32_t>(100 - share);
}

bool PokedRegisterValue(const QString& text, uint16_t present, uint16_t& value) {
    const QString trimmed = Trim(text);
    if (trimmed.isEmpty() || trimmed == QString::number(present) || !IsIntegerText(trimmed))
        return false;
    // The cast keeps the low 16 bits: 70000 becomes 4464.
    value = static_cast<uint16_t>(StrToIntDef(trimmed, present));
    return true;
}

TDdePublisher::TDdePublisher(TChatForm& form, Table table, LastValues& last, ServerItems& items)
    : form_(form), table_(table), last_(last), items_(items),
      registers_(table == Table::Input ? form.InputReg : form.HoldReg),
      startRequest_(table == Table::Input ? form.StartInputDDEReq : form.StartHoldDDEReq),
      stopRequest_(table == Table::Input ? form.StopInputDDEThread : form.StopHoldDDEThread),
      running_(table == Table::Input ? form.InputDDEThreadRunning : form.HoldDDEThreadRunning),
      otherRunning_(table == Table::Input ? form.HoldDDEThreadRunning : form.InputDDEThreadRunning),
      perCent_(table == Table::Input ? form.DDEJobInputDonePerCent : form.DDEJobHoldDonePerCent),
      mark_(table == Table::Input ? RW_INPUT_DDE : RW_HOLD_DDE) {}

TDdePublisher::~TDdePublisher() {
    // Destroyed on the user-interface thread once the thread has ended.
    TDdeTopicForm* topicForm = TopicForm();
    // The handler captures this object, so it must not outlive it. pokeTopic_ is used only after
    // it matches the form's current topic, because the topic may have gone with its form.
    if (pokeTopic_ && topicForm && topicForm->Topic() == pokeTopic_) pokeTopic_->OnPoke = nullptr;
}

TDdeTopicForm* TDdePublisher::TopicForm() const {
    if (table_ == Table::Input) return ddeinput;
    return ddeholding;
}

bool TDdePublisher::OnUiThread(const std::function<void()>& fn) {
    try {
        return Synchronize(fn);
    } catch (...) {
        return false;
    }
}

// Also returns on a stop request or termination with the flag still set, so the caller has to test
// both again.
void TDdePublisher::Wait150WhileSet(const std::atomic<bool>& flag) {
    while (flag && !stopRequest_ && !Terminated())
        SleepInterruptible(150);
}

void TDdePublisher::Publish() {
    running_ = true;
    DDELowAddress = form_.DDELowAddress;
    DDEHighAddress = form_.DDEHighAddress;
    // One below the range means no items: an exchange pass or a deletion then has nothing to walk.
    IGotThisFar = DDELowAddress - 1;
    std::fill(items_.begin(), items_.end(), nullptr);
    while (!Terminated()) {
        if (stopRequest_) {
            DeleteDDEItems();
            break;
        }
        if (startRequest_) {
            form_.SetMyPriority();
            CreateDDEItems();
            // Cleared only after creation has finished or given up, because the holding thread
            // waits for the input table's flag to drop before it creates its own items.
            startRequest_ = false;
        } else {
            OnUiThread([this] { SyncDDEItems(); });
        }
        SleepInterruptible(50);
    }
    stopRequest_ = false;
    running_ = false;
    form_.SetMyPriority();
    // The user-interface thread frees the thread object.
    TChatForm* form = &form_;
    // Queued, so this thread does not wait for the call. The lambda carries the form pointer
    // instead of this, which may be gone when it runs.
    QMetaObject::invokeMethod(
        form, [form] { form->ReapDDEThreads(); }, Qt::QueuedConnection);
}

void TDdePublisher::CreateDDEItems() {
    IGotThisFar = DDELowAddress - 1;
    // For 0..2500 the steps end at 1023, 2047 and 2500. A failed step ends the creation, and the
    // items made so far stay published.
    while (IGotThisFar < DDEHighAddress) {
        // The input items come first.
        if (table_ == Table::Holding) Wait150WhileSet(form_.StartInputDDEReq);
        if (stopRequest_ || Terminated()) {
            startRequest_ = false;
            return;
        }
        bool created = false;
        if (!OnUiThread([&] { created = CreateStep(); })) return;
        // A single address has no span to divide by, and before the first item there is no
        // progress to show.
        if (DDELowAddress != DDEHighAddress && IGotThisFar >= DDELowAddress)
            perCent_ = DDEJobPerCent(DDELowAddress, DDEHighAddress, IGotThisFar);
        if (!created) return;
    }
}

bool TDdePublisher::CreateStep() {
    TDdeTopicForm* topicForm = TopicForm();
    DdeTopic* topic = topicForm ? topicForm->Topic() : nullptr;
    if (!topic) return false;
    if (pokeTopic_ != topic) {
        pokeTopic_ = topic;
        topic->OnPoke = [this](DdeServerItem& item) { NotePoke(item); };
    }
    const int32_t end = std::min(DDEHighAddress, IGotThisFar + StepItems);
    for (int32_t i = IGotThisFar + 1; i <= end; ++i) {
        if (stopRequest_ || Terminated()) break;
        DdeServerItem* item = topic->CreateItem(QLatin1Char('r') + QString::number(i),
                                                QString::number(registers_[i]));
        if (!item) return false;
        items_[i] = item;
        last_[i] = registers_[i];
        form_.IHRegRW[i] |= mark_;
        // Raised last, once the item, its last value and its mark are in place. If creating item i
        // fails, the count stays at i - 1 and deletion covers just the finished items.
        IGotThisFar = i;
    }
    return true;
}

void TDdePublisher::DeleteDDEItems() {
    // Looked at on the user-interface thread, which asks for the end: a
    // thread asked to end leaves the menu item alone.
    const auto setMenuItem = [this](bool enabled) {
        OnUiThread([this, enabled] {
            if (!Terminated()) form_.DDE1->setEnabled(enabled);
        });
    };
    setMenuItem(false);
    // The input items go first.
    if (table_ == Table::Holding)
        while (form_.InputDDEThreadRunning && !Terminated())
            SleepInterruptible(150);
    while (!Terminated() && IGotThisFar >= DDELowAddress) {
        // Stays -1 when the step ended before deleting anything, and the figure is then left
        // alone.
        int32_t lastDeleted = -1;
        if (!OnUiThread([&] { DeleteStep(lastDeleted); })) break;
        if (DDELowAddress != DDEHighAddress && lastDeleted >= 0)
            perCent_ = DDEJobPerCent(DDELowAddress, DDEHighAddress, lastDeleted);
    }
    // While the other publisher still runs the menu item stays disabled; the one that finishes
    // last enables it.
    if (!otherRunning_ && !Terminated()) setMenuItem(true);
}

void TDdePublisher::DeleteStep(int32_t& lastDeleted) {
    TDdeTopicForm* topicForm = TopicForm();
    DdeTopic* topic = topicForm ? topicForm->Topic() : nullptr;
    // With items up to 2500 and a low address of 0, this step runs from 2500 down to 1477, which
    // is 1024 items.
    const int32_t end = std::max(DDELowAddress, IGotThisFar - StepItems + 1);
    for (int32_t i = IGotThisFar; i >= end; --i) {
        if (Terminated()) break;
        if (topic && items_[i]) topic->DeleteItem(items_[i]);
        items_[i] = nullptr;
        ClearPoke(i);
        // Clears this table's bit alone: removing 8 leaves the holding mark 16 and the read and
        // write bits as they were.
        form_.IHRegRW[i] &= static_cast<uint8_t>(~mark_);
        IGotThisFar = i - 1;
        lastDeleted = i;
    }
    // The handler stays until the last item is gone, so an interrupted deletion still has it in
    // place.
    if (IGotThisFar < DDELowAddress && topic && pokeTopic_ == topic) {
        topic->OnPoke = nullptr;
        pokeTopic_ = nullptr;
    }
}

void TDdePublisher::SyncDDEItems() {
    constexpr int32_t Block = 256; // registers compared at once
    const int32_t last = IGotThisFar;
    for (int32_t block = DDELowAddress; block <= last; block += Block) {
        if (stopRequest_) return;
        const int32_t end = std::min(last, block + Block - 1);
        // Unchanged blocks are skipped with one comparison; for 10..600 they are 10..265, 266..521
        // and 522..600. A single poke anywhere makes the pass look at each address, since a poke
        // does not show in the registers.
        if (pokedCount_ == 0 && std::memcmp(&registers_[block], &last_[block],
                                            size_t(end - block + 1) * sizeof last_[0]) == 0)
            continue;
        for (int32_t i = block; i <= end; ++i) {
            try {
                if (registers_[i] != last_[i]) {
                    // The register wins over a poke since the last pass.
                    ClearPoke(i);
                    last_[i] = registers_[i];
                    if (items_[i]) items_[i]->SetText(QString::number(last_[i]));
                } else if (poked_[i]) {
                    // Unmarked before the text is read, so an item that raises an error is not
                    // tried again on every pass.
                    ClearPoke(i);
                    TakePoke(i);
                }
            } catch (...) {
                // One item's error spoils no other.
            }
        }
    }
}

void TDdePublisher::TakePoke(int32_t address) {
    DdeServerItem* item = items_[address];
    if (!item) return;
    uint16_t value = 0;
    // Register and last value are written together, so the next pass does not take this write for
    // a change. With 5 in the register, a poke of 70000 stores 4464, while a poke of abc stores
    // nothing and the item goes back to 5.
    if (PokedRegisterValue(item->Text(), last_[address], value))
        last_[address] = registers_[address] = value;
    // The item shows what the register holds, not what was poked.
    item->SetText(QString::number(last_[address]));
}

void TDdePublisher::NotePoke(DdeServerItem& item) {
    bool ok = false;
    const int32_t address = item.Name().mid(1).toInt(&ok);
    // The range tests come before the array lookups, which they keep in bounds. An address already
    // marked is not counted twice, so pokedCount_ equals the number of marks.
    if (!ok || address < DDELowAddress || address > IGotThisFar || items_[address] != &item ||
        poked_[address])
        return;
    poked_[address] = 1;
    ++pokedCount_;
}

void TDdePublisher::ClearPoke(int32_t address) {
    if (!poked_[address]) return;
    poked_[address] = 0;
    --pokedCount_;
}
