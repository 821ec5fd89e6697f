/*
 * Paints the buttons' icons in code onto transparent 20-pixel pixmaps: a printer whose body takes
 * the given colour, and a red cross. Each function fills a blank pixmap, draws with antialiasing
 * and wraps the result in an icon.
 */
#include "ui/Glyphs.h"

#include <QPainter>
#include <QPixmap>

namespace ui {

namespace {
constexpr int kSize = 20;  // pixels

QPixmap blank() {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}
}  // namespace

QIcon printerGlyph(const QColor& body) {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    // Rectangles sit on half-pixel coordinates so that the 1-pixel black outlines fall on whole
    // pixels and stay sharp under antialiasing.
    p.drawRect(QRectF(5.5, 1.5, 9, 6));  // paper going in
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1.5, 7.5, 17, 7), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 12.5, 11, 6));  // sheet coming out
    p.drawLine(QPointF(6.5, 15.5), QPointF(13.5, 15.5));
    p.end();
    return QIcon(pixmap);
}

QIcon removeGlyph() {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A 3-pixel pen with round caps gives the cross soft ends.
    p.setPen(QPen(QColor(200, 30, 30), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 5), QPointF(15, 15));
    p.drawLine(QPointF(15, 5), QPointF(5, 15));
    p.end();
    return QIcon(pixmap);
}

}  // namespace ui
