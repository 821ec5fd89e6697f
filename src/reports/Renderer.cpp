#include "reports/Renderer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <cmath>

#include "reports/Template.h"

namespace reports {

int PageGeometry::bandsPerPage(double bandHeightMm) const {
    // A small tolerance so that bands summing exactly to the height still fit.
    const int n = static_cast<int>(std::floor((bottomMm - topMm + 1e-6) / bandHeightMm));
    return std::max(1, n);
}

Renderer::Renderer(Template& t, double dpiX, double dpiY, QString today)
    : textCache_(t.objects().size()),
      t_(t),
      kx_(dpiX / 25.4),
      ky_(dpiY / 25.4),
      today_(std::move(today)) {}

QRectF Renderer::toDevice(const QRectF& mm, double bandTopMm) const {
    return QRectF(mm.x() * kx_, (bandTopMm + mm.y()) * ky_, mm.width() * kx_, mm.height() * ky_);
}

double Renderer::unitsToDevice(double layoutUnits) const {
    return layoutUnits * kLayoutUnitMm * kx_;
}

void Renderer::drawBand(QPainter& painter, const RecordView& record, double bandTopMm) {
    if (BandRule* rule = t_.bandRule()) rule->beforeBand(record);
    size_t index = 0;
    for (const ReportObject& o : t_.objects()) {
        const size_t i = index++;
        if (!o.Visible()) continue;
        const QRectF r = toDevice(o.box(), bandTopMm);
        switch (o.kind()) {
            case ReportObject::Kind::Text:
                drawText(painter, o, i, r, record);
                break;
            case ReportObject::Kind::Shape:
                drawShape(painter, o, r);
                break;
            case ReportObject::Kind::Line:
                drawLine(painter, o, r);
                break;
            case ReportObject::Kind::Picture:
                drawPicture(painter, o, r);
                break;
            case ReportObject::Kind::Barcode:
                drawBarcode(painter, o, r, record);
                break;
        }
    }
}

void Renderer::drawText(QPainter& p, const ReportObject& o, size_t index, const QRectF& r,
                        const RecordView& record) {
    if (o.fill().isValid()) p.fillRect(r, o.fill());
    const QString text = o.content().evaluate(record, today_);
    if (!text.isEmpty()) {
        // A turned text runs along the box's height.
        const double width = o.turned() ? r.height() : r.width();
        const double boxHeight = o.turned() ? r.width() : r.height();
        TextCache& cache = textCache_[index];
        if (!cache.layout || cache.text != text) {
            cache.text = text;
            QString lines = text;
            lines.replace('\n', QChar::LineSeparator);
            cache.layout = std::make_unique<QTextLayout>(lines, o.font(), p.device());
            QTextOption option(o.alignment() & Qt::AlignHorizontal_Mask);
            option.setWrapMode(!o.wrap()        ? QTextOption::NoWrap
                               : o.breakWords() ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                : QTextOption::WordWrap);
            cache.layout->setTextOption(option);
            cache.layout->setCacheEnabled(true);
            const double leading = QFontMetricsF(o.font(), p.device()).leading();
            double y = 0;
            cache.layout->beginLayout();
            for (QTextLine line = cache.layout->createLine(); line.isValid();
                 line = cache.layout->createLine()) {
                if (line.lineNumber() > 0) y += leading;
                line.setLineWidth(width);
                line.setPosition(QPointF(0, y));
                y += line.height();
            }
            cache.layout->endLayout();
            cache.height = y;
        }
        const double dy = o.alignment() & Qt::AlignVCenter ? (boxHeight - cache.height) / 2 : 0;
        p.setPen(o.textColor());
        if (o.turned()) {
            // Reading upwards: the line's start is at the box's bottom-left corner.
            p.save();
            p.translate(r.left(), r.bottom());
            p.rotate(-90);
            cache.layout->draw(&p, QPointF(0, dy));
            p.restore();
        } else {
            cache.layout->draw(&p, QPointF(r.left(), r.top() + dy));
        }
    }
    if (o.frame()) {
        p.setPen(QPen(Qt::black, unitsToDevice(1)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }
}

void Renderer::drawShape(QPainter& p, const ReportObject& o, const QRectF& r) {
    const double w = unitsToDevice(o.lineWidthUnits());
    p.setPen(QPen(Qt::black, w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(o.fill().isValid() ? QBrush(o.fill()) : QBrush(Qt::NoBrush));
    auto outline = [&](const QRectF& box) {
        switch (o.shape()) {
            case ReportObject::ShapeKind::Rectangle:
                p.drawRect(box);
                break;
            case ReportObject::ShapeKind::RoundRectangle: {
                const double radius = std::min(box.width(), box.height()) / 4;
                p.drawRoundedRect(box, radius, radius);
                break;
            }
            case ReportObject::ShapeKind::Ellipse:
                p.drawEllipse(box);
                break;
        }
    };
    outline(r);
    if (o.doubleLine()) {
        // Second line inside the first, one line width of white between them.
        p.setBrush(Qt::NoBrush);
        outline(r.adjusted(2 * w, 2 * w, -2 * w, -2 * w));
    }
}

void Renderer::drawLine(QPainter& p, const ReportObject& o, const QRectF& r) {
    p.setPen(QPen(Qt::black, unitsToDevice(o.lineWidthUnits()), Qt::SolidLine, Qt::FlatCap));
    p.drawLine(r.topLeft(), r.bottomRight());
}

void Renderer::drawPicture(QPainter& p, const ReportObject& o, const QRectF& r) {
    const QImage image = o.image();
    // Scaled into the box keeping its proportions, at the box's top-left corner.
    const double s = std::min(r.width() / image.width(), r.height() / image.height());
    p.drawImage(QRectF(r.left(), r.top(), image.width() * s, image.height() * s), image);
}

void Renderer::drawBarcode(QPainter& p, const ReportObject& o, const QRectF& r,
                           const RecordView& record) {
    const QString value = o.content().evaluate(record, today_);
    const BarcodeGeometry g =
        layoutBarcode(o.symbology(), value, o.moduleMm(), o.box().height(), o.barcodeText());
    if (g.empty()) return;
    QVector<QRectF> bars;
    bars.reserve(g.bars.size());
    for (const QRectF& b : g.bars)
        bars.append(QRectF(r.left() + b.x() * kx_, r.top() + b.y() * ky_, b.width() * kx_,
                           b.height() * ky_));
    const bool aa = p.testRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRects(bars);
    p.setRenderHint(QPainter::Antialiasing, aa);
    if (!g.textStrip.isEmpty()) {
        const QRectF strip(r.left() + g.textStrip.x() * kx_, r.top() + g.textStrip.y() * ky_,
                           g.textStrip.width() * kx_, g.textStrip.height() * ky_);
        p.fillRect(strip, Qt::white);
        static const QFont font = [] {
            QFont f("Arial");
            f.setStyleStrategy(QFont::PreferNoShaping);
            f.setKerning(false);
            f.setPointSizeF(kBarcodeTextHeightMm / 25.4 * 72);
            return f;
        }();
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(strip, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip, value);
    }
}

}  // namespace reports
