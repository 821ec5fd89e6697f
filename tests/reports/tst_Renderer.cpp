#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QtTest>

#include "PaintedText.h"
#include "ReportFixture.h"
#include "core/JobTable.h"
#include "reports/Renderer.h"
#include "reports/ReportObject.h"
#include "reports/Template.h"

using fixture::Job;
using fixture::Word;
using reports::Report;

namespace {

QHash<QString, QString> columns(const QStringList& pairs) {
    QHash<QString, QString> out;
    for (const QString& pair : pairs) out.insert(pair.section('=', 0, 0), pair.section('=', 1));
    return out;
}

// The page content of a PDF: every stream inflated, one after another.
QByteArray pdfContent(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray pdf = file.readAll();
    QByteArray out;
    for (qsizetype at = pdf.indexOf("stream\n"); at >= 0; at = pdf.indexOf("stream\n", at + 1)) {
        if (at >= 3 && pdf.mid(at - 3, 3) == "end") continue;
        const qsizetype begin = at + 7;
        const qsizetype end = pdf.indexOf("endstream", begin);
        if (end < 0) break;
        const QByteArray data = pdf.mid(begin, end - begin);
        if (data.startsWith('\x78')) {  // a zlib stream (FlateDecode)
            // qUncompress wants the expected size first, big-endian; it grows past it.
            out += qUncompress(QByteArray("\x00\x01\x00\x00", 4) + data);
        } else {
            out += data;
        }
        out += '\n';
        at = end;
    }
    return out;
}

// Clip operators of a content stream: a path, then "W n" (or "W* n").
int clipOperators(const QByteArray& content) {
    static const QRegularExpression clip(R"((^|\s)W\*?\s+n(\s|$))");
    return int(QString::fromLatin1(content).count(clip));
}

// A white image of that resolution: a page, or a device for font metrics.
QImage whiteImage(const QSize& size, double dpi) {
    QImage image(size, QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    return image;
}

// The bands of a job painted by a renderer of its own on a white page, one band below the
// other as the sheets print them (so the boxes land on different fractions of a pixel).
QImage paintBands(reports::Template& t, const QList<QStringList>& records, double dpi,
                  bool clipEveryWrappedText) {
    const bool sheet = t.pageKind() == reports::Template::PageKind::A4;
    const QSizeF paperMm = sheet ? QSizeF(210, 297) : QSizeF(101.6, 101.6 * records.size());
    QImage image = whiteImage(
        QSize(qRound(paperMm.width() / 25.4 * dpi), qRound(paperMm.height() / 25.4 * dpi)), dpi);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    reports::Renderer renderer(t, dpi, dpi, "17/12/2026");
    renderer.setClipEveryWrappedText(clipEveryWrappedText);
    for (int i = 0; i < records.size(); ++i)
        renderer.drawBand(painter, reports::RecordView(records[i]), i * t.bandHeightMm());
    return image;
}

// Long values in the texts that wrap, so that lines leave their boxes.
const QStringList kOverflowing = {
    "des_log=Avenida Brigadeiro Faria Lima Jardim Paulistano Pinheiros Conjunto Comercial Torre "
    "Norte Bloco B",
    "des_cpl=Sala1201BlocoSulEntradaPelaRuaLateralPortaria2",
    "ect_adc=025019001GF049037",
    "nom_acf=AgenciaDeCorreiosFranqueadaVilaMarianaSul",
    "conteudo=LivrosMaterialImpressoRevistasJornaisCadernosApostilasMapasCartazesCalendarios",
    "vol_obs1=ObservacaoMuitoLongaSemEspacosQueNaoCabeNaLinhaDoCabecalho",
    "MP=MPMPMP",
    "lot_nom=Lote Numero Um Dois Tres Quatro Cinco Seis Sete Oito",
    "nomechancela=REMETENTECOMNOMEMUITOLONGO",
    "ser_dsc=SEDEXHOJEMUITOLONGO",
    "Italico=1",
};

}  // namespace

class tst_Renderer : public QObject {
    Q_OBJECT

    QTemporaryDir out_;

  private slots:
    // A wrapped text is clipped only when a line of it leaves its box; the pages are the same,
    // pixel for pixel, as when every wrapped text is clipped. Sample records and records whose
    // texts overflow, at the label printer's and the office printer's resolutions.
    void clipOnlyWhatOverflows_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<double>("dpi");
        for (const char* name : {"AR", "ARDigital", "CEPNET", "Zebra", "Pnet"}) {
            for (double dpi : {203.0, 300.0}) {
                const QByteArray tag = QString("%1 %2 dpi").arg(name).arg(dpi).toUtf8();
                QTest::newRow(tag + " sample") << name << QStringList() << dpi;
                QTest::newRow(tag + " overflowing") << name << kOverflowing << dpi;
            }
        }
    }
    void clipOnlyWhatOverflows() {
        QFETCH(QString, name);
        QFETCH(QStringList, values);
        QFETCH(double, dpi);
        // Three bands and a fourth: the boxes on different fractions of a pixel.
        QList<QStringList> records;
        const QHash<QString, QString> v = columns(values);
        for (const char* family : {"1", "2", "3", "0"}) {
            QHash<QString, QString> r = v;
            r.insert("ctt_cbo", family);
            records << fixture::record(r);
        }
        auto t = reports::Template::load(name);
        if (auto* sigla = t->find("txtEtqSigla")) sigla->setVisible(true);
        // Large glyphs draw a little differently the first time a process draws them, clip or
        // no clip: both renderings follow one that warms the glyph caches.
        paintBands(*t, records, dpi, true);
        const QImage reference = paintBands(*t, records, dpi, true);
        const QImage page = paintBands(*t, records, dpi, false);
        QCOMPARE(page.size(), reference.size());
        QRectF differs;  // mm
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (page.pixel(x, y) != reference.pixel(x, y))
                    differs |= QRectF(x * 25.4 / dpi, y * 25.4 / dpi, 0.1, 0.1);
        QVERIFY2(differs.isNull(), qPrintable(QString("pixels differ in (%1, %2) .. (%3, %4) mm")
                                                  .arg(differs.left())
                                                  .arg(differs.top())
                                                  .arg(differs.right())
                                                  .arg(differs.bottom())));
    }

    // Boxes whose right or bottom edge sweeps across the ink of their text, a fiftieth of a
    // millimetre at a time, at varied fractions of a pixel: from far inside the box to past
    // it, each page is the same as with every text clipped.
    void clipAtTheEdges_data() {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QString>("text");
        for (double dpi : {203.0, 300.0, 600.0}) {
            const QByteArray tag = QByteArray::number(dpi) + " dpi";
            QTest::newRow(tag + ", Latin-1") << dpi << "jWgÔf";
            QTest::newRow(tag + ", beyond Latin-1") << dpi << "jŴgŌf";
        }
    }
    void clipAtTheEdges() {
        QFETCH(double, dpi);
        QFETCH(QString, text);
        QFont font("Arial");
        font.setPointSizeF(10);
        QImage device = whiteImage(QSize(1, 1), dpi);
        const QFontMetricsF metrics(font, &device);
        const QRectF ink = metrics.tightBoundingRect(text);  // device units from the baseline
        const double k = dpi / 25.4;
        const double gap = reports::kTextGapMm;
        const double right = gap + ink.right() / k;  // mm from the box's left
        const double bottom = gap + (metrics.ascent() + ink.bottom()) / k;  // and top
        QString objects;
        for (int i = 0; i < 40; ++i) {
            const double step = (i % 20 - 10) * 0.02;
            const bool across = i < 20;
            objects += QString(R"(%1{"name": "T%2", "kind": "text", "x": %3, "y": %4, "w": %5,
                "h": %6, "size": 10, "wrap": true, "content": "'%7'"})")
                           .arg(i ? "," : "")
                           .arg(i)
                           .arg(2 + (i % 5) * 19 + i * 0.013)
                           .arg(2 + (i / 5) * 9 + i * 0.011)
                           .arg(across ? right + step : 15)
                           .arg(across ? 8 : bottom + step)
                           .arg(text);
        }
        auto t = reports::Template::fromJson(
            QString(R"({"name": "T", "title": "T", "page": "label", "margins": "none",
                "band": 80, "objects": [%1]})")
                .arg(objects)
                .toUtf8(),
            "test");
        paintBands(*t, {fixture::record()}, dpi, true);
        const QImage reference = paintBands(*t, {fixture::record()}, dpi, true);
        QVERIFY(paintBands(*t, {fixture::record()}, dpi, false) == reference);
    }

    // Where no text leaves its box, the forms carry no clip at all; where one does, that text
    // is clipped.
    void clipsInThePdf_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<bool>("clipped");
        for (const QString name : {"AR", "ARDigital", "CEPNET", "Zebra"}) {
            QTest::newRow(qPrintable(name + " fits")) << name << QStringList() << false;
            QTest::newRow(qPrintable(name + " overflows")) << name << kOverflowing << true;
        }
    }
    void clipsInThePdf() {
        QFETCH(QString, name);
        QFETCH(QStringList, values);
        QFETCH(bool, clipped);
        Job job({fixture::record(columns(values)), fixture::record(columns(values)),
                 fixture::record(columns(values))});
        Report report(name);
        report.setDataset(&job.dataset);
        const QString pdf = out_.filePath(QString("clips-%1-%2.pdf").arg(name).arg(clipped));
        report.renderToPdf(pdf);
        const QByteArray content = pdfContent(pdf);
        QVERIFY(content.contains(" Tj") || content.contains("TJ"));  // the streams were read
        const int clips = clipOperators(content);
        if (clipped)
            QVERIFY2(clips > 0, qPrintable(QString::number(clips)));
        else
            QCOMPARE(clips, 0);
    }

    // The sheet's weight, five digits at 10 pt, is narrowed into its box and ends before the
    // invoice number begins, on the same line, every character kept.
    void weightEndsBeforeInvoice() {
        Job job({fixture::record({{"vol_pes", "30000"}})});
        Report report("CEPNET");
        report.setDataset(&job.dataset);
        const QString pdf = out_.filePath("weight.pdf");
        report.renderToPdf(pdf);
        const QList<Word> words = fixture::pdfWords(pdf);
        const QList<Word> weight = fixture::find(words, "30000");
        const QList<Word> invoice = fixture::find(words, "N.F:");
        QCOMPARE(weight.size(), 1);
        QCOMPARE(invoice.size(), 1);
        QCOMPARE(fixture::find(words, "Peso").size(), 1);
        QCOMPARE(fixture::find(words, "(g):").size(), 1);
        QVERIFY2(
            weight[0].x1 < invoice[0].x0,
            qPrintable(
                QString("weight ends %1, N.F: begins %2").arg(weight[0].x1).arg(invoice[0].x0)));
        QVERIFY(weight[0].x1 <= 6.7 + 22.3);
        QVERIFY(qAbs(weight[0].y0 - invoice[0].y0) < 0.3);
    }

    // A line of a text without wrap that is wider than its box is narrowed into the box:
    // every word of it prints, each inside the box, and "Localizar" finds it there.
    void longLineStaysInItsBox_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");  // printed as given (upper case where upper)
        QTest::addColumn<double>("left");    // the box across, mm
        QTest::addColumn<double>("right");
        QTest::newRow("sheet agency, label half")
            << "CEPNET"
            << "nom_acf"
            << "AGENCIA DE CORREIOS FRANQUEADA VILA MARIANA SUL UNIDADE JABAQUARA" << 6.7 << 84.9;
        QTest::newRow("sheet recipient, label half")
            << "CEPNET"
            << "des_nom"
            << "Maria Aparecida dos Santos Oliveira Pereira da Conceição Albuquerque" << 6.7
            << 84.9;
        QTest::newRow("sheet recipient, receipt half")
            << "CEPNET"
            << "des_nom"
            << "Maria Aparecida dos Santos Oliveira Pereira da Conceição Albuquerque Filho" << 125.3
            << 197.9;
        QTest::newRow("sheet state, right-aligned") << "CEPNET"
                                                    << "des_uf"
                                                    << "Bahia Estado Federado" << 175.6 << 197.9;
        QTest::newRow("label recipient")
            << "Zebra"
            << "des_nom"
            << "Maria Aparecida dos Santos Oliveira Pereira da Conceição Albuquerque Filho Neto"
            << 3.9 << 94.3;
    }
    void longLineStaysInItsBox() {
        QFETCH(QString, name);
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(double, left);
        QFETCH(double, right);
        Job job({fixture::record({{column, value}})});
        Report report(name);
        report.setDataset(&job.dataset);
        const QString pdf = out_.filePath("long-" + QString(QTest::currentDataTag()) + ".pdf");
        report.renderToPdf(pdf);
        const QList<Word> words = fixture::pdfWords(pdf);
        const QStringList expected = value.split(' ');
        double lineY = -1;
        for (const QString& text : expected) {
            QList<Word> inBox;
            for (const Word& w : fixture::find(words, text))
                if (w.x0 >= left - 0.05 && w.x1 <= right + 0.05) inBox << w;
            QVERIFY2(!inBox.isEmpty(), qPrintable(text + " not inside the box"));
            if (lineY < 0) lineY = inBox[0].y0;
            bool onLine = false;
            for (const Word& w : inBox) onLine |= qAbs(w.y0 - lineY) < 0.3;
            QVERIFY2(onLine, qPrintable(text + " not on the line"));
        }
        // Found where it prints (the same value may print in another box as well).
        QVERIFY(report.PrepareReport());
        const QList<Report::Match> found = report.findText(expected.last());
        bool inside = false;
        for (const Report::Match& m : found) {
            inside |= m.rectMm.left() >= left && m.rectMm.right() <= right;
            QVERIFY2(m.rectMm.left() >= right || m.rectMm.right() <= right,
                     qPrintable(QString("%1 .. %2").arg(m.rectMm.left()).arg(m.rectMm.right())));
        }
        QVERIFY(inside);
    }

    // Every device paints the lines that print: on a page painted at any resolution, from a
    // preview's to a label printer's, the texts break at the same words as in the PDF, and no
    // printed line is left out or added (a line that fits its box on paper fits it on screen).
    void linesAsPrintedAtEveryResolution_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("values");
        for (const char* name : {"AR", "ARDigital", "CEPNET", "Zebra", "Pnet"}) {
            QTest::newRow(qPrintable(QString(name) + " sample")) << name << QStringList();
            QTest::newRow(qPrintable(QString(name) + " overflowing")) << name << kOverflowing;
        }
    }
    void linesAsPrintedAtEveryResolution() {
        QFETCH(QString, name);
        QFETCH(QStringList, values);
        Job job({fixture::record(columns(values))});
        Report report(name);
        report.setDataset(&job.dataset);
        if (auto* sigla = report.FindObject("txtEtqSigla")) sigla->setVisible(true);
        const QString pdf = out_.filePath("lines-" + QString(QTest::currentDataTag()) + ".pdf");
        report.renderToPdf(pdf);
        const QList<Word> printed = fixture::pdfWords(pdf);
        QVERIFY(printed.size() > 20);
        QVERIFY(report.PrepareReport());
        QStringList wrong;
        for (int dpi = 24; dpi <= 320; ++dpi) {
            fixture::TextRecorder painted(dpi);
            {
                QPainter painter(&painted);
                report.paintPage(painter, 0);
            }
            const QString why = fixture::compareWords(painted.texts(), printed, 1, 0.3);
            if (!why.isEmpty()) wrong << QString("%1 dpi: %2").arg(dpi).arg(why);
        }
        QVERIFY2(
            wrong.isEmpty(),
            qPrintable(QString("%1 resolutions, first %2").arg(wrong.size()).arg(wrong.value(0))));
    }

    // A text without wrap that fits its box draws the same pixels as in a box far wider than
    // it: only lines wider than their box are narrowed.
    void fittingTextUnchanged_data() {
        QTest::addColumn<QString>("properties");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("text");
        QTest::newRow("sheet weight, 3 digits") << R"("size": 10)" << 22.3 << "Peso (g): 300";
        QTest::newRow("bold, two lines")
            << R"("size": 8, "bold": true)" << 30.0 << "Maria da Silva¶Rua Augusta, 1500";
        QTest::newRow("just fits") << R"("size": 10)" << 0.0 << "Peso (g): 30000";
    }
    void fittingTextUnchanged() {
        QFETCH(QString, properties);
        QFETCH(double, width);
        QFETCH(QString, text);
        QString content;
        for (const QString& line : text.split(QChar(0xB6)))
            content += (content.isEmpty() ? "'" : " ¶ '") + line + "'";
        auto templateOf = [&](double w) {
            const QString json =
                QString(R"({"name": "T", "title": "T", "page": "label", "margins": "none",
                "band": 20,
                "objects": [{"name": "Memo1", "kind": "text", "x": 3.3, "y": 2.1, "w": %1,
                "h": 9, %2, "content": "%3"}]})")
                    .arg(w)
                    .arg(properties, content);
            return reports::Template::fromJson(json.toUtf8(), "test");
        };
        const double dpi = 300;
        if (width == 0) {
            // The text's own width as laid out for every device, the gaps at both ends, and a
            // hair more.
            const double layoutDpi = reports::kTextLayoutDpi;
            QImage device = whiteImage(QSize(1, 1), layoutDpi);
            QTextLayout layout(text, templateOf(90)->find("Memo1")->font(), &device);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            width = layout.lineAt(0).naturalTextWidth() * 25.4 / layoutDpi +
                    2 * reports::kTextGapMm + 0.002;
        }
        const QImage inBox = paintBands(*templateOf(width), {fixture::record()}, dpi, false);
        const QImage wide = paintBands(*templateOf(90), {fixture::record()}, dpi, false);
        QVERIFY(inBox == wide);
        // And the text is there.
        QVERIFY(fixture::darkIn(inBox, QRectF(3.3, 2.1, width, 9), dpi));
    }
};

QTEST_MAIN(tst_Renderer)
#include "tst_Renderer.moc"
