#include "reports/Renderer.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextOption>
#include <cmath>
#include <optional>

#include "reports/Template.h"

namespace reports {

namespace {

// A text found inside its box must draw the same pixels with or without a clip: its ink is
// kept this far (device units) from the box's edges. The margin covers the glyphs drawn at the
// device's resolution, pixel snapping and antialiasing, and the rounding of a clip rectangle
// to whole pixels.
constexpr double kInkMargin = 2;

// Text layout units per millimetre.
constexpr double kTextK = kTextLayoutDpi / 25.4;

// The gap between a text and its box's edges, text layout units.
constexpr double kTextGap = kTextGapMm * kTextK;

// The device every text is laid out on: only its resolution counts.
const QPaintDevice* layoutDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_Mono);
        image.setDotsPerMeterX(qRound(kTextLayoutDpi / 0.0254));
        image.setDotsPerMeterY(qRound(kTextLayoutDpi / 0.0254));
        return image;
    }();
    return &device;
}

// The ink of a line from its glyphs (any character).
QRectF glyphInk(const QTextLine& line) {
    QRectF ink;
    for (const QGlyphRun& run : line.glyphRuns()) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g) {
            const QRectF glyph = font.boundingRect(glyphs[g]);
            if (!glyph.isEmpty()) ink |= glyph.translated(positions[g]);  // blanks have none
        }
    }
    return ink;
}

}  // namespace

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

QSizeF Renderer::textBox(const ReportObject& o) {
    const QSizeF box = o.box().size() * kTextK;
    return o.turned() ? box.transposed() : box;
}

const Renderer::TextCache& Renderer::layoutText(const ReportObject& o, size_t index,
                                                const QString& text) {
    TextCache& cache = textCache_[index];
    if (cache.layout && cache.text == text) return cache;
    cache.text = text;
    const QSizeF box = textBox(o);
    const double width = box.width() - 2 * kTextGap;
    QString lines = text;
    lines.replace('\n', QChar::LineSeparator);
    cache.layout = std::make_unique<QTextLayout>(lines, o.font(), layoutDevice());
    QTextOption option(o.alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(!o.wrap()        ? QTextOption::NoWrap
                       : o.breakWords() ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                        : QTextOption::WordWrap);
    cache.layout->setTextOption(option);
    cache.layout->setCacheEnabled(true);
    const double leading = QFontMetricsF(o.font(), layoutDevice()).leading();
    // A wrapped text keeps the lines that end inside its box (the first line always prints);
    // a text without wrap prints every content line.
    const double room = box.height() - kTextGap + 0.01 * kTextK;
    double y = 0;
    cache.lines = 0;
    cache.height = 0;
    cache.layout->beginLayout();
    for (QTextLine line = cache.layout->createLine(); line.isValid();
         line = cache.layout->createLine()) {
        if (line.lineNumber() > 0) y += leading;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        if (!o.wrap() || cache.lines == 0 || y <= room) {
            ++cache.lines;
            cache.height = y;
        }
    }
    cache.layout->endLayout();
    cache.dy = o.alignment() & Qt::AlignVCenter ? (box.height() - cache.height) / 2 : kTextGap;
    // The margin is the device's: a coarse device needs more room around the ink.
    cache.leavesBox = o.wrap() && inkLeavesBox(cache, o, QRectF(QPointF(-kTextGap, -cache.dy), box),
                                               kInkMargin * kTextK / std::min(kx_, ky_));
    return cache;
}

bool Renderer::inkLeavesBox(TextCache& cache, const ReportObject& o, const QRectF& box,
                            double margin) {
    const QRectF inside = box.adjusted(margin, margin, -margin, -margin);
    const QString& text = cache.layout->text();
    std::optional<QFontMetricsF> metrics;
    if (cache.charInk.empty()) cache.charInk.resize(256);
    for (int i = 0; i < cache.lines; ++i) {
        const QTextLine line = cache.layout->lineAt(i);
        // Every character's pen lies within the line's text, so the line's ink lies within
        // its text widened by the most any of its characters reaches past its own advance.
        float left = 0, right = 0, top = 0, bottom = 0;
        bool bounded = true;
        for (int c = line.textStart(); c < line.textStart() + line.textLength(); ++c) {
            const QChar ch = text[c];
            if (ch.isSpace()) continue;
            if (ch.unicode() >= cache.charInk.size()) {
                bounded = false;
                break;
            }
            CharInk& ink = cache.charInk[ch.unicode()];
            if (!ink.known) {
                if (!metrics) metrics.emplace(o.font(), layoutDevice());
                const QRectF r = metrics->boundingRect(ch);
                ink = CharInk{float(r.left()), float(r.right() - metrics->horizontalAdvance(ch)),
                              float(r.top()), float(r.bottom()), true};
            }
            left = std::min(left, ink.left);
            right = std::max(right, ink.right);
            top = std::min(top, ink.top);
            bottom = std::max(bottom, ink.bottom);
        }
        const QRectF natural = line.naturalTextRect();
        const double baseline = line.y() + line.ascent();
        const QRectF ink = bounded ? QRectF(QPointF(natural.left() + left, baseline + top),
                                            QPointF(natural.right() + right, baseline + bottom))
                                   : glyphInk(line);
        if (!ink.isEmpty() && !inside.contains(ink)) return true;
    }
    return false;
}

Renderer::LineFit Renderer::fitLine(const ReportObject& o, const QTextLine& line, double width) {
    LineFit fit;
    const double natural = line.naturalTextWidth();
    if (o.wrap() || natural <= width || natural <= 0) return fit;
    // Condensed across, every character kept; the line then fills the width from its start,
    // whatever its alignment.
    fit.scale = width / natural;
    fit.offset = -line.naturalTextRect().left() * fit.scale;
    return fit;
}

void Renderer::drawText(QPainter& p, const ReportObject& o, size_t index, const QRectF& r,
                        const RecordView& record) {
    if (o.fill().isValid()) p.fillRect(r, o.fill());
    const QString text = o.content().evaluate(record, today_);
    if (!text.isEmpty()) {
        const TextCache& cache = layoutText(o, index, text);
        const double width = textBox(o).width() - 2 * kTextGap;
        // Painter state is saved only where it changes: on a PDF every save and restore writes
        // the graphics state out again, and a clip is only needed where ink leaves the box.
        const bool clip = o.wrap() && (cache.leavesBox || clipEveryWrappedText_);
        if (clip) {
            p.save();
            p.setClipRect(r, Qt::IntersectClip);
        }
        const QTransform before = p.transform();
        p.setPen(o.textColor());
        // The lines' origin in the text's frame: text layout units from the box's top-left
        // corner. On a device of the layout's resolution that frame is the device's, moved; a
        // turned text reads upwards, its lines starting at the box's bottom-left corner.
        QPointF origin(kTextGap, cache.dy);
        const bool ownFrame = o.turned() || kx_ != kTextK || ky_ != kTextK;
        if (o.turned()) {
            p.translate(r.left(), r.bottom());
            p.rotate(-90);
            p.scale(ky_ / kTextK, kx_ / kTextK);
        } else if (ownFrame) {
            p.translate(r.left(), r.top());
            p.scale(kx_ / kTextK, ky_ / kTextK);
        } else {
            origin += r.topLeft();
        }
        const QTransform frame = p.transform();
        for (int i = 0; i < cache.lines; ++i) {
            const QTextLine line = cache.layout->lineAt(i);
            const LineFit fit = fitLine(o, line, width);
            if (fit.scale == 1) {
                line.draw(&p, origin);
                continue;
            }
            p.translate(origin.x() + fit.offset, 0);
            p.scale(fit.scale, 1);
            line.draw(&p, QPointF(0, origin.y()));
            p.setTransform(frame);
        }
        if (clip)
            p.restore();
        else if (ownFrame)
            p.setTransform(before);
    }
    if (o.frame()) {
        p.setPen(QPen(Qt::black, unitsToDevice(1)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }
}

QList<QRectF> Renderer::findText(const RecordView& record, double bandTopMm, const QString& text) {
    QList<QRectF> found;
    if (BandRule* rule = t_.bandRule()) rule->beforeBand(record);
    size_t index = 0;
    for (const ReportObject& o : t_.objects()) {
        const size_t i = index++;
        if (!o.Visible() || o.kind() != ReportObject::Kind::Text) continue;
        const QString value = o.content().evaluate(record, today_);
        if (!value.contains(text, Qt::CaseInsensitive)) continue;
        const QRectF box = o.box().translated(0, bandTopMm);
        const TextCache& cache = layoutText(o, i, value);
        const double width = textBox(o).width() - 2 * kTextGap;
        for (int at = value.indexOf(text, 0, Qt::CaseInsensitive); at >= 0;
             at = value.indexOf(text, at + 1, Qt::CaseInsensitive)) {
            for (int l = 0; l < cache.lines; ++l) {
                const QTextLine line = cache.layout->lineAt(l);
                const int end = line.textStart() + line.textLength();
                if (at < line.textStart() || at >= end) continue;
                QRectF hit = box;  // a turned text: its box
                if (!o.turned()) {
                    const LineFit fit = fitLine(o, line, width);
                    const double x1 = kTextGap + fit.at(line.cursorToX(at));
                    const double x2 =
                        kTextGap + fit.at(line.cursorToX(std::min<int>(at + text.size(), end)));
                    hit =
                        QRectF(box.left() + x1 / kTextK, box.top() + (cache.dy + line.y()) / kTextK,
                               (x2 - x1) / kTextK, line.height() / kTextK);
                }
                found.append(hit);
                break;
            }
        }
    }
    return found;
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
    // Every bar edge on the device's dot grid (a printer's or a raster's dots): rounding each
    // edge keeps the symbol's width and makes bars and spaces whole dots, so a driver that
    // rasterizes bars a dot wider cannot close a narrow space.
    for (const QRectF& b : g.bars) {
        const double left = std::round(r.left() + b.x() * kx_);
        const double right = std::round(r.left() + b.right() * kx_);
        const double top = std::round(r.top() + b.y() * ky_);
        const double bottom = std::round(r.top() + b.bottom() * ky_);
        bars.append(QRectF(left, top, std::max(1.0, right - left), bottom - top));
    }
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
