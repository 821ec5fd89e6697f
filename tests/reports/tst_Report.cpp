/*
 * Tests the report renderer end to end against the printed page. Each test builds a fixture Job
 * from records, binds its dataset to a Report loaded by template name, renders it, and checks the
 * output in millimetres. The checks use words and positions read back from the PDF, dark pixels in
 * raster images, and barcodes decoded by the external zbarimg and Ghostscript tools. Every PDF and
 * PNG goes into the shared temporary directory out_ under a per-test, per-row name. setDataset
 * must come before any render. Printer choice and preview go through a ScriptedDesktop that
 * records printers, errors and preview calls.
 */
#include <QPrinter>
#include <QtTest>

#include "ReportFixture.h"
#include "common/ScriptedDesktop.h"
#include "core/Error.h"
#include "reports/Barcode.h"
#include "reports/Content.h"
#include "reports/Renderer.h"
#include "reports/ReportObject.h"

using fixture::Job;
using fixture::Word;
using reports::Report;

namespace {

// Records whose recipient names tell them apart on the page.
QList<QStringList> numberedRecords(int n, const QHash<QString, QString>& extra = {}) {
    // Each record starts from a copy of extra and then has des_nom overwritten, so a des_nom in
    // extra never survives. Example: n = 3 gives Destinatario1, Destinatario2 and Destinatario3.
    // If n is zero or less, the list is empty.
    QList<QStringList> records;
    for (int i = 1; i <= n; ++i) {
        QHash<QString, QString> v = extra;
        v.insert("des_nom", QString("Destinatario%1").arg(i));
        records << fixture::record(v);
    }
    return records;
}

// Returns zbarimg's standard output, in which the tests expect one decoded symbol per line as
// "TYPE:data". If the tool prints nothing within the 60 second wait, the result is empty and every
// symbol check that follows fails.
QString zbar(const QString& png) {
    QProcess p;
    p.start("zbarimg", {"--quiet", png});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// The out_ directory is removed with the test object, so files written by one slot stay readable
// by later code in the same slot.
class tst_Report : public QObject {
    Q_OBJECT

    QTemporaryDir out_;

    // Renders the report's current dataset to out_/name.pdf, overwriting any file of that name,
    // and returns the path so the caller can pass it to the fixture's PDF readers.
    QString pdfOf(Report& report, const QString& name) {
        const QString path = out_.filePath(name + ".pdf");
        report.renderToPdf(path);
        return path;
    }

  private slots:
    // One band per record down the page; a band that does not fit starts a new page.
    void pagination_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("perPage");
        QTest::addColumn<double>("nameY");  // top of des_nom in the first band
        QTest::addColumn<double>("band");
        // Each row gives the record count, the bands per page, the top of the first name in
        // millimetres and the band pitch that successive records advance by.
        QTest::newRow("AR") << "AR" << 4 << 3 << 15.2 << 97.6;
        QTest::newRow("ARDigital") << "ARDigital" << 4 << 3 << 15.0 << 98.7;
        QTest::newRow("CEPNET") << "CEPNET" << 4 << 3 << 51.0 << 93.1;
        QTest::newRow("Zebra") << "Zebra" << 2 << 1 << 43.0 << 99.8;
        QTest::newRow("Pnet") << "Pnet" << 2 << 1 << 43.2 << 83.2;
    }
    void pagination() {
        QFETCH(QString, name);
        QFETCH(int, records);
        QFETCH(int, perPage);
        QFETCH(double, nameY);
        QFETCH(double, band);
        Job job(numberedRecords(records));
        Report report(name);
        report.setDataset(&job.dataset);
        const QString pdf = pdfOf(report, "pagination-" + name);
        // Ceiling division: 4 records at 3 per page gives (4 + 2) / 3 = 2 pages; 2 records at 1
        // per page gives 2.
        const int pages = (records + perPage - 1) / perPage;
        QCOMPARE(fixture::pdfPages(pdf), pages);
        const QList<Word> words = fixture::pdfWords(pdf);
        for (int i = 0; i < records; ++i) {
            // Pnet prints the name in upper case.
            QString text = QString("Destinatario%1").arg(i + 1);
            if (name == "Pnet") text = text.toUpper();
            // The leftmost print of the name (CEPNET prints it on both halves).
            QList<Word> found = fixture::find(words, text);
            QVERIFY2(!found.isEmpty(), qPrintable(text));
            std::sort(found.begin(), found.end(),
                      [](const Word& a, const Word& b) { return a.x0 < b.x0; });
            // Record i, counted from zero, belongs on page i / perPage + 1, because pages are
            // numbered from one.
            QCOMPARE(found[0].page, i / perPage + 1);
            // Within a page the name moves down one band per record. For CEPNET's fourth record, i
            // = 3 and 3 % 3 = 0, so it sits at 51.0 mm at the top of page 2. Its second record
            // sits at 51.0 + 93.1 = 144.1 mm.
            const double expectedY = nameY + (i % perPage) * band;
            QVERIFY2(
                qAbs(found[0].y0 - expectedY) < 0.35,
                qPrintable(
                    QString("%1 at %2, expected %3").arg(text).arg(found[0].y0).arg(expectedY)));
        }
    }

    void bandsPerPage_data() {
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("bottom");
        QTest::addColumn<double>("band");
        QTest::addColumn<int>("bands");
        // Bands fit while their total does not exceed the printable height. Here 288.2 - 8.8 =
        // 279.4 mm holds 3 × 93.1 = 279.3 mm. In the next row 288.1 - 8.9 = 279.2 mm falls short
        // of 279.3, so only 2 bands fit.
        QTest::newRow("sheet, printable 279.4") << 8.8 << 288.2 << 93.1 << 3;
        QTest::newRow("sheet, printable 279.2") << 8.9 << 288.1 << 93.1 << 2;
        QTest::newRow("AR on the whole sheet") << 0.0 << 297.0 << 97.6 << 3;
        // 296.1 is exactly 3 × 98.7, so the boundary case counts as fitting.
        QTest::newRow("bands that add up exactly") << 0.0 << 296.1 << 98.7 << 3;
        // Band 99.8 exceeds the printable 76.2, yet the count is 1: a page always takes at least
        // one band.
        QTest::newRow("label taller than the page still prints") << 0.0 << 76.2 << 99.8 << 1;
    }
    void bandsPerPage() {
        QFETCH(double, top);
        QFETCH(double, bottom);
        QFETCH(double, band);
        QFETCH(int, bands);
        // A4 paper in millimetres, with the printable area running from top to bottom.
        QCOMPARE((reports::PageGeometry{QSizeF(210, 297), top, bottom}.bandsPerPage(band)), bands);
    }

    // Text objects where the layout puts them: the first line's advance starts one layout unit
    // inside the box's left edge (or ends one inside its right edge) and its ascent line one
    // unit below the box's top.
    void positions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("word");
        QTest::addColumn<double>("x");  // negative: the word's right edge
        QTest::addColumn<double>("y");
        QTest::newRow("Zebra heading") << "Zebra"
                                       << "DESTINATÁRIO" << 3.9 << 39.6;
        QTest::newRow("Zebra invoice") << "Zebra"
                                       << "NF:" << 37.4 << 9.4;
        QTest::newRow("Zebra weight") << "Zebra"
                                      << "Peso" << 72.9 << 14.4;
        QTest::newRow("Zebra cep") << "Zebra"
                                   << "40140-130" << 4.2 << 54.3;
        QTest::newRow("Zebra volume") << "Zebra"
                                      << "Volume:" << 50.2 << 39.4;
        QTest::newRow("Zebra sender") << "Zebra"
                                      << "Remetente:" << 3.6 << 74.6;
        QTest::newRow("Pnet sender") << "Pnet"
                                     << "Remetente" << 6.7 << 13.3;
        QTest::newRow("Pnet agency") << "Pnet"
                                     << "Agência:" << 6.7 << 60.2;
        QTest::newRow("CEPNET stamp") << "CEPNET"
                                      << "CARIMBO" << 99.6 << 35.5;
        QTest::newRow("CEPNET state right-aligned") << "CEPNET"
                                                    << "BA" << -197.9 << 35.8;
        QTest::newRow("CEPNET sender heading") << "CEPNET"
                                               << "Remetente" << 104.1 << 54.3;
        QTest::newRow("CEPNET date") << "CEPNET"
                                     << "Data" << 175.3 << 83.2;
        QTest::newRow("AR recipient heading") << "AR"
                                              << "DESTINATÁRIO" << 16.2 << 11.1;
        QTest::newRow("AR reason") << "AR"
                                   << "MUDOU-SE" << 92.1 << 55.4;
        QTest::newRow("AR MP") << "AR"
                               << "MP" << 180.6 << 2.2;
        QTest::newRow("AR title") << "AR"
                                  << "AR" << 46.3 << 1.7;
        QTest::newRow("ARDigital centre") << "ARDigital"
                                          << "Centralizador" << 17.9 << 64.6;
        QTest::newRow("ARDigital MP") << "ARDigital"
                                      << "MP" << 187.0 << 1.9;
        QTest::newRow("ARDigital stamp") << "ARDigital"
                                         << "DG" << 164.7 << 50.7;
        QTest::newRow("ARDigital cep") << "ARDigital"
                                       << "40140-130" << 16.7 << 28.8;
    }
    void positions() {
        QFETCH(QString, name);
        QFETCH(QString, word);
        QFETCH(double, x);
        QFETCH(double, y);
        // The record sets ect_reg and des_uf so that the registration and the state print with
        // known values; the rest comes from the fixture's defaults.
        Job job({fixture::record({{"ect_reg", "DG123456789BR"}, {"des_uf", "BA"}})});
        Report report(name);
        report.setDataset(&job.dataset);
        const QList<Word> found =
            fixture::find(fixture::pdfWords(pdfOf(report, "positions-" + name)), word);
        QVERIFY2(!found.isEmpty(), qPrintable(word));
        // A word may print more than once on a form. The row passes if any print is at the
        // expected spot, and seen lists all of them for the failure message.
        bool matched = false;
        QStringList seen;
        for (const Word& w : found) {
            // A negative x selects the right edge. For CEPNET's BA, x = -197.9, so w.x1 must be
            // 197.9 - kTextGapMm. For positive x, the left edge w.x0 must be x + kTextGapMm.
            const double wx = x < 0 ? w.x1 : w.x0;
            const double gap = reports::kTextGapMm;
            const double ex = x < 0 ? -x - gap : x + gap;
            // Both axes allow 0.05 mm, and the top edge y0 is checked against y plus the same gap.
            matched |= qAbs(wx - ex) < 0.05 && qAbs(w.y0 - (y + gap)) < 0.05;
            seen << QString("(%1, %2)").arg(wx).arg(w.y0);
        }
        QVERIFY2(matched, qPrintable(word + " at " + seen.join(' ')));
    }

    // A wrapped text keeps to its box: lines that do not fit are not printed over the objects
    // below it. The strip under the box (its neighbours hidden) stays white.
    void wrappedTextStaysInItsBox_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("values");  // column=value
        QTest::addColumn<QStringList>("hide");
        QTest::addColumn<QRectF>("strip");  // mm, band of the first record
        QTest::addColumn<QString>("firstLine");
        const QString street =
            "des_log=Avenida Brigadeiro Faria Lima Jardim Paulistano Pinheiros "
            "Conjunto Comercial Torre Norte Bloco B";
        QTest::newRow("AR recipient, long street")
            << "AR" << QStringList{street} << QStringList{"Memo2"} << QRectF(16.7, 27.75, 83.5, 4.0)
            << "Maria";
        QTest::newRow("ARDigital recipient, long street")
            << "ARDigital"
            << QStringList{street,
                           "des_cpl=Sala 1201 Bloco Sul Entrada pela Rua Lateral Portaria 2"}
            << QStringList{"Memo6"} << QRectF(17.9, 30.05, 82.6, 7.8) << "Maria";
        QTest::newRow("CEPNET services over the POSTNET bars")
            << "CEPNET" << QStringList{"ect_adc=025 019 001 GF"} << QStringList{}
            << QRectF(46.9, 80.45, 39.1, 5.3) << "025";
        QTest::newRow("Zebra services")
            << "Zebra" << QStringList{"ect_adc=025 019 001 GF"} << QStringList{"Memo8", "txtData"}
            << QRectF(52.2, 66.05, 30.5, 3.7) << "025";
        QTest::newRow("Zebra agency, third line")
            << "Zebra"
            << QStringList{"nom_acf=Agencia de Correios Franqueada Vila Mariana Sul Unidade "
                           "Jabaquara Centro"}
            << QStringList{"txtData"} << QRectF(51.6, 70.75, 42.4, 3.4) << "Agencia";
    }
    void wrappedTextStaysInItsBox() {
        QFETCH(QString, name);
        QFETCH(QStringList, values);
        QFETCH(QStringList, hide);
        QFETCH(QRectF, strip);
        QFETCH(QString, firstLine);
        QHash<QString, QString> columns;
        // The key is the text before the first '='. The value is everything after it, including
        // any later '='.
        for (const QString& pair : values)
            columns.insert(pair.section('=', 0, 0), pair.section('=', 1));
        Job job({fixture::record(columns)});
        Report report(name);
        report.setDataset(&job.dataset);
        // Hiding the objects that overlap the strip means any ink found there can only come from
        // the wrapped text running out of its box.
        for (const QString& o : hide) report.FindObject(o)->setVisible(false);
        const double dpi = 300;
        // value(0) is the first page, or a null image if nothing rendered.
        const QImage page = fixture::renderImages(report, dpi).value(0);
        QVERIFY(!fixture::darkIn(page, strip, dpi));
        // The lines that fit still print.
        QVERIFY(
            !fixture::find(fixture::pdfWords(pdfOf(report, "wrap-" + name)), firstLine).isEmpty());
    }

    // The sender's line under the recipient box's frame: the accent of a capital stays apart
    // from the frame line at the label printer's 203 dpi.
    void accentClearOfFrameLine() {
        Job job({fixture::record({{"rem_nom", "PÔR"}})});
        Report report("Zebra");
        report.setDataset(&job.dataset);
        const QList<Word> found = fixture::find(fixture::pdfWords(pdfOf(report, "accent")), "PÔR");
        QCOMPARE(found.size(), 1);
        const double dpi = 203;
        const QImage page = fixture::renderImages(report, dpi).value(0);
        // k is dots per millimetre: 203 / 25.4 ≈ 7.99.
        const double k = dpi / 25.4;
        // Columns across the middle letter: frame line, white, accent, white, letter.
        const double w = found[0].x1 - found[0].x0;
        bool apart = false;
        // Steps one dot at a time across the middle 35 % to 60 % of the word's width, where the
        // accented Ô sits.
        for (double x = found[0].x0 + 0.35 * w; x <= found[0].x0 + 0.6 * w; x += 1 / k) {
            QList<bool> runs;  // dark or white runs from the frame line down
            // Rows from 74 mm to 76 mm span about dots 591 to 607, from just above the frame line
            // down into the letters.
            for (int y = qRound(74.0 * k); y <= qRound(76.0 * k); ++y) {
                const bool dark = qGray(page.pixel(qRound(x * k), y)) < 128;
                // Run-length coding: a flag is appended only when darkness changes, so runs
                // alternates white and dark.
                if (runs.isEmpty() || runs.last() != dark) runs << dark;
            }
            // white, frame, gap, accent, gap, letter
            apart |= runs.size() >= 6 && !runs[0];
        }
        QVERIFY(apart);
    }

    // The street column already carries the house number: it prints once. The sheet's weight
    // prints whole on its line, whatever its number of digits.
    void houseNumberOnceAndWholeWeight_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("numbers");  // prints of the street line
        QTest::newRow("AR") << "AR" << 1;
        QTest::newRow("ARDigital") << "ARDigital" << 1;
        QTest::newRow("CEPNET") << "CEPNET" << 2;  // label half and receipt half
    }
    void houseNumberOnceAndWholeWeight() {
        QFETCH(QString, name);
        QFETCH(int, numbers);
        Job job({fixture::record(
            {{"des_log", "Faria Lima, 1811"}, {"des_nro", "1811"}, {"vol_pes", "123456"}})});
        Report report(name);
        report.setDataset(&job.dataset);
        const QString pdf = pdfOf(report, "number-" + name);
        const QString text = fixture::pdfText(pdf, 1);
        // CEPNET prints the address on both halves, hence two.
        QCOMPARE(text.count("1811"), numbers);
        // The weight check applies only to CEPNET's form.
        if (name != "CEPNET") return;
        const QList<Word> words = fixture::pdfWords(pdf);
        const QList<Word> weight = fixture::find(words, "123456");
        const QList<Word> label = fixture::find(words, "Peso");
        QCOMPARE(weight.size(), 1);
        QCOMPARE(label.size(), 1);
        // A weight split or cut would not be found as the single word 123456. Its top must match
        // the Peso label's top within 0.05 mm.
        QVERIFY(qAbs(weight[0].y0 - label[0].y0) < 0.05);
    }

    // Points are real points on every device: a word is as wide on a raster as in the PDF.
    void rasterTextMatchesPdf() {
        Job job({fixture::record()});
        Report report("Zebra");
        report.setDataset(&job.dataset);
        const QList<Word> found =
            fixture::find(fixture::pdfWords(pdfOf(report, "raster-text")), "JT123456789BR");
        QCOMPARE(found.size(), 1);
        const double dpi = 300;
        const QImage page = fixture::renderImages(report, dpi).value(0);
        // The ink of the word across its height; glyphs sit a little inside their advances.
        QPair<double, double> span{1e9, -1};
        // Scans rows every 0.05 mm from the word's top to its bottom in PDF coordinates, searching
        // for ink between 36 and 72 mm across.
        for (double y = found[0].y0; y <= found[0].y1; y += 0.05) {
            const auto row = fixture::darkSpan(page, y, 36.0, 72.0, dpi);
            // darkSpan returns a negative start when the row has no dark pixel; such rows are
            // skipped.
            if (row.first < 0) continue;
            span.first = qMin(span.first, row.first);
            span.second = qMax(span.second, row.second);
        }
        // Both ink edges must lie within 0.4 mm of the PDF word's edges, which allows for glyph
        // side bearings.
        QVERIFY2(qAbs(span.first - found[0].x0) < 0.4 && qAbs(span.second - found[0].x1) < 0.4,
                 qPrintable(QString("raster %1 .. %2, pdf %3 .. %4")
                                .arg(span.first)
                                .arg(span.second)
                                .arg(found[0].x0)
                                .arg(found[0].x1)));
    }

    void turnedSigla() {
        // The value carries surrounding spaces and lower case; finding it as "SE1" shows the
        // printed text is trimmed and upper-cased.
        Job job({fixture::record({{"EtqSigla", "  se1 "}})});
        Report report("Zebra");
        report.setDataset(&job.dataset);
        // The object is switched on explicitly before rendering.
        report.FindObject("txtEtqSigla")->setVisible(true);
        const QList<Word> found = fixture::find(fixture::pdfWords(pdfOf(report, "sigla")), "SE1");
        QCOMPARE(found.size(), 1);
        const Word& w = found[0];
        // Reading upwards inside its box: taller than wide.
        // Reading upwards from the box's bottom edge, the gap below and to its left.
        const double gap = reports::kTextGapMm;
        // The box's bottom edge is at 56.8 + 17.2 = 74.0 mm, so the word must end at 74.0 - gap
        // and start at 82.9 + gap.
        QVERIFY2(qAbs(w.y1 - (56.8 + 17.2 - gap)) < 0.05 && qAbs(w.x0 - (82.9 + gap)) < 0.05,
                 qPrintable(QString("(%1, %2)").arg(w.x0).arg(w.y1)));
        // The right edge must stay inside the box's 12.3 mm width.
        QVERIFY(w.x1 <= 82.9 + 12.3);
        QVERIFY(w.y1 - w.y0 > w.x1 - w.x0);
    }

    // Records of different families in one job each get their own mark.
    void serviceMarkPerLabel() {
        // Four families on one label each: ctt_cbo 3, 1, 0 and 2. The last two also set Italico.
        Job job({fixture::record({{"ctt_cbo", "3"}, {"ser_dsc", "SEDEX"}}),
                 fixture::record({{"ctt_cbo", "1"}}),
                 fixture::record({{"ctt_cbo", "0"}, {"Italico", "1"}}),
                 fixture::record({{"ctt_cbo", "2"}, {"Italico", "1"}})});
        Report report("Zebra");
        report.setDataset(&job.dataset);
        const double dpi = 300;
        const QList<QImage> pages = fixture::renderImages(report, dpi);
        // The Zebra label holds one band per page, so four records give four pages.
        QCOMPARE(pages.size(), 4);
        // Left edges of the three marks at their vertical middle.
        auto circle = [&](int p) { return fixture::darkNear(pages[p], 7.0, 8.9, dpi); };
        auto ellipse = [&](int p) { return fixture::darkNear(pages[p], 2.2, 8.9, dpi); };
        auto rounded = [&](int p) { return fixture::darkNear(pages[p], 4.5, 9.45, dpi); };
        // Each label samples all three mark positions. ctt_cbo 3 gives the circle, 1 the rounded
        // mark, 0 none, and 2 the ellipse, and no label carries another family's mark.
        QVERIFY(circle(0) && !rounded(0) && !ellipse(0));
        QVERIFY(!circle(1) && rounded(1) && !ellipse(1));
        QVERIFY(!circle(2) && !rounded(2) && !ellipse(2));
        QVERIFY(!circle(3) && !rounded(3) && ellipse(3));
        // The small symbol prints on every label, the family "0" label included.
        QVERIFY(fixture::darkNear(pages[2], 11.3, 15.5, dpi, 1.2));

        const QString pdf = pdfOf(report, "families");
        for (int page = 1; page <= 4; ++page) {
            const QString text = fixture::pdfText(pdf, page);
            // Family "0" on page 3 prints neither the Correios text nor the contract line; the
            // other three pages print both.
            QCOMPARE(text.contains("Correios"), page != 3);
            QCOMPARE(text.contains("9912345678-DR/SPM"), page != 3);
            // Only the first record sets ser_dsc to SEDEX; the others show PAC.
            QVERIFY(text.contains(page == 1 ? "SEDEX" : "PAC"));
            // Only the family "2" label with Italico 1 prints in italics.
            QProcess fonts;
            // The -f and -l options restrict pdffonts to one page, so an italic font is attributed
            // to the right label.
            fonts.start("pdffonts",
                        {"-f", QString::number(page), "-l", QString::number(page), pdf});
            fonts.waitForFinished();
            QCOMPARE(QString(fonts.readAllStandardOutput()).contains("Italic"), page == 4);
        }
        // The rule's last settings stay on the template.
        QVERIFY(report.FindObject("elipse")->Visible());
        QVERIFY(report.FindObject("lblServicoItalico")->Visible());
    }

    void visibilityFromOutsideLasts() {
        Job job({fixture::record()});
        Report report("Zebra");
        report.setDataset(&job.dataset);
        // Lookup ignores case: TXTDATA and txtData return the same object, and an unknown name
        // returns null.
        reports::ReportObject* date = report.FindObject("TXTDATA");
        QVERIFY(date);
        QCOMPARE(date, report.FindObject("txtData"));
        QVERIFY(!report.FindObject("txtNada"));
        QVERIFY(date->Visible());
        const QString today = reports::todayText();
        QVERIFY(fixture::pdfText(pdfOf(report, "date1"), 1).contains(today));
        date->setVisible(false);
        report.FindObject("txtpeso")->setVisible(false);
        // Two renders in a row: visibility set from outside must survive a render rather than be
        // reset by the next one.
        for (int run = 0; run < 2; ++run) {
            const QString text =
                fixture::pdfText(pdfOf(report, QString("date-hidden%1").arg(run)), 1);
            QVERIFY(!text.contains(today));
            QVERIFY(!text.contains("Peso"));
        }
        // Switching the date back on restores it in the next render.
        date->setVisible(true);
        QVERIFY(fixture::pdfText(pdfOf(report, "date2"), 1).contains(today));
    }

    void contentOnThePage() {
        // The sender complement and district are empty while the recipient complement is set,
        // which exercises the joined address line.
        Job job({fixture::record({{"rem_cpl", ""}, {"des_brr", ""}, {"des_cpl", "Fundos"}})});
        Report zebra("Zebra");
        zebra.setDataset(&job.dataset);
        const QString text = fixture::pdfText(pdfOf(zebra, "content"), 1);
        QVERIFY(text.contains("Remetente: REMETENTE DE TESTE"));
        QVERIFY(text.contains("Rua Augusta, 1500"));
        QVERIFY(text.contains("Fundos -"));  // an empty district leaves the hyphen
        QVERIFY(text.contains("01304-001"));
        QVERIFY(text.contains("OBSERVACAO 3"));

        // The return address heading of AR carries vol_obs1 on its line; ARDigital has none.
        Report ar("AR");
        ar.setDataset(&job.dataset);
        const QList<Word> words = fixture::pdfWords(pdfOf(ar, "ar-obs"));
        const QList<Word> heading = fixture::find(words, "DEVOLUÇÃO");
        // The PDF words are searched for the lower-case form of the observation text.
        const QList<Word> obs = fixture::find(words, "observacao");
        QCOMPARE(obs.size(), 1);
        bool sameLine = false;
        for (const Word& h : heading)
            sameLine |= qAbs(h.y0 - obs[0].y0) < 0.3 && obs[0].x0 > h.x1 + 5;
        QVERIFY(sameLine);
        Report digital("ARDigital");
        digital.setDataset(&job.dataset);
        QVERIFY(!fixture::pdfText(pdfOf(digital, "ardigital-obs"), 1).contains("observacao"));
    }

    // Sender and recipient postal codes differ; each prints in its own block of the form: the
    // recipient's in the recipient block, the sender's in the return address of AR. ARDigital
    // prints no sender address, so its sender code prints nowhere.
    void postalCodesInTheirBlocks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRectF>("recipient");  // mm, in the first form
        QTest::addColumn<QRectF>("sender");     // null: no sender block
        QTest::newRow("AR") << "AR" << QRectF(16.7, 15.2, 83.5, 12.5)
                            << QRectF(16.7, 31.9, 89.9, 12.8);
        QTest::newRow("ARDigital") << "ARDigital" << QRectF(16.7, 28.8, 53.0, 4.7) << QRectF();
    }
    void postalCodesInTheirBlocks() {
        QFETCH(QString, name);
        QFETCH(QRectF, recipient);
        QFETCH(QRectF, sender);
        // The codes are stored as eight digits and print with a hyphen after the fifth, so
        // 69005010 appears as 69005-010.
        Job job({fixture::record({{"des_cep", "69005010"}, {"rem_cep", "90010150"}})});
        Report report(name);
        report.setDataset(&job.dataset);
        const QList<Word> words = fixture::pdfWords(pdfOf(report, "postal-codes-" + name));
        // The word's box within the block; half a millimetre for the font's ascent and descent.
        const auto within = [](const Word& w, const QRectF& block) {
            // The block is widened by 0.5 mm on every side before both corners of the word are
            // tested against it.
            const QRectF box = block.adjusted(-0.5, -0.5, 0.5, 0.5);
            return box.contains(QPointF(w.x0, w.y0)) && box.contains(QPointF(w.x1, w.y1));
        };
        const auto where = [](const QList<Word>& found) {
            QStringList at;
            for (const Word& w : found)
                at << QString("(%1, %2)-(%3, %4)").arg(w.x0).arg(w.y0).arg(w.x1).arg(w.y1);
            return at.join(' ');
        };
        const QList<Word> des = fixture::find(words, "69005-010");
        QVERIFY2(des.size() == 1 && within(des[0], recipient),
                 qPrintable("recipient code at " + where(des)));
        const QList<Word> rem = fixture::find(words, "90010-150");
        // A null rectangle marks a form without a sender block, where the sender's code must not
        // print at all.
        if (sender.isNull()) {
            QVERIFY2(rem.isEmpty(), qPrintable("sender code at " + where(rem)));
        } else {
            QVERIFY2(rem.size() == 1 && within(rem[0], sender),
                     qPrintable("sender code at " + where(rem)));
        }
    }

    // Printed widths: modules x module width from the box's left edge.
    void barcodeWidthOnThePage_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("y");  // a row through the bars
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        QTest::newRow("Zebra registration, 178 x 0.47")
            << "Zebra" << 27.7 << 2.0 << 99.0 << 6.1 << 90.56;
        QTest::newRow("Zebra cep, 123 x 0.36") << "Zebra" << 65.0 << 3.5 << 50.0 << 5.3 << 49.93;
        QTest::newRow("CEPNET registration, 178 x 0.50")
            << "CEPNET" << 50.0 << 89.0 << 205.0 << 91.8 << 181.23;
        QTest::newRow("CEPNET postnet, 124 x 0.42")
            << "CEPNET" << 88.9 << 2.0 << 85.0 << 6.7 << 58.62;
        QTest::newRow("ARDigital code 39, 207 x 0.28")
            << "ARDigital" << 50.0 << 30.0 << 100.0 << 36.3 << 94.08;
    }
    void barcodeWidthOnThePage() {
        QFETCH(QString, name);
        QFETCH(double, y);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, left);
        QFETCH(double, right);
        Job job({fixture::record()});
        Report report(name);
        report.setDataset(&job.dataset);
        const double dpi = 600;
        const QImage page = fixture::renderImages(report, dpi).value(0);
        // The first and last dark millimetres along row y, searched between from and to.
        const auto span = fixture::darkSpan(page, y, from, to, dpi);
        // One pixel at 600 dpi is 25.4 / 600 ≈ 0.042 mm, so both ends must land within about 0.085
        // mm.
        const double pixel = 25.4 / dpi;
        QVERIFY2(qAbs(span.first - left) < 2 * pixel && qAbs(span.second - right) < 2 * pixel,
                 qPrintable(QString("%1 .. %2").arg(span.first).arg(span.second)));
    }

    void barcodesDecode_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("symbols");
        QTest::newRow("Zebra") << "Zebra"
                               << QStringList{"CODE-128:JT123456789BR", "CODE-128:40140130"};
        QTest::newRow("Pnet") << "Pnet" << QStringList{"CODE-128:PN00000000007"};
        QTest::newRow("CEPNET") << "CEPNET"
                                << QStringList{"CODE-128:JT123456789BR", "CODE-128:5721045"};
        QTest::newRow("AR") << "AR" << QStringList{"CODE-128:JT123456789BR"};
        // zbar passes the modulo-43 check character on: 120 mod 43 = 34, "Y".
        QTest::newRow("ARDigital") << "ARDigital" << QStringList{"CODE-39:AR123456789BRY"};
    }
    void barcodesDecode() {
        QFETCH(QString, name);
        QFETCH(QStringList, symbols);
        Job job({fixture::record()});
        Report report(name);
        report.setDataset(&job.dataset);
        const QString png = out_.filePath("decode-" + name + ".png");
        // The first page is saved as a 300 dpi PNG for zbarimg.
        QVERIFY(fixture::renderImages(report, 300).value(0).save(png));
        const QString decoded = zbar(png);
        // The trailing newline makes each expected symbol match a whole output line, not the
        // prefix of a longer value.
        for (const QString& s : symbols) QVERIFY2(decoded.contains(s + "\n"), qPrintable(decoded));
    }

    // On a 203 dpi label printer a module is not a whole number of dots. The driver (here
    // Ghostscript without anti-aliasing, as CUPS rasterizes) must get bars and spaces within
    // one dot of their ideal widths, and the symbols must decode at that resolution.
    void barsOnTheLabelPrintersDots() {
        Job job({fixture::record()});
        Report report("Zebra");
        report.setDataset(&job.dataset);
        const int dpi = 203;
        QPrinter printer(QPrinter::HighResolution);
        // The report configures the printer first. Output is then redirected to a PDF, and the
        // resolution is set to the label printer's 203 dpi so painting targets that dot grid.
        report.setUpPrinter(printer);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out_.filePath("dots.pdf"));
        printer.setResolution(dpi);
        report.paint(printer);
        const QString png = out_.filePath("dots.png");
        QProcess gs;
        // The alpha-bits options set to 1 turn off anti-aliasing, so every pixel comes out either
        // black or white.
        gs.start("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray",
                        QString("-r%1").arg(dpi), "-dGraphicsAlphaBits=1", "-dTextAlphaBits=1",
                        "-o", png, out_.filePath("dots.pdf")});
        // Fails if Ghostscript does not finish within 60 seconds or exits with an error.
        QVERIFY(gs.waitForFinished(60000) && gs.exitCode() == 0);
        const QString decoded = zbar(png);
        for (const QString s : {"CODE-128:JT123456789BR", "CODE-128:40140130"})
            QVERIFY2(decoded.contains(s + "\n"), qPrintable(decoded));

        // The registration code's runs along a row through its bars, against the ideal.
        const QImage page(png);
        const double k = dpi / 25.4;
        // Ideal geometry for the same value and the module width of the object Bar2, in
        // millimetres.
        const reports::BarcodeGeometry g =
            reports::layoutBarcode(reports::Symbology::Code128B, "JT123456789BR",
                                   report.FindObject("Bar2")->moduleMm(), 20.5, false);
        QList<double> ideal;  // alternating bar and space widths, mm
        // Interleaves bar widths with the gaps between consecutive bars. n bars give 2n - 1
        // widths, starting and ending with a bar.
        for (int i = 0; i < g.bars.size(); ++i) {
            ideal << g.bars[i].width();
            if (i + 1 < g.bars.size()) ideal << g.bars[i + 1].left() - g.bars[i].right();
        }
        QList<int> runs;
        const int y = qRound(27.7 * k);
        bool dark = false;
        // Scans the row at 27.7 mm across the registration code, from 4 to 95 mm.
        for (int x = qRound(4.0 * k); x < qRound(95.0 * k); ++x) {
            const bool d = qGray(page.pixel(x, y)) < 128;
            // White before the first bar is the margin and is not counted.
            if (runs.isEmpty() && !d) continue;
            // A new run starts at each change between dark and white.
            if (runs.isEmpty() || d != dark) runs << 0;
            ++runs.last();
            dark = d;
        }
        // A trailing white run is the margin after the last bar. Dropping it makes the measured
        // runs line up one-to-one with ideal.
        if (!runs.isEmpty() && !dark) runs.removeLast();
        QCOMPARE(runs.size(), ideal.size());
        int total = 0;
        for (int i = 0; i < runs.size(); ++i) {
            total += runs[i];
            // Each run may be off by at most one dot. For example, a 0.47 mm run is 3.76 dots, so
            // 3 or 4 dots pass.
            QVERIFY2(
                qAbs(runs[i] - ideal[i] * k) <= 1.0,
                qPrintable(
                    QString("run %1: %2 dots, ideal %3").arg(i).arg(runs[i]).arg(ideal[i] * k)));
        }
        // The total width must also be within one dot, so per-run rounding may not accumulate
        // across the symbol.
        QVERIFY(qAbs(total - g.width * k) <= 1.0);
    }

    // An empty value prints no barcode; the rest of the form prints.
    void emptyBarcodeValue() {
        Job job({fixture::record({{"ect_reg", ""}})});
        Report report("AR");
        report.setDataset(&job.dataset);
        const double dpi = 300;
        const QImage page = fixture::renderImages(report, dpi).value(0);
        // A start of -1 means no dark pixel anywhere in that row between 100 and 155 mm.
        QCOMPARE(fixture::darkSpan(page, 20.0, 100.0, 155.0, dpi).first, -1.0);
        QVERIFY(fixture::pdfText(pdfOf(report, "empty-code"), 1).contains("TENTATIVA DE ENTREGA"));
    }

    void changePrinter_data() {
        QTest::addColumn<QStringList>("printers");
        QTest::addColumn<QString>("defaultPrinter");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("chosen");
        // Three printers, with a default that is not the first, so the cases that pick the default
        // and the first printer give different answers.
        const QStringList three = {"Zebra-ZT230", "Escritorio", "PDF"};
        QTest::newRow("by position") << three << "Escritorio" << 2 << true << "PDF";
        QTest::newRow("first") << three << "Escritorio" << 0 << true << "Zebra-ZT230";
        QTest::newRow("none selected: system default")
            << three << "Escritorio" << -1 << true << "Escritorio";
        // An index past the end or below -1 returns false, selects the first printer and reports
        // exactly one error.
        QTest::newRow("past the end falls back to the first")
            << three << "Escritorio" << 3 << false << "Zebra-ZT230";
        QTest::newRow("below -1 falls back to the first")
            << three << "Escritorio" << -2 << false << "Zebra-ZT230";
        // With no printers, the call fails and leaves the name empty.
        QTest::newRow("no printers at all") << QStringList{} << "" << -1 << false << "";
    }
    void changePrinter() {
        QFETCH(QStringList, printers);
        QFETCH(QString, defaultPrinter);
        QFETCH(int, index);
        QFETCH(bool, ok);
        QFETCH(QString, chosen);
        // The scripted desktop supplies the printer list and default, and collects the error
        // messages the report raises.
        ScriptedDesktop desktop;
        desktop.printers = printers;
        desktop.defaultPrinter = defaultPrinter;
        Report report("AR");
        // The index is the position in the desktop's printer list, and -1 means the system
        // default.
        QCOMPARE(report.ChangePrinter(0, index), ok);
        QCOMPARE(report.printerName(), chosen);
        QCOMPARE(desktop.errors.size(), ok ? 0 : 1);
        if (!ok) QVERIFY(!desktop.errors[0].isEmpty());
    }

    // The preview gets a printer and a paint callback that renders every page on it.
    void showReport() {
        ScriptedDesktop desktop;
        desktop.printers = {"Escritorio"};
        const QString pdf = out_.filePath("preview.pdf");
        // The preview callback checks that the printer arrives set to A4, then redirects it to a
        // PDF and calls paint to render every page there.
        desktop.onPreview = [&](QPrinter& printer, const std::function<void(QPrinter&)>& paint) {
            QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::A4);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            paint(printer);
        };
        Job job(numberedRecords(4));
        Report report("CEPNET");
        report.setDataset(&job.dataset);
        // Selects the first printer before showing the preview.
        report.ChangePrinter(0, 0);
        report.ShowReport();
        QCOMPARE(desktop.previews, 1);
        QCOMPARE(desktop.previewTitles, QStringList{"CepNet"});
        // Four CEPNET records at three per page give two pages, with the fourth recipient on the
        // second.
        QCOMPARE(fixture::pdfPages(pdf), 2);
        QVERIFY(fixture::pdfText(pdf, 2).contains("Destinatario4"));
        QCOMPARE(report.pageCount(), 2);
    }

    void prepareNeedsAnOpenDataset() {
        Report report("Pnet");
        // Without a dataset, preparation fails.
        QVERIFY(!report.PrepareReport());
        // A default-constructed dataset is not open, and preparation fails on it too.
        core::JobDataset closed;
        report.setDataset(&closed);
        QVERIFY(!report.PrepareReport());
        Job job(numberedRecords(3));
        report.setDataset(&job.dataset);
        QVERIFY(report.PrepareReport());
        // Pnet holds one band per page, so three records give three pages.
        QCOMPARE(report.pageCount(), 3);
    }

    // An unknown template name throws core::Error from the constructor.
    void unknownTemplate() { QVERIFY_THROWS_EXCEPTION(core::Error, Report("Etiqueta")); }
};

// QTEST_MAIN provides main() and runs every private slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_Report)
#include "tst_Report.moc"
