// The hidden window of the DDE topic "input": the input registers' items.
#pragma once

#include "DdeTopicForm.h"

class Tddeinput : public TDdeTopicForm {
    Q_OBJECT
public:
    explicit Tddeinput(QWidget* parent = nullptr);
    ~Tddeinput() override;
};

extern Tddeinput* ddeinput;
