#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The program's own pictures, compiled in.
namespace resources {

void Init(); // registers the compiled-in resources; safe to call more than once

QPixmap ProgramIcon(); // 32x32, 256 colours

// The keys of the 13 small pictures of the main window's image list, in the list's order.
const QStringList& PictureKeys();
QPixmap Picture(const QString& key); // null for an unknown key
// The picture as it is shown on the given background: on a dark one (a dark theme's list or
// tree) its dark outlines get a light rim, so that it does not vanish into the background.
QPixmap PictureOn(const QString& key, const QColor& background);

} // namespace resources
