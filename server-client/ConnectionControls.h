// Pieces that the client window and the register scanner build alike: named
// controls with their hints, and the "Connection" group with its Connect and
// Disconnect buttons, which both windows show with the same texts.
#pragma once

#include <QGroupBox>
#include <QPushButton>
#include <QString>

// The control under its objectName, with its hint when one is given.
template <typename W> W* Named(W* w, const char* name, const QString& hint = QString()) {
    w->setObjectName(QLatin1String(name));
    if (!hint.isEmpty()) w->setToolTip(hint);
    return w;
}

inline QGroupBox* NamedGroup(QWidget* parent, const char* name, const QString& caption) {
    return Named(new QGroupBox(caption, parent), name);
}

// The group "Connection" with "&Connect..." and "&Disconnect", the latter
// disabled; the caller lays them out.
inline QGroupBox* ConnectionGroup(QWidget* parent, QPushButton*& btnConn, QPushButton*& btnDisco) {
    QGroupBox* group = NamedGroup(parent, "GroupBoxConnection", QStringLiteral("Connection"));
    btnConn = Named(new QPushButton(QStringLiteral("&Connect..."), group), "btnConn",
                    QStringLiteral("Open server connection parameter window"));
    btnDisco = Named(new QPushButton(QStringLiteral("&Disconnect"), group), "btnDisco",
                     QStringLiteral("Disconnect client from server"));
    btnDisco->setEnabled(false);
    return group;
}
