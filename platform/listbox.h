// A list box of text lines. Adding a line costs the same however many lines
// the list holds: the lines are kept apart from the view, which takes up the
// lines added meanwhile at a bounded pace. A view told of every line at once
// would lay itself out again for each, and a list that grows with network
// traffic would then spend its thread on that; Windows defers the same work
// behind the other messages of the queue.
#pragma once

#include <QListView>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

class TListBox : public QListView {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent = nullptr);
    ~TListBox() override;

    // Every line added, whether the view shows it yet or not.
    int Count() const { return static_cast<int>(lines_.size()); }
    const QString& Line(int i) const { return lines_[static_cast<size_t>(i)]; }
    QStringList Lines() const;

    void Add(const QString& line);
    void Clear();
    // The view takes up the lines added at most this often; 0 at once.
    void SetPace(int milliseconds) { timer_.setInterval(milliseconds); }
    // The view takes up every line added so far now.
    void ShowAll();

private:
    class Model;
    std::vector<QString> lines_;
    Model* model_;
    QTimer timer_;
};
