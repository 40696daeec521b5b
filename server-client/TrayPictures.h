// The tray icon's pictures, drawn at run time: picture 0 is the resting
// server, 1 to 12 the frames of the traffic animation (a light running round
// the server like a clock hand), 13 the error picture.
#pragma once

#include <QIcon>
#include <QImage>
#include <QVector>

inline constexpr int TrayPictureCount = 14;
inline constexpr int TrayPictureSize = 16;

QImage TrayPictureImage(int index);
// All 14 pictures, in index order.
QVector<QIcon> TrayImageList();
