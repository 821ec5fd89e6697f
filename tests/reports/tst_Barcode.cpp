/*
 * Checks the geometry that layoutBarcode gives for Code 128 set B, Code 39 and POSTNET. It covers
 * the module count and width of each symbol, bars of whole modules starting at the box's left
 * edge, the two bar widths of Code 39, and the tall and short bars of POSTNET. It also covers the
 * text strip kept below the bars and the empty result for empty data. The last three arguments act
 * as module width, box height and whether a text strip is kept.
 */
#include <QtTest>

#include "reports/Barcode.h"
#include "reports/Template.h"

using reports::BarcodeGeometry;
using reports::layoutBarcode;
using reports::Symbology;

// Lets QTest::addColumn<Symbology> and QFETCH carry the enum in test data.
Q_DECLARE_METATYPE(reports::Symbology)

class tst_Barcode : public QObject {
    Q_OBJECT

  private slots:
    void widths_data() {
        QTest::addColumn<Symbology>("symbology");
        QTest::addColumn<QString>("data");
        QTest::addColumn<double>("module");
        QTest::addColumn<int>("modules");
        QTest::addColumn<double>("width");
        // Code 128 B: 11 x (n + 2) + 13 modules.
        QTest::newRow("code128 registration")
            << Symbology::Code128B << "JT123456789BR" << 0.47 << 178 << 83.66;
        // For 8 characters, 11 x 10 + 13 = 123 modules, and 123 x 0.36 = 44.28 mm.
        QTest::newRow("code128 cep") << Symbology::Code128B << "40140130" << 0.36 << 123 << 44.28;
        // For 7 characters, 11 x 9 + 13 = 112 modules, and 112 x 0.5 = 56 mm.
        QTest::newRow("code128 digits stay set B")
            << Symbology::Code128B << "5721045" << 0.5 << 112 << 56.0;
        // Code 39 with check: (n + 3) characters of 13 modules, no gap after the last.
        QTest::newRow("code39 ar code")
            << Symbology::Code39 << "AR123456789BR" << 0.28 << 207 << 57.96;
        // POSTNET: 2 + 5n bars, each one module with two modules of space between.
        QTest::newRow("postnet cep")
            << Symbology::Postnet << "40140130" << 1.5 * reports::kLayoutUnitMm << 124 << 51.92;
        // The hyphen adds no bars, so this row matches the row above. There 8 digits give 2 + 40 =
        // 42 bars, and 42 x 3 - 2 = 124 modules, with no space after the last bar.
        QTest::newRow("postnet skips the hyphen")
            << Symbology::Postnet << "40140-130" << 1.5 * reports::kLayoutUnitMm << 124 << 51.92;
    }
    void widths() {
        QFETCH(Symbology, symbology);
        QFETCH(QString, data);
        QFETCH(double, module);
        QFETCH(int, modules);
        QFETCH(double, width);
        // A box 10 tall with no text strip.
        const BarcodeGeometry g = layoutBarcode(symbology, data, module, 10, false);
        QCOMPARE(g.modules, modules);
        QVERIFY2(qAbs(g.width - width) < 0.01, qPrintable(QString::number(g.width)));
        // The bars span exactly the symbol, from the box's left edge.
        QCOMPARE(g.bars.first().left(), 0.0);
        // The right edge is compared within a tolerance because it is a sum of floating-point
        // widths.
        QVERIFY(qAbs(g.bars.last().right() - g.width) < 1e-9);
        // Every bar is a whole number of modules wide.
        for (const QRectF& bar : g.bars) {
            const double m = bar.width() / module;
            // A bar that is fractional, or narrower than one module, fails here.
            QVERIFY2(qAbs(m - qRound(m)) < 1e-6 && qRound(m) >= 1, qPrintable(QString::number(m)));
        }
    }

    void code39WideIsTwoNarrow() {
        // With a module of 1, widths in millimetres equal widths in modules, so the set must be
        // exactly {1, 2}.
        const BarcodeGeometry g = layoutBarcode(Symbology::Code39, "AR123456789BR", 1, 10, false);
        QSet<int> widths;
        for (const QRectF& bar : g.bars) widths << qRound(bar.width());
        QCOMPARE(widths, (QSet<int>{1, 2}));
    }

    void postnetBars() {
        const double h = 3.3;
        const BarcodeGeometry g = layoutBarcode(Symbology::Postnet, "40140130", 0.42, h, false);
        QCOMPARE(g.bars.size(), 42);
        QString pattern;
        for (const QRectF& bar : g.bars) {
            // All bars stand on the bottom edge; tall ones fill the box, short ones two fifths.
            QVERIFY(qAbs(bar.bottom() - h) < 1e-9);
            // The short bar is 3.3 x 2 / 5 = 1.32 tall.
            if (qAbs(bar.height() - h) < 1e-9)
                pattern += '1';
            else if (qAbs(bar.height() - h * 2 / 5) < 1e-9)
                pattern += '0';
            else
                QFAIL("bar of another height");
        }
        // Frame bars around 4, 0, 1, 4, 0, 1, 3, 0.
        QCOMPARE(pattern, QString("1"
                                  "01001"
                                  "11000"
                                  "00011"
                                  "01001"
                                  "11000"
                                  "00011"
                                  "00110"
                                  "11000"
                                  "1"));
        // One module of bar, two of space.
        QVERIFY(qAbs(g.bars[1].left() - 3 * 0.42) < 1e-9);
    }

    void textStrip() {
        const BarcodeGeometry g =
            layoutBarcode(Symbology::Code128B, "PN00000000007", 0.42, 14.4, true);
        QVERIFY(!g.textStrip.isEmpty());
        QVERIFY(qAbs(g.textStrip.height() - reports::kBarcodeTextHeightMm) < 1e-9);
        // The strip lies at the bottom of the box: its top is the box height minus the strip
        // height.
        QVERIFY(qAbs(g.textStrip.top() - (14.4 - reports::kBarcodeTextHeightMm)) < 1e-9);
        QCOMPARE(g.textStrip.width(), g.width);
        // No bar reaches down into the strip.
        for (const QRectF& bar : g.bars) QVERIFY(bar.bottom() <= g.textStrip.top() + 1e-9);
        // Without a text strip, the strip is empty even though bars are drawn.
        QVERIFY(layoutBarcode(Symbology::Code128B, "X", 0.42, 14.4, false).textStrip.isEmpty());
    }

    void emptyValuePrintsNothing_data() {
        QTest::addColumn<Symbology>("symbology");
        QTest::newRow("code128") << Symbology::Code128B;
        QTest::newRow("code39") << Symbology::Code39;
        QTest::newRow("postnet") << Symbology::Postnet;
    }
    void emptyValuePrintsNothing() {
        QFETCH(Symbology, symbology);
        // Both an empty and a null string give empty geometry, with or without a text strip.
        QVERIFY(layoutBarcode(symbology, "", 0.3, 10, true).empty());
        QVERIFY(layoutBarcode(symbology, QString(), 0.3, 10, false).empty());
    }
};

QTEST_APPLESS_MAIN(tst_Barcode)
#include "tst_Barcode.moc"
