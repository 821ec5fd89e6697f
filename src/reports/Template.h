#pragma once

#include <QByteArray>
#include <QString>
#include <deque>
#include <memory>

#include "reports/Content.h"
#include "reports/ReportObject.h"

namespace reports {

class Template;

// Logic that runs before each band is drawn, on the record of that band.
class BandRule {
  public:
    virtual ~BandRule() = default;
    virtual void beforeBand(const RecordView& record) = 0;
};

// A report template: one page design, one band per record, objects in drawing order.
// Loaded from JSON (the templates are resources, :/reports/templates/<name>.json):
//   { "name", "title", "page": "label" | "A4", "margins": "printer" | "none",
//     "band": height mm, "bandRule": "serviceMark" (optional), "objects": [ ... ] }
// Objects: "name", "kind" (text, shape, line, picture, barcode), "x", "y", "w", "h" (mm),
// "visible" (default true), and by kind:
//   text:    "content" (see Content), "size" (pt), "bold", "italic", "align" (left, centre,
//            right), "middle", "wrap", "break", "frame", "fill" (white, black), "color",
//            "turned" (90 degrees, reading upwards)
//   shape:   "shape" (rectangle, roundrect, ellipse), "line" (single, double), "lineWidth"
//            (layout units), "fill"
//   line:    "lineWidth"
//   picture: "image" (logo, symbol, seal: :/reports/images/<image>.png)
//   barcode: "symbology" (code128, code39, postnet), "content", "moduleUnits" (module width
//            in layout units of 1/90.998 in; the width in mm follows), "text"
// A barcode's "w" is ignored: its width follows from the data.
class Template {
  public:
    enum class PageKind { Label, A4 };

    // Loads a built-in template by name. Throws core::Error naming the template and object.
    static std::unique_ptr<Template> load(const QString& name);
    static std::unique_ptr<Template> fromJson(const QByteArray& json, const QString& source);
    ~Template();

    const QString& name() const { return name_; }
    const QString& title() const { return title_; }
    PageKind pageKind() const { return pageKind_; }
    bool usesPrinterMargins() const { return printerMargins_; }
    double bandHeightMm() const { return bandHeight_; }

    std::deque<ReportObject>& objects() { return objects_; }
    const std::deque<ReportObject>& objects() const { return objects_; }
    // By name, letter case ignored; nullptr when none.
    ReportObject* find(const QString& name);

    BandRule* bandRule() const { return bandRule_.get(); }

  private:
    Template() = default;

    QString name_, title_;
    PageKind pageKind_ = PageKind::A4;
    bool printerMargins_ = true;
    double bandHeight_ = 0;
    std::deque<ReportObject> objects_;
    std::unique_ptr<BandRule> bandRule_;
};

// One horizontal layout unit of the templates in millimetres.
constexpr double kLayoutUnitMm = 25.4 / 90.998;

}  // namespace reports
