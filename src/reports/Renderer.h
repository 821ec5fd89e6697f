#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>
#include <QVector>
#include <memory>
#include <vector>

class QPainter;

namespace reports {

class Template;
class ReportObject;
class RecordView;

// Gap between a text and its box's top, left and right edges: one layout unit.
constexpr double kTextGapMm = 25.4 / 90.998;

// Where bands go on a page, in millimetres from the paper's top-left corner.
struct PageGeometry {
    QSizeF paperMm;
    double topMm = 0;     // first band's top
    double bottomMm = 0;  // bands must end above this

    // Bands that fit one below the other; at least one, so a band taller than the page
    // still prints, one per page.
    int bandsPerPage(double bandHeightMm) const;
};

// Text is laid out once for every device, as on a page of this resolution (a printer's): the
// lines a text breaks into, the lines that fit its box and the place of every glyph are those
// of the printed page, and each device draws them scaled to its own resolution. Laid out at a
// screen's resolution instead, hinted font metrics would break lines elsewhere.
constexpr double kTextLayoutDpi = 1200;

// Paints bands of a template on any painter whose origin is the paper's top-left corner.
// Positions are converted from millimetres to device units; text is drawn from its layout,
// scaled by the device's resolution over the layout's, so fonts keep their point sizes on
// every device. A line of a text without wrap that is wider than its box is condensed across
// to the box's width, every character kept; lines that fit print at their natural width.
class Renderer {
  public:
    // dpiX, dpiY: the device's logical resolution.
    Renderer(Template& t, double dpiX, double dpiY, QString today);

    // Runs the template's band rule on the record, then draws its band at bandTopMm.
    void drawBand(QPainter& painter, const RecordView& record, double bandTopMm);

    // Runs the band rule, then finds text (letter case ignored) in the texts that the band
    // prints: where each occurrence's line prints, in millimetres on the page.
    QList<QRectF> findText(const RecordView& record, double bandTopMm, const QString& text);

    // A wrapped text is clipped to its box only when a line of it would leave the box; with
    // this set, every wrapped text is clipped. The pages are the same either way, pixel for
    // pixel: tests compare against this reference.
    void setClipEveryWrappedText(bool on) { clipEveryWrappedText_ = on; }

  private:
    void drawText(QPainter& p, const ReportObject& o, size_t index, const QRectF& r,
                  const RecordView& record);
    void drawShape(QPainter& p, const ReportObject& o, const QRectF& r);
    void drawLine(QPainter& p, const ReportObject& o, const QRectF& r);
    void drawPicture(QPainter& p, const ReportObject& o, const QRectF& r);
    void drawBarcode(QPainter& p, const ReportObject& o, const QRectF& r, const RecordView& record);
    QRectF toDevice(const QRectF& mm, double bandTopMm) const;
    double unitsToDevice(double layoutUnits) const;

    // Ink of one character around its pen position, text layout units: left of the pen
    // (negative when it reaches left of it), right beyond its advance, top and bottom from the
    // baseline (down is positive). Unknown until known is set.
    struct CharInk {
        float left = 0, right = 0, top = 0, bottom = 0;
        bool known = false;
    };

    // The last text laid out for each object, by drawing position: a text that repeats from
    // one record to the next (a job's sender, its agency, the fixed captions) is shaped once.
    // Lengths are text layout units (dots at kTextLayoutDpi), across and down the text.
    struct TextCache {
        QString text;
        std::unique_ptr<QTextLayout> layout;
        int lines = 0;      // lines that print
        double height = 0;  // of the lines that print
        double dy = 0;      // from the box's top to the first line's top
        // A wrapped text whose ink comes near its box's edges on this device, or past them, so
        // it must be clipped to the box.
        bool leavesBox = false;
        // The ink of the object's characters below 256, filled as they come: a line's ink is
        // bounded from these without asking for its glyphs.
        std::vector<CharInk> charInk;
    };
    // The box of a text object in text layout units: across and down its text.
    static QSizeF textBox(const ReportObject& o);
    // True when the ink of the text's printed lines comes within margin of the box (all in
    // text layout units, the box from the first line's left and top) or leaves it.
    static bool inkLeavesBox(TextCache& cache, const ReportObject& o, const QRectF& box,
                             double margin);
    const TextCache& layoutText(const ReportObject& o, size_t index, const QString& text);
    // How a line is drawn across: x in the layout lands at the text's origin + at(x). A line
    // of a text without wrap that is wider than its box is narrowed to the box (scale < 1).
    struct LineFit {
        double offset = 0;
        double scale = 1;
        double at(double x) const { return offset + x * scale; }
    };
    static LineFit fitLine(const ReportObject& o, const QTextLine& line, double width);
    std::vector<TextCache> textCache_;
    bool clipEveryWrappedText_ = false;

    Template& t_;
    double kx_, ky_;  // device units per millimetre
    QString today_;
};

}  // namespace reports
