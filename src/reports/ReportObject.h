#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

#include "reports/Barcode.h"
#include "reports/Content.h"

namespace reports {

// One object of a template. Boxes are millimetres: x from the paper's left edge, y from the
// top of the band. Line widths are layout units (1/90.998 in), as the templates give them.
class ReportObject {
  public:
    enum class Kind { Text, Shape, Line, Picture, Barcode };
    enum class ShapeKind { Rectangle, RoundRectangle, Ellipse };

    const QString& name() const { return name_; }
    Kind kind() const { return kind_; }
    const QRectF& box() const { return box_; }

    // Visibility set from outside (or by a band rule) lasts until it is set again.
    bool Visible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }

    // Text
    const Content& content() const { return content_; }
    const QFont& font() const { return font_; }
    Qt::Alignment alignment() const { return alignment_; }
    bool wrap() const { return wrap_; }
    bool breakWords() const { return break_; }
    bool frame() const { return frame_; }
    bool turned() const { return turned_; }  // turned 90 degrees, reading upwards
    const QColor& textColor() const { return textColor_; }
    const QColor& fill() const { return fill_; }  // invalid = no fill (text and shapes)

    // Shape and line
    ShapeKind shape() const { return shape_; }
    bool doubleLine() const { return doubleLine_; }
    double lineWidthUnits() const { return lineWidth_; }

    // Picture: decoded at its first use, so loading a template at start-up stays cheap.
    QImage image() const;

    // Barcode: the content gives the encoded value.
    Symbology symbology() const { return symbology_; }
    double moduleMm() const { return moduleMm_; }
    bool barcodeText() const { return barcodeText_; }

  private:
    friend class Template;

    QString name_;
    Kind kind_ = Kind::Text;
    QRectF box_;
    bool visible_ = true;
    Content content_;
    QFont font_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignTop;
    bool wrap_ = false;
    bool break_ = false;
    bool frame_ = false;
    bool turned_ = false;
    QColor textColor_ = Qt::black;
    QColor fill_;
    ShapeKind shape_ = ShapeKind::Rectangle;
    bool doubleLine_ = false;
    double lineWidth_ = 1;
    QString imageName_;
    Symbology symbology_ = Symbology::Code128B;
    double moduleMm_ = 0;
    bool barcodeText_ = false;
};

}  // namespace reports
