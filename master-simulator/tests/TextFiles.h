// Reading and writing the small text files the file tests look at.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

// The file's lines without line ends and blank lines.
inline QStringList Lines(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QString s = QString::fromUtf8(line).remove(QLatin1Char('\r'));
        if (!s.isEmpty()) out << s;
    }
    return out;
}

inline void WriteText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}
