// The about box.
#pragma once

#include "Controls.h"

#include <QDialog>

class QLabel;

class TAboutfrm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutfrm(QWidget* owner);

    // The box takes the picture's size plus a strip for the version texts.
    void FitToPicture();

    TClickLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* StaticText1 = nullptr;

public slots:
    void Image1Click();

public:
    void FormKeyPress(QChar Key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
