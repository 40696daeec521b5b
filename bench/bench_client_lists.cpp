// The client's address lists at their largest, on the real windows: a series
// of 1 to 65535 added through the series dialog's OK, added again over the
// full list and removed; one address added to and removed from the middle of
// a full list; the drop-down of the full read box opened; and the register
// view rebuilt over full lists. Each figure is the median of several runs,
// against the bound of one second the series must stay well under.
#include "MainForm.h"
#include "Series1.h"
#include "frmClient1.h"
#include "sysutils.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int Runs = 7;
constexpr double BoundMs = 1000;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(const std::function<void()>& fn) {
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e6;
}

// The series dialog's OK with the range typed into its boxes.
void Series(TfrmClient* client, int32_t type, const char* from, const char* to, bool remove) {
    TfrmSeries dialog(client);
    dialog.SerieType = type;
    dialog.EditLow->setText(QLatin1String(from));
    dialog.Edithigh->setText(QLatin1String(to));
    dialog.CBRemove->setChecked(remove);
    dialog.Button1->click();
}

void Report(const char* what, double ms) {
    std::printf("%-52s %9.2f ms  (%.4f of the 1 s bound)\n", what, ms, ms / BoundMs);
}

// The offscreen platform's notes on what it cannot do are no result.
void Quiet(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1String("This plugin does not support")))
        return;
    qt_message_output(type, context, text);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(Quiet);
    TApplication app(argc, argv);
    SetMessageBoxHook([](const MessageBoxRequest& r) {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(r.text));
        return static_cast<int>(IDOK);
    });
    StartupDone = true;
    ServerPort = 0;
    auto main = std::make_unique<TChatForm>();
    auto client = std::make_unique<TfrmClient>(main.get());
    client->show();
    main->show();
    QCoreApplication::processEvents();

    std::vector<double> add, again, remove, single, single_remove, popup, view;
    for (int run = 0; run < Runs; ++run) {
        add.push_back(Ms([&] { Series(client.get(), SerieHoldRead, "1", "65535", false); }));
        again.push_back(Ms([&] { Series(client.get(), SerieHoldRead, "1", "65535", false); }));
        if (client->HoldReadCount != 65535 || client->ReadCBox->count() != 65535) {
            std::fprintf(stderr, "the list holds %d entries, its box %d\n", client->HoldReadCount,
                         client->ReadCBox->count());
            return 1;
        }
        view.push_back(Ms([&] { main->RefreshValueList(); }));
        popup.push_back(Ms([&] {
            client->ReadCBox->showPopup();
            QCoreApplication::processEvents();
        }));
        if (!client->ReadCBox->view()->isVisible()) {
            std::fprintf(stderr, "the drop-down did not open\n");
            return 1;
        }
        client->ReadCBox->hidePopup();
        QCoreApplication::processEvents();

        // One address out of the middle and back in, as a user does it.
        single_remove.push_back(Ms([&] {
            client->ReadCBox->setCurrentIndex(32767);
            client->btnRemoveRead->click();
        }));
        single.push_back(Ms([&] {
            client->ReadCBox->setEditText(QStringLiteral("32768"));
            client->AddBtnRead->click();
        }));
        remove.push_back(Ms([&] { Series(client.get(), SerieHoldRead, "1", "65535", true); }));
        if (client->HoldReadCount != 0 || client->ReadCBox->count() != 0) {
            std::fprintf(stderr, "the series was not removed\n");
            return 1;
        }
    }
    Report("series 1-65535 added to the empty list", Median(add));
    Report("series 1-65535 added to the full list", Median(again));
    Report("series 1-65535 removed from the full list", Median(remove));
    Report("one address removed from the middle of the full list", Median(single_remove));
    Report("one address added into the middle of the list", Median(single));
    Report("drop-down of the full box opened", Median(popup));
    Report("register view rebuilt over the full list", Median(view));

    // For comparison, a stock box refilled item by item with the same texts,
    // as refilling the box after each edit would do.
    QStringList texts;
    for (int a = 1; a <= 65535; ++a)
        texts << QString::number(a);
    QComboBox stock(client.get());
    stock.setEditable(true);
    std::vector<double> refill, stockPopup;
    for (int run = 0; run < Runs; ++run) {
        refill.push_back(Ms([&] {
            stock.clear();
            stock.addItems(texts);
        }));
        stockPopup.push_back(Ms([&] {
            stock.showPopup();
            QCoreApplication::processEvents();
        }));
        stock.hidePopup();
        QCoreApplication::processEvents();
    }
    const double ratio = Median(refill) / std::max(Median(add), 1e-3);
    Report("reference: a stock box refilled with 65535 items", Median(refill));
    Report("reference: its drop-down opened", Median(stockPopup));
    std::printf("series added / stock refill: %.4f (%.0fx faster)\n", 1 / ratio, ratio);
    return 0;
}
