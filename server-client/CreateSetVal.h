// The short-lived worker that has the user-interface thread open a register
// value editor, so that the editor opens once the event that asked for it
// has been handled.
#pragma once

#include "threads.h"

#include <QPointer>

#include <cstdint>

class TChatForm;

class MyFormThread final : public TThread {
public:
    // Starts at once; the thread is freed on the user-interface thread once
    // its call has run.
    explicit MyFormThread(TChatForm* owner);
    ~MyFormThread() override;

    // For the destruction of `owner`: waits for its threads that have not
    // opened their editor yet, opens none, and frees them.
    static void FinishAll(const TChatForm* owner);

protected:
    void Execute() override;

private:
    static void Free(uint64_t id);

    // Read and written on the user-interface thread only.
    QPointer<TChatForm> owner_;
    bool cancelled_ = false;
    const uint64_t id_;
};

// Creates a value editor owned by `owner` and shows it.
void ShowSetValForm(TChatForm* owner);
