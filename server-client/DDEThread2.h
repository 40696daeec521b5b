// The publisher thread of the holding registers: their items under the topic
// "holding", marked RW_HOLD_DDE. It creates its items only once the input
// items are made and deletes them only once the input thread has ended.
#pragma once

#include "DdePublisher.h"

class DDEThread3 final : public TDdePublisher {
public:
    explicit DDEThread3(TChatForm& form);
    ~DDEThread3() override;

protected:
    void Execute() override;

private:
    LastValues PrevHoldReg;
    ServerItems DDEHServer;
};
