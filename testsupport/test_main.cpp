// Shared main of every test program: the application object on the offscreen
// platform with a desktop's screen, message boxes answered and recorded
// instead of shown, and a global atom table of the program's own.
#include "atoms.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {
std::mutex boxMutex;
std::vector<MessageBoxRequest> boxes;
std::function<int(const MessageBoxRequest&)> answer;
} // namespace

std::vector<MessageBoxRequest> RecordedBoxes() {
    std::lock_guard<std::mutex> lock(boxMutex);
    return boxes;
}

std::vector<MessageBoxRequest> TakeRecordedBoxes() {
    std::lock_guard<std::mutex> lock(boxMutex);
    std::vector<MessageBoxRequest> out;
    // Taking and emptying happen under one lock, so a box recorded meanwhile is neither lost nor
    // returned twice.
    out.swap(boxes);
    return out;
}

void AnswerBoxesWith(std::function<int(const MessageBoxRequest&)> fn) {
    std::lock_guard<std::mutex> lock(boxMutex);
    answer = std::move(fn);
}

int main(int argc, char** argv) {
    // The offscreen platform's own screen is smaller than most desktops';
    // windows open at their default size on a screen of 1920 by 1080.
    QTemporaryDir screenFolder(QDir::tempPath() + "/screen-XXXXXX");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || QByteArray(platform) == "offscreen") {
        const QString config = screenFolder.filePath("screen.json");
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920,
                          "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            file.close();
            setenv("QT_QPA_PLATFORM", QFile::encodeName("offscreen:configfile=" + config), 1);
        } else {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
    }
    // Windows that tests create mark their ports and flashing in it, and no
    // test may see or change the user's.
    std::unique_ptr<QTemporaryDir> atomFolder;
    if (!std::getenv(AtomTableVariable)) {
        atomFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/atoms-XXXXXX");
        setenv(AtomTableVariable, QFile::encodeName(atomFolder->filePath("table")).constData(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    app.Title = QStringLiteral("test");
    SetMessageBoxHook([](const MessageBoxRequest& r) {
        std::lock_guard<std::mutex> lock(boxMutex);
        boxes.push_back(r);
        if (answer) return answer(r);
        switch (r.flags & 0x0F) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return static_cast<int>(IDYES);
        default:
            return static_cast<int>(IDOK);
        }
    });
    return RUN_ALL_TESTS();
}
