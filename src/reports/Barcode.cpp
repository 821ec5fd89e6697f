/*
 * Turns a value into bar rectangles for a report. Code 128 B and Code 39 are encoded by zint and
 * read back from its vector output, and Postnet is drawn here from a pattern table. layoutBarcode
 * picks the path and lowers the bars when a text strip is wanted. It returns an empty geometry on
 * any failure.
 */
#include "reports/Barcode.h"

#include <zint.h>

#include <memory>

namespace reports {

namespace {

// Lets ZintSymbol free the zint symbol on every return path of zintBars.
struct ZintDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using ZintSymbol = std::unique_ptr<zint_symbol, ZintDeleter>;

// Dark runs of a zint symbol, one vector unit per module (scale 0.5, no human-readable text).
bool zintBars(int zintType, int option2, const QByteArray& data, BarcodeGeometry& g,
              double moduleMm, double barHeightMm) {
    ZintSymbol symbol(ZBarcode_Create());
    if (!symbol) return false;
    symbol->symbology = zintType;
    symbol->option_2 = option2;
    symbol->show_hrt = 0;
    symbol->scale = 0.5f;
    symbol->input_mode = DATA_MODE;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    // Results at or above ZINT_ERROR fail; lower results, which are warnings, still give bars.
    if (ZBarcode_Encode(symbol.get(), bytes, data.size()) >= ZINT_ERROR) return false;
    if (ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector) return false;
    for (const zint_vector_rect* r = symbol->vector->rectangles; r; r = r->next) {
        // Only rectangles of colour -1 are kept. zint's y and height are dropped, so every bar
        // spans the full bar height from the top.
        if (r->colour != -1) continue;
        g.bars.append(QRectF(r->x * moduleMm, 0, r->width * moduleMm, barHeightMm));
    }
    g.modules = symbol->width;
    return true;
}

// POSTNET digit patterns, tall bar = 1.
constexpr const char* kPostnetDigits[10] = {"11000", "00011", "00101", "00110", "01001",
                                            "01010", "01100", "10001", "10010", "10100"};

void postnetBars(const QString& data, BarcodeGeometry& g, double moduleMm, double heightMm) {
    QByteArray pattern = "1";  // frame bar
    for (QChar c : data) {
        // Characters other than digits (a hyphen in a CEP) carry no bars.
        if (c >= '0' && c <= '9') pattern += kPostnetDigits[c.unicode() - '0'];
    }
    // With no digits at all there are no bars, which layoutBarcode turns into an empty geometry.
    if (pattern.size() == 1) return;
    pattern += '1';
    // Short bars are 2/5 as tall and sit on the bottom edge.
    const double shortHeight = heightMm * 2 / 5;
    for (int i = 0; i < pattern.size(); ++i) {
        const double h = pattern[i] == '1' ? heightMm : shortHeight;
        // One module of bar, two of space.
        g.bars.append(QRectF(3 * i * moduleMm, heightMm - h, moduleMm, h));
    }
    // The last bar has no trailing space: "12345-678" has 8 digits, which give 42 bars and 3 x 42
    // - 2 = 124 modules.
    g.modules = 3 * pattern.size() - 2;
}

}  // namespace

BarcodeGeometry layoutBarcode(Symbology symbology, const QString& data, double moduleMm,
                              double heightMm, bool withText) {
    BarcodeGeometry g;
    if (data.isEmpty() || moduleMm <= 0 || heightMm <= 0) return g;
    // A 10 mm box gives bars of about 7.23 mm and a strip of 2.77 mm; a box lower than the strip
    // gives zero-height bars.
    const double barHeight = withText ? std::max(0.0, heightMm - kBarcodeTextHeightMm) : heightMm;
    bool ok = true;
    switch (symbology) {
        case Symbology::Code128B:
            ok = zintBars(BARCODE_CODE128B, 0, data.toLatin1(), g, moduleMm, barHeight);
            break;
        case Symbology::Code39:
            // Option 2 set to 1 asks zint for Code 39's check character.
            ok = zintBars(BARCODE_CODE39, 1, data.toLatin1(), g, moduleMm, barHeight);
            break;
        case Symbology::Postnet:
            postnetBars(data, g, moduleMm, barHeight);
            break;
    }
    // A failure discards any bars already appended, so callers see only empty().
    if (!ok || g.bars.isEmpty()) return BarcodeGeometry{};
    g.width = g.modules * moduleMm;
    if (withText) g.textStrip = QRectF(0, barHeight, g.width, heightMm - barHeight);
    return g;
}

}  // namespace reports
