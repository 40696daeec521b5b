#include "CreateSetVal.h"

#include "MainForm.h"
#include "formposition.h"
#include "frmSetValue1.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <map>

namespace {

// The threads not freed yet, by id: a free request that arrives after
// FinishAll has freed its thread finds nothing. User-interface thread only.
struct LiveThreads {
    uint64_t next = 1;
    std::map<uint64_t, MyFormThread*> byId;
};

LiveThreads& Live() {
    static LiveThreads live;
    return live;
}

} // namespace

MyFormThread::MyFormThread(TChatForm* owner) : owner_(owner), id_(Live().next++) {
    Live().byId[id_] = this;
    Resume();
}

MyFormThread::~MyFormThread() {
    Shutdown();
}

void MyFormThread::Execute() {
    Synchronize([this] {
        if (!cancelled_ && owner_) ShowSetValForm(owner_);
    });
    const uint64_t id = id_;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [id] { Free(id); }, Qt::QueuedConnection);
}

void MyFormThread::Free(uint64_t id) {
    const auto it = Live().byId.find(id);
    if (it == Live().byId.end()) return;
    MyFormThread* thread = it->second;
    Live().byId.erase(it);
    delete thread;
}

void MyFormThread::FinishAll(const TChatForm* owner) {
    std::map<uint64_t, MyFormThread*> mine;
    for (auto it = Live().byId.begin(); it != Live().byId.end();) {
        if (it->second->owner_.data() == owner) {
            it->second->cancelled_ = true;
            mine.insert(*it);
            it = Live().byId.erase(it);
        } else {
            ++it;
        }
    }
    // Each waits serving the calls of the user-interface thread, its own
    // call among them.
    for (auto& [id, thread] : mine)
        delete thread;
}

void ShowSetValForm(TChatForm* owner) {
    auto* form = new TfrmSetVal(owner);
    ShowWithKeyboard(form);
}
