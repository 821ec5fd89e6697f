#pragma once

// The texts a report paints, recorded from the painter's own calls, against the words that
// poppler reads back from a PDF of the same page.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QRegularExpression>
#include <QTextItem>
#include <memory>

#include "ReportFixture.h"

namespace fixture {

// A text item as painted: its text and the box of its line (advance across, ascent and
// descent up and down), millimetres on the page.
struct PaintedText {
    QString text;
    QRectF rectMm;
};

// A paint device of a resolution that draws nothing and keeps every text item painted on it,
// where the painter's transform puts it.
class TextRecorder : public QPaintDevice {
  public:
    explicit TextRecorder(int dpi) : dpi_(dpi), engine_(std::make_unique<Engine>(this)) {}
    ~TextRecorder() override = default;

    QPaintEngine* paintEngine() const override { return engine_.get(); }
    const QList<PaintedText>& texts() const { return texts_; }

  protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return dpi_;
            case PdmWidth:
            case PdmHeight:
                return 20 * dpi_;  // larger than any page
            case PdmWidthMM:
            case PdmHeightMM:
                return 508;
            case PdmDepth:
                return 32;
            case PdmNumColors:
                return INT_MAX;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(devicePixelRatioFScale());
            default:
                return 0;
        }
    }

  private:
    class Engine : public QPaintEngine {
      public:
        explicit Engine(TextRecorder* device) : QPaintEngine(AllFeatures), device_(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyTransform) transform_ = state.transform();
        }
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            const QRectF line(p.x(), p.y() - item.ascent(), item.width(),
                              item.ascent() + item.descent());
            const QRectF r = transform_.mapRect(line);
            const double mm = 25.4 / device_->dpi_;
            device_->texts_.append(
                {item.text(), QRectF(r.x() * mm, r.y() * mm, r.width() * mm, r.height() * mm)});
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&,
                       Qt::ImageConversionFlags) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawEllipse(const QRectF&) override {}

      private:
        TextRecorder* device_;
        QTransform transform_;
    };

    int dpi_;
    QList<PaintedText> texts_;
    std::unique_ptr<Engine> engine_;
};

inline QStringList wordsOf(const QString& text) {
    static const QRegularExpression blanks("\\s+");
    return text.split(blanks, Qt::SkipEmptyParts);
}

// A printed word is a painted word, or the part of it on the page: poppler leaves out the
// letters past the page's edges.
inline bool isPrintOf(const QString& printed, const QString& painted) {
    return painted.contains(printed);
}

// The words of one PDF page against the texts painted on one device: every word printed lies
// in a painted line that holds it, and every word painted is printed inside its line. So a
// line that breaks elsewhere, or is left out on one side, shows. "" when they agree, else the
// first disagreement. slackMm: how far a word's centre may lie outside its line's box.
inline QString compareWords(const QList<PaintedText>& painted, const QList<Word>& printed, int page,
                            double slackMm) {
    auto centre = [](const Word& w) { return QPointF((w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2); };
    auto at = [](const QRectF& r) {
        return QString("(%1, %2 .. %3, %4) mm")
            .arg(r.left())
            .arg(r.top())
            .arg(r.right())
            .arg(r.bottom());
    };
    for (const Word& w : printed) {
        if (w.page != page) continue;
        bool found = false;
        for (const PaintedText& t : painted) {
            if (!t.rectMm.adjusted(-slackMm, -slackMm, slackMm, slackMm).contains(centre(w)))
                continue;
            for (const QString& word : wordsOf(t.text)) found |= isPrintOf(w.text, word);
        }
        if (!found)
            return QString("\"%1\" printed at %2 is painted in no line there")
                .arg(w.text, at(QRectF(QPointF(w.x0, w.y0), QPointF(w.x1, w.y1))));
    }
    for (const PaintedText& t : painted) {
        const QRectF box = t.rectMm.adjusted(-slackMm, -slackMm, slackMm, slackMm);
        for (const QString& word : wordsOf(t.text)) {
            bool found = false;
            for (const Word& w : printed)
                found |= w.page == page && isPrintOf(w.text, word) && box.contains(centre(w));
            if (!found)
                return QString("\"%1\" of the line \"%2\" painted at %3 is not printed there")
                    .arg(word, t.text, at(t.rectMm));
        }
    }
    return {};
}

}  // namespace fixture
