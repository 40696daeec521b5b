// The hidden window of the DDE topic "holding": the holding registers' items.
#pragma once

#include "DdeTopicForm.h"

class Tddeholding : public TDdeTopicForm {
    Q_OBJECT
public:
    explicit Tddeholding(QWidget* parent = nullptr);
    ~Tddeholding() override;
};

extern Tddeholding* ddeholding;
