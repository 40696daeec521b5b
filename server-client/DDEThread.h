// The publisher thread of the input registers: their items under the topic
// "input", marked RW_INPUT_DDE.
#pragma once

#include "DdePublisher.h"

class DDEThread1 final : public TDdePublisher {
public:
    explicit DDEThread1(TChatForm& form);
    ~DDEThread1() override;

protected:
    void Execute() override;

private:
    LastValues PrevInputReg;
    ServerItems DDEIServer;
};
