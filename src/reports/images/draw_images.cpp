// Draws the report pictures once; the PNGs are committed beside this file.
// Build and run with draw-images.sh.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

// The postal symbol: two interlocking arrow shapes, drawn in a w x h box at (x, y).
void drawSymbol(QPainter& p, const QRectF& box, const QColor& color) {
    p.save();
    p.translate(box.topLeft());
    p.scale(box.width() / 82.0, box.height() / 60.0);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Upper arrow pointing right, lower arrow pointing left; their tips hook into each other.
    QPainterPath upper;
    upper.moveTo(2, 4);
    upper.lineTo(52, 4);
    upper.lineTo(80, 30);
    upper.lineTo(60, 30);
    upper.lineTo(44, 16);
    upper.lineTo(14, 16);
    upper.closeSubpath();
    QPainterPath lower;
    lower.moveTo(80, 56);
    lower.lineTo(30, 56);
    lower.lineTo(2, 30);
    lower.lineTo(22, 30);
    lower.lineTo(38, 44);
    lower.lineTo(68, 44);
    lower.closeSubpath();
    p.drawPath(upper);
    p.drawPath(lower);
    p.restore();
}

QImage blank(int w, int h, const QColor& background) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(background);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString(argv[1]) : QString(".");
    const QColor grey(110, 110, 110);

    QImage symbol = blank(82, 60, Qt::white);
    {
        QPainter p(&symbol);
        p.setRenderHint(QPainter::Antialiasing);
        drawSymbol(p, QRectF(0, 0, 82, 60), Qt::black);
    }
    symbol.save(dir + "/symbol.png");

    // Logo and seal are transparent around their drawing, so frames under them stay whole.
    QImage logo = blank(942, 199, Qt::transparent);
    {
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        drawSymbol(p, QRectF(10, 20, 218, 160), Qt::black);
        QFont f("Liberation Sans");
        f.setPixelSize(150);
        f.setBold(true);
        p.setFont(f);
        p.setPen(grey);
        p.drawText(QRectF(260, 0, 682, 199), Qt::AlignLeft | Qt::AlignVCenter, "Correios");
    }
    logo.save(dir + "/logo.png");

    QImage seal = blank(424, 409, Qt::transparent);
    {
        QPainter p(&seal);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 10));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(12, 6, 400, 397));
        // Triangle with AR in the upper part of the circle.
        QPolygonF triangle;
        triangle << QPointF(212, 30) << QPointF(312, 190) << QPointF(112, 190);
        p.setPen(QPen(Qt::black, 8));
        p.drawPolygon(triangle);
        QFont f("Liberation Sans");
        f.setPixelSize(70);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRectF(112, 95, 200, 90), Qt::AlignHCenter | Qt::AlignVCenter, "AR");
        // Symbol and name at the bottom; the space between is left for printed text.
        drawSymbol(p, QRectF(116, 318, 48, 35), Qt::black);
        f.setPixelSize(36);
        p.setFont(f);
        p.setPen(grey);
        p.drawText(QRectF(170, 312, 170, 48), Qt::AlignLeft | Qt::AlignVCenter, "Correios");
    }
    seal.save(dir + "/seal.png");
    return 0;
}
