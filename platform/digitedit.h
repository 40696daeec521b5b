// A box that takes only digits from the keyboard, as a Windows edit control
// with ES_NUMBER does: any other character typed is refused, while pasted
// text goes in as it stands. Its limit holds for what is typed or pasted, not
// for a text the program sets, so bound arrows may show a longer number.
#pragma once

#include <QLineEdit>

class TDigitEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDigitEdit(QWidget* parent = nullptr);

    // 0: no limit.
    void SetLimit(int characters) { limit_ = characters; }
    int Limit() const { return limit_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CutToLimit();
    int limit_ = 0;
};
