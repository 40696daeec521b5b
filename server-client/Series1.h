// The series dialog: adds a range of addresses to one of the client's lists,
// or takes it out, in one edit.
#pragma once

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TfrmClient;

// Which list the dialog edits.
enum : int32_t { SerieInputRead = 1, SerieHoldWrite = 2, SerieHoldRead = 3 };

class TfrmSeries : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSeries(TfrmClient* owner);

    int32_t SerieType = 0;

    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QLineEdit *EditLow = nullptr, *Edithigh = nullptr;
    QCheckBox* CBRemove = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;

public slots:
    void Button1Click();
    void Button2Click();
    void FormKeyDown(int Key);

protected:
    // The dialog sees every key before its controls do.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TfrmClient* client_;
};
