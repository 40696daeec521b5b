// A data window: one data definition, polled while connected.
#pragma once

#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>

class Ti : public QWidget {
    Q_OBJECT
public:
    explicit Ti(QWidget* owner = nullptr);

    // The slot of MainForm->WindowSlots that holds this window.
    int32_t WindowIndex = -1;
    QString FileName;

    // The definition the polling thread reads.
    std::atomic<uint8_t> FunctionCode{1};
    std::atomic<uint8_t> DeviceID{1};
    std::atomic<uint16_t> StartAddress{0};
    std::atomic<uint16_t> PointCount{10};

protected:
    void closeEvent(QCloseEvent* event) override;  // FormClose
};
