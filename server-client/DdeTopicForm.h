// The hidden windows whose captions name the DDE topics of the program's
// service ("input" and "holding"). They own the topics and so the items the
// publisher threads create; the items go with them.
#pragma once

#include <QString>
#include <QWidget>

class DdeServer;
class DdeTopic;

class TDdeTopicForm : public QWidget {
    Q_OBJECT
public:
    // Registers the program's service with the first topic form.
    explicit TDdeTopicForm(const QString& caption, QWidget* parent = nullptr);
    ~TDdeTopicForm() override;

    DdeTopic* Topic() const { return topic_; }

private:
    DdeTopic* topic_ = nullptr;
};

// The program's DDE server while a topic form exists, else null. Its service
// is the executable's base name.
DdeServer* DdeService();
