// A small picture window with a caption below the picture; Esc closes it.
#pragma once

#include <QDialog>

class QLabel;

class TfrmPower : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPower(QWidget* owner = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
