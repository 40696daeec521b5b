// ddeclient: reads, writes and watches the items of a DDE server.
#include "dde.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

const char Usage[] =
    "Usage: ddeclient [--timeout MS] request SERVICE TOPIC ITEM\n"
    "       ddeclient [--timeout MS] poke SERVICE TOPIC ITEM TEXT\n"
    "       ddeclient [--timeout MS] [--count N] advise SERVICE TOPIC ITEM...\n"
    "\n"
    "Talks to a DDE server of this user, such as Ostrel64 with its topics \"input\"\n"
    "and \"holding\" and items \"r\" followed by a register number. SERVICE TOPIC ITEM\n"
    "may also be written as one word SERVICE|TOPIC!ITEM (quote it in the shell).\n"
    "Names compare without regard to case.\n"
    "\n"
    "  request   prints the item's text\n"
    "  poke      writes TEXT into the item\n"
    "  advise    prints each item's text, then a line for every change:\n"
    "              ITEM: TEXT\n"
    "            and \"ITEM removed\" when the server removes the item; ends when all\n"
    "            items are gone, after N changes and removals with --count, or when\n"
    "            the server goes away\n"
    "\n"
    "  --timeout MS  how long to wait for the server and for each reply (5000)\n"
    "  --count N     advise: end after N notices\n"
    "\n"
    "Control characters and backslashes in advise lines are written as \\xNN and \\\\.\n"
    "Exit status: 0 done, 1 the server refused or could not be reached, 2 usage.\n";

// Returns the exit status for main to pass on.
int UsageError(const char* why) {
    fprintf(stderr, "ddeclient: %s\n\n%s", why, Usage);
    return 2;
}

int Failure(const QString& why) {
    fprintf(stderr, "ddeclient: %s\n", why.toLocal8Bit().constData());
    return 1;
}

// Works on UTF-8 bytes. Those from 0x80 up pass unchanged, so letters beyond ASCII stay whole,
// while a line feed becomes \x0a and cannot split a notice over two lines.
QByteArray Printable(const QString& s) {
    QByteArray out;
    for (const char c : s.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out;
}

void PrintLine(const QString& item, const QString& text) {
    printf("%s: %s\n", Printable(item).constData(), Printable(text).constData());
    // Output to a pipe is buffered in blocks; without the flush a reader would get changes late.
    fflush(stdout);
}

// Accepts 0 to 1 << 30 and leaves value untouched on failure. For "5s" strtol stops at the s, so
// *end is not zero and the text is refused. A number too large for long comes back as the largest
// long and fails the upper bound.
bool ToNumber(const char* text, int& value) {
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    if (!*text || *end || v < 0 || v > 1 << 30) return false;
    value = static_cast<int>(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // A count of -1 never equals the number of notices seen, so advise then runs without that
    // limit.
    int timeout = 5000, count = -1;
    // Options are read only before the command, so a poke text such as "-5" is not taken for one.
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("-"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
            fputs(Usage, stdout);
            return 0;
        }
        if (args.isEmpty()) return UsageError("an option lacks its value");
        const QByteArray value = args.takeFirst().toLocal8Bit();
        int* target = option == QLatin1String("--timeout") ? &timeout
                      : option == QLatin1String("--count") ? &count
                                                           : nullptr;
        if (!target) return UsageError("unknown option");
        if (!ToNumber(value.constData(), *target)) return UsageError("not a whole number");
    }
    if (args.isEmpty()) return UsageError("no command given");
    const QString command = args.takeFirst();
    // SERVICE|TOPIC!ITEM, as DDE links are written.
    if (!args.isEmpty()) {
        const QString link = args.first();
        // For Ostrel64|input!r5, bar is 8 and bang is 14, which gives "Ostrel64", "input" and
        // "r5". Without a bar the result is -1 and the test below fails, as it does when one of
        // the three parts is empty; the words then stay as they are.
        const qsizetype bar = link.indexOf(QLatin1Char('|'));
        const qsizetype bang = link.indexOf(QLatin1Char('!'), bar + 1);
        if (bar > 0 && bang > bar + 1 && bang + 1 < link.size()) {
            // Prepended last part first, so the list ends up as service, topic, item. Further
            // items of an advise follow unchanged.
            args.removeFirst();
            args.prepend(link.mid(bang + 1));
            args.prepend(link.mid(bar + 1, bang - bar - 1));
            args.prepend(link.left(bar));
        }
    }
    const bool request = command == QLatin1String("request");
    const bool poke = command == QLatin1String("poke");
    const bool advise = command == QLatin1String("advise");
    if (!request && !poke && !advise) return UsageError("unknown command");
    // Counted after the split, so both ways of writing a link meet the same limits.
    if ((request && args.size() != 3) || (poke && args.size() != 4) || (advise && args.size() < 3))
        return UsageError("wrong number of arguments");

    DdeClient client;
    // Must come before Connect, which already uses the timeout.
    client.SetTimeout(timeout);
    if (!client.Connect(args[0], args[1])) return Failure(client.LastError());
    if (request) {
        QString text;
        if (!client.Request(args[2], text)) return Failure(client.LastError());
        printf("%s\n", text.toUtf8().constData());
        return 0;
    }
    if (poke) return client.Poke(args[2], args[3]) ? 0 : Failure(client.LastError());

    QStringList advised; // one link per item, however its name is written
    for (qsizetype i = 2; i < args.size(); ++i) {
        QString text;
        if (!client.Advise(args[i], &text)) return Failure(args[i] + ": " + client.LastError());
        PrintLine(args[i], text);
        // With "R1" and "r1" both given, the text is printed twice but only one link is counted.
        // Counting two would leave live above zero after the item's removal.
        if (!advised.contains(args[i].toCaseFolded())) advised << args[i].toCaseFolded();
    }
    qsizetype live = advised.size();
    // With --count 0 the loop does not run, and only the present texts are printed.
    for (int seen = 0; live > 0 && seen != count; ++seen) {
        DdeNotice n;
        // Waits without limit, so a failure here means that the connection is gone. Notices
        // received before that are still printed first.
        if (!client.WaitNotice(n, -1)) return Failure(client.LastError());
        if (n.kind == DdeNotice::Kind::Changed) {
            PrintLine(n.item, n.text);
        } else {
            printf("%s removed\n", Printable(n.item).constData());
            fflush(stdout);
            --live;
        }
    }
    return 0;
}
