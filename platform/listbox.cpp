/*
 * Keeps the lines in a vector and shows them through a model that admits to only the first shown_
 * of them. Add appends and starts a single-shot timer, whose timeout runs ShowAll to announce the
 * waiting lines as one batch of rows.
 */
#include "listbox.h"

#include <QAbstractListModel>

class TListBox::Model : public QAbstractListModel {
public:
    Model(const std::vector<QString>& lines, QObject* parent)
        : QAbstractListModel(parent), lines_(lines) {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : shown_; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= shown_) return {};
        return lines_[static_cast<size_t>(index.row())];
    }
    // The lines added since the last call become rows.
    void TakeUp() {
        const int all = static_cast<int>(lines_.size());
        if (all <= shown_) return;
        // With 3 rows shown and 5 lines held, this announces rows 3 to 4; shown_ may change only
        // between the begin and end calls.
        beginInsertRows(QModelIndex(), shown_, all - 1);
        shown_ = all;
        endInsertRows();
    }
    // Must follow at once when lines_ is emptied, since data() checks rows against shown_, not
    // against the vector.
    void Reset() {
        beginResetModel();
        shown_ = 0;
        endResetModel();
    }

private:
    const std::vector<QString>& lines_;
    int shown_ = 0;
};

TListBox::TListBox(QWidget* parent) : QListView(parent), model_(new Model(lines_, this)) {
    setModel(model_);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    timer_.setSingleShot(true);
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, &TListBox::ShowAll);
}

TListBox::~TListBox() {
    // The view lets go of the model before the lines it reads go.
    setModel(nullptr);
}

QStringList TListBox::Lines() const {
    QStringList all;
    all.reserve(Count());
    for (const QString& line : lines_)
        all << line;
    return all;
}

void TListBox::Add(const QString& line) {
    lines_.push_back(line);
    if (timer_.interval() == 0)
        ShowAll();
    else if (!timer_.isActive())
        timer_.start();
}

void TListBox::Clear() {
    timer_.stop();
    lines_.clear();
    model_->Reset();
}

void TListBox::ShowAll() {
    timer_.stop();
    model_->TakeUp();
}
