// Preloaded into a program that a test starts as a process of its own: every
// message box is written to the file named by BOX_RECORD, a line each
// ("caption<TAB>text", line breaks as "\n"), and answered with Yes or OK
// instead of being shown. Other dialogs run as they would. The program
// itself is not changed for it.
#include <QByteArray>
#include <QMessageBox>

#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

void Record(const QMessageBox& box) {
    const char* path = std::getenv("BOX_RECORD");
    if (!path) return;
    QByteArray line = box.windowTitle().toUtf8() + '\t' + box.text().toUtf8();
    line.replace('\n', "\\n");
    line += '\n';
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t n = ::write(fd, line.constData(), line.size());
    ::close(fd);
}

} // namespace

int QDialog::exec() {
    if (auto* box = qobject_cast<QMessageBox*>(this)) {
        Record(*box);
        return box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok;
    }
    using Exec = int (*)(QDialog*);
    static const auto real = reinterpret_cast<Exec>(dlsym(RTLD_NEXT, "_ZN7QDialog4execEv"));
    return real ? real(this) : Rejected;
}
