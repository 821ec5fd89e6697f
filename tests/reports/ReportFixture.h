/*
 * Gives the report tests job data and ways to check their output. record() builds one job record
 * in core::jobColumns() order from fixed sample values, with chosen columns replaced. Job writes
 * such records to a job table file in its own temporary directory and opens that file as the
 * dataset a report reads. The PDF helpers run poppler's pdftotext and pdfinfo as child processes
 * and parse their output into words with boxes, page text and a page count. The image helpers
 * render a report to images and look for dark pixels at millimetre positions.
 */
#pragma once

// Jobs, rendering and read-back helpers shared by the report tests.

#include <QHash>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <memory>

#include "core/JobTable.h"
#include "reports/Report.h"

namespace fixture {

// A complete job record: a sample shipment with the given columns replaced.
inline QStringList record(const QHash<QString, QString>& values = {}) {
    // A column found neither in values nor here gets QHash's default, an empty string, in every
    // record.
    static const QHash<QString, QString> sample = {
        {"tip_rel", "1"},
        {"rem_nom", "Remetente de Teste"},
        {"rem_log", "Rua Augusta"},
        {"rem_nro", "1500"},
        {"rem_cpl", "Sala 4"},
        {"rem_brr", "Consolação"},
        {"rem_cid", "São Paulo"},
        {"rem_cep", "01304001"},
        {"rem_uf", "SP"},
        {"rem_pais", "Brasil"},
        {"des_nom", "Maria da Silva"},
        {"des_log", "Avenida Oceânica"},
        {"des_nro", "250"},
        {"des_cpl", "Apto 12"},
        {"des_brr", "Barra"},
        {"des_cid", "Salvador"},
        {"des_uf", "BA"},
        {"des_cep", "40140130"},
        {"des_pais", "Brasil"},
        {"ect_reg", "JT123456789BR"},
        {"ect_ARD", "AR123456789BR"},
        {"ect_adc", "AR MP"},
        {"vol_pes", "30000"},
        {"vol_obs1", "observacao 1"},
        {"vol_obs2", "observacao 2"},
        {"vol_obs3", "observacao 3"},
        {"vol_pos", "1"},
        {"vol_qtd", "2"},
        {"not_num", "5721045"},
        {"ctt_nro", "9912345678"},
        {"ctt_der", "SPM"},
        {"ctt_cbo", "1"},
        {"lot_nom", "lote teste"},
        {"nom_acf", "AGF Teste2"},
        {"ser_dsc", "PAC"},
        {"pnet", "PN00000000007"},
        {"nomechancela", "REMETENTE"},
        {"conteudo", "Livros"},
        {"EtqSigla", "se1"},
        {"Italico", "0"},
        {"MP", "MP"},
    };
    QStringList out;
    // The order comes from core::jobColumns(), not from either hash, so the list lines up with
    // indices such as core::JobColumn::des_nom. A key in values that is not a job column is never
    // looked up and has no effect.
    for (const QString& column : core::jobColumns())
        out << values.value(column, sample.value(column));
    return out;
}

// A job table file of the records, opened as the job dataset.
class Job {
  public:
    // The table is written in full before the dataset opens it, so the dataset reads every record.
    explicit Job(const QList<QStringList>& records) {
        QStringList lines;
        for (const QStringList& r : records) lines << core::formatJobLine(r);
        core::saveJobLines(dir_.filePath("ImpQrx.csv"), lines);
        dataset.setFileName(dir_.filePath("ImpQrx.csv"));
        dataset.open();
    }
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Public so a test can pass &job.dataset to Report::setDataset; it reads the file in dir_,
    // which the Job owns.
    core::JobDataset dataset;

  private:
    QTemporaryDir dir_;
};

// A word of a PDF page as poppler reads it back, in millimetres from the page's top-left.
struct Word {
    int page = 0;  // from 1
    QString text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// pdftotext -bbox prints XHTML in which each page element holds word elements with coordinates in
// points. mmPerPt turns them into millimetres, so 72 pt becomes 25.4 mm. The page counter is
// raised at each page element, so words on the first page get 1. The wait lasts at most 60
// seconds, and the words come only from the output read by then.
inline QList<Word> pdfWords(const QString& pdf) {
    QProcess p;
    p.start("pdftotext", {"-bbox", pdf, "-"});
    p.waitForFinished(60000);
    QList<Word> words;
    QXmlStreamReader xml(p.readAllStandardOutput());
    int page = 0;
    constexpr double mmPerPt = 25.4 / 72;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("page")) {
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            const auto a = xml.attributes();
            Word w;
            w.page = page;
            w.x0 = a.value("xMin").toDouble() * mmPerPt;
            w.y0 = a.value("yMin").toDouble() * mmPerPt;
            w.x1 = a.value("xMax").toDouble() * mmPerPt;
            w.y1 = a.value("yMax").toDouble() * mmPerPt;
            // readElementText also consumes the word's end element, so the loop resumes after it.
            w.text = xml.readElementText();
            words << w;
        }
    }
    return words;
}

// An exact text match; page 0 takes words from every page.
inline QList<Word> find(const QList<Word>& words, const QString& text, int page = 0) {
    QList<Word> found;
    for (const Word& w : words)
        if (w.text == text && (page == 0 || w.page == page)) found << w;
    return found;
}

// The text of each page, in reading order (pdftotext -layout).
inline QString pdfText(const QString& pdf, int page) {
    QProcess p;
    p.start("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Returns -1 when no "Pages:" line is printed, for example when pdfinfo cannot read the file.
inline int pdfPages(const QString& pdf) {
    QProcess p;
    p.start("pdfinfo", {pdf});
    p.waitForFinished(60000);
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    return -1;
}

inline QList<QImage> renderImages(reports::Report& report, double dpi) {
    QList<QImage> pages;
    report.renderToImages(dpi, [&](int, const QImage& image) { pages << image; });
    return pages;
}

// True when a pixel within radius millimetres of (x, y) mm is dark.
inline bool darkNear(const QImage& image, double xMm, double yMm, double dpi,
                     double radiusMm = 0.15) {
    // k is pixels per millimetre. At 300 dpi, k is about 11.81, and the default 0.15 mm radius
    // rounds to 2 px, so a 5 by 5 square is searched. At 72 dpi the radius rounds to 0 and is
    // raised to 1. Dark means a grey level below 128, and pixels off the image are skipped.
    const double k = dpi / 25.4;
    const int r = qMax(1, qRound(radiusMm * k));
    const int cx = qRound(xMm * k), cy = qRound(yMm * k);
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if (image.valid(x, y) && qGray(image.pixel(x, y)) < 128) return true;
    return false;
}

// True when a pixel inside the rectangle (millimetres) is dark.
inline bool darkIn(const QImage& image, const QRectF& mm, double dpi) {
    const double k = dpi / 25.4;
    // Rounding the top and left up and the bottom and right down keeps only pixels wholly inside
    // the rectangle, so a mark that merely touches its edge does not count.
    for (int y = qCeil(mm.top() * k); y < qFloor(mm.bottom() * k); ++y)
        for (int x = qCeil(mm.left() * k); x < qFloor(mm.right() * k); ++x)
            if (image.valid(x, y) && qGray(image.pixel(x, y)) < 128) return true;
    return false;
}

// First and last dark pixel along a row, in millimetres; -1 when the row is white.
inline QPair<double, double> darkSpan(const QImage& image, double yMm, double fromMm, double toMm,
                                      double dpi) {
    const double k = dpi / 25.4;
    const int y = qRound(yMm * k);
    int first = -1, last = -1;
    // last is x + 1, so the span reaches the right edge of the last dark pixel. At 254 dpi (k =
    // 10), dark pixels 100 to 119 give 10.0 to 12.0 mm. The scan stops at the image's width.
    for (int x = qRound(fromMm * k); x <= qRound(toMm * k) && x < image.width(); ++x) {
        if (qGray(image.pixel(x, y)) < 128) {
            if (first < 0) first = x;
            last = x + 1;
        }
    }
    if (first < 0) return {-1, -1};
    return {first / k, last / k};
}

}  // namespace fixture
