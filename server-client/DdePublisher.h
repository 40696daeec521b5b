// What the two DDE publisher threads share. Each publishes one register table
// (input or holding) as items "r" + address under its topic: it has the
// user-interface thread create the items of the chosen range a step at a
// time, then every 50 ms run an exchange pass that copies changed registers
// into their items and numbers poked into items back into the registers, and
// on a stop request delete the items, highest address first. The items, the
// registers, the DDE marks of the flag bytes and the menu item are touched
// only on the user-interface thread; the thread itself polls the main
// window's flags and publishes its per-cent figure between the steps.
#pragma once

#include "threads.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

class DdeServerItem;
class DdeTopic;
class TChatForm;
class TDdeTopicForm;

// The per-cent figure of a creation or deletion of the items of low..high
// (low < high) that has reached address i: 0 at low, 100 at high, a half
// rounded to the even number.
int32_t DDEJobPerCent(int32_t low, int32_t high, int32_t i);

// The register value a text poked into an item stands for: false, leaving
// the register as it is, when the trimmed text is the register's present
// decimal text, empty or no whole integer. A number outside the 32-bit range
// stands for the present value; otherwise its low 16 bits count.
bool PokedRegisterValue(const QString& text, uint16_t present, uint16_t& value);

class TDdePublisher : public TThread {
public:
    static constexpr int Registers = 65536;
    // Items one step on the user-interface thread creates or deletes: the
    // thread looks at its flags and its per-cent figure moves between steps.
    static constexpr int StepItems = 1024;

    ~TDdePublisher() override;

protected:
    enum class Table { Input, Holding };
    using LastValues = std::array<uint16_t, Registers>;
    using ServerItems = std::array<DdeServerItem*, Registers>;

    // `last` and `items` are the derived thread's tables; they are first used
    // when the thread runs.
    TDdePublisher(TChatForm& form, Table table, LastValues& last, ServerItems& items);

    // The thread body.
    void Publish();

    // The highest address whose item exists; DDELowAddress - 1 when none.
    std::atomic<int32_t> IGotThisFar{-1};
    // The range, copied when the thread starts.
    int32_t DDELowAddress = 0;
    int32_t DDEHighAddress = 0;

private:
    void CreateDDEItems();
    void DeleteDDEItems();
    // One exchange pass, on the user-interface thread.
    void SyncDDEItems();
    // Steps on the user-interface thread; false on an error.
    bool CreateStep();
    void DeleteStep(int32_t& lastDeleted);
    void TakePoke(int32_t address);
    void NotePoke(DdeServerItem& item);
    void ClearPoke(int32_t address);
    // Runs fn on the user-interface thread; false when it raised an error or
    // that thread serves no more calls.
    bool OnUiThread(const std::function<void()>& fn);
    TDdeTopicForm* TopicForm() const;
    void Wait150WhileSet(const std::atomic<bool>& flag);

    TChatForm& form_;
    const Table table_;
    LastValues& last_;
    ServerItems& items_;
    std::array<uint16_t, Registers>& registers_;
    std::atomic<bool>& startRequest_;
    std::atomic<bool>& stopRequest_;
    std::atomic<bool>& running_;
    std::atomic<bool>& otherRunning_;
    std::atomic<int32_t>& perCent_;
    const uint8_t mark_;

    // User-interface thread only: the items poked since the last pass, as
    // the topic reports them, so that a quiet pass reads no item.
    std::array<uint8_t, Registers> poked_{};
    int pokedCount_ = 0;
    DdeTopic* pokeTopic_ = nullptr; // the topic whose poke handler is ours
};
