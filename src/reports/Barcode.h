#pragma once

#include <QRectF>
#include <QString>
#include <QVector>

namespace reports {

enum class Symbology {
    Code128B,  // code set B with the modulo-103 check character
    Code39,    // start/stop "*", modulo-43 check character, wide = 2 narrow
    Postnet,   // frame bars, five bars per digit, no correction digit
};

// The bars of one symbol, in millimetres from the top-left corner of its box.
struct BarcodeGeometry {
    QVector<QRectF> bars;
    int modules = 0;   // symbol width in modules
    double width = 0;  // modules x module width, mm
    QRectF textStrip;  // where the encoded value prints; empty without text
    bool empty() const { return bars.isEmpty(); }
};

// Text strip height: 10 vertical layout units (1/91.626 in).
constexpr double kBarcodeTextHeightMm = 10 * 25.4 / 91.626;

// Lays out data as bars of moduleMm per module in a box heightMm high. With text the bars
// leave a strip of kBarcodeTextHeightMm at the bottom for the value. An empty value, or one
// the symbology cannot encode, gives no bars.
BarcodeGeometry layoutBarcode(Symbology symbology, const QString& data, double moduleMm,
                              double heightMm, bool withText);

}  // namespace reports
