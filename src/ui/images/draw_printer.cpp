// Draws the about box's picture, printer.png: a 64 x 64 printer with a sheet of paper on a
// transparent ground. Run once; the picture is kept in the repository as a resource.
//   g++ -std=c++17 -fPIC draw_printer.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw_printer
//   QT_QPA_PLATFORM=offscreen ./draw_printer printer.png

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPen outline(QColor(40, 44, 52), 1.5);

    // The sheet coming in at the back.
    p.setPen(outline);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(18.5, 4.5, 27, 24));
    p.setPen(QPen(QColor(120, 130, 150), 1));
    for (int y = 10; y <= 22; y += 4) p.drawLine(QPointF(22, y), QPointF(42, y));

    // The body.
    QLinearGradient body(0, 24, 0, 50);
    body.setColorAt(0, QColor(200, 205, 214));
    body.setColorAt(1, QColor(120, 126, 138));
    p.setPen(outline);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(5.5, 24.5, 53, 24), 4, 4);
    p.setBrush(QColor(70, 76, 88));
    p.drawRect(QRectF(14.5, 41.5, 35, 4));  // paper exit slot
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 200, 90));
    p.drawEllipse(QPointF(50, 31), 2.2, 2.2);  // power light

    // The printed sheet coming out at the front.
    p.setPen(outline);
    p.setBrush(Qt::white);
    QPainterPath sheet;
    sheet.moveTo(16.5, 44.5);
    sheet.lineTo(47.5, 44.5);
    sheet.lineTo(50.5, 60.5);
    sheet.lineTo(13.5, 60.5);
    sheet.closeSubpath();
    p.drawPath(sheet);
    p.setPen(QPen(QColor(30, 30, 30), 1.2));
    for (int i = 0; i < 3; ++i) {
        const double y = 49 + i * 3.5;
        p.drawLine(QPointF(19 + i * 0.5, y), QPointF(i == 2 ? 36 : 44 + i * 0.6, y));
    }
    p.end();
    return image.save(argc > 1 ? argv[1] : "printer.png") ? 0 : 1;
}
