/*
 * Keeps one DDE service alive as long as topic forms exist: the first form creates it, each form
 * adds and removes its own topic, and the last one destroyed deletes it.
 */
#include "DdeTopicForm.h"

#include "dde.h"

#include <QDebug>

namespace {
DdeServer* Service = nullptr;
int TopicForms = 0;
} // namespace

DdeServer* DdeService() {
    return Service;
}

TDdeTopicForm::TDdeTopicForm(const QString& caption, QWidget* parent) : QWidget(parent) {
    setWindowTitle(caption);
    if (TopicForms++ == 0) {
        Service = new DdeServer;
        // Without an endpoint the items still exist; nobody can reach them.
        if (!Service->Open())
            qWarning().noquote() << "DDE service" << Service->Service()
                                 << "not registered:" << Service->LastError();
    }
    topic_ = Service->CreateTopic(caption);
}

TDdeTopicForm::~TDdeTopicForm() {
    // The topic goes first, while the service that made it still exists.
    if (Service) Service->DeleteTopic(topic_);
    if (--TopicForms == 0) {
        delete Service;
        Service = nullptr;
    }
}
