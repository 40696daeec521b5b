// The greeting window at start-up, which is also the About box.
#pragma once

#include <QDialog>

class QLabel;
class QTimer;

// The date on which this program was built, as "Jul 13 2014".
QString BuildDateText();

class TSplashScreenForm : public QDialog {
    Q_OBJECT
public:
    explicit TSplashScreenForm(QWidget* mainWindow);

    QLabel* Image1;
    QLabel* lblBuildDate;
    // Closes the window 3 seconds after it is shown while it is enabled; the
    // About showing switches it off.
    QTimer* Timer1;
    void SetTimer1Enabled(bool on) { timer1Enabled_ = on; }
    bool Timer1Enabled() const { return timer1Enabled_; }

public slots:
    void FormClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* mainWindow_;
    bool timer1Enabled_ = true;
};

extern TSplashScreenForm* SplashScreenForm;
