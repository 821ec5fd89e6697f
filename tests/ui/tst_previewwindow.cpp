// The report preview window on the offscreen platform: its buttons, its keys, what its
// save, load, find and print really produce, and what the operator sees of its pages.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPrintDialog>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "PageViewImage.h"
#include "PrinterQueues.h"
#include "RefusedPrint.h"
#include "common/ScriptedDesktop.h"
#include "core/Error.h"
#include "core/JobTable.h"
#include "reports/PaintedText.h"
#include "reports/Renderer.h"
#include "reports/ReportFixture.h"
#include "reports/ReportObject.h"
#include "ui/PageView.h"
#include "ui/PreviewWindow.h"

using fixture::Job;
using fixture::numberedRecords;
using reports::Report;
using ui::PageView;
using ui::PreviewWindow;

namespace {

QList<QImage> pages(Report& report) { return fixture::renderImages(report, 60); }

// A report prepared over a job of its own, as each preview needs one. printer: the position in
// the list of printers to point the report at (kNoPrinter: none chosen); before runs just
// before the preparation.
struct Prepared {
    static constexpr int kNoPrinter = -2;
    Job job;
    Report report;
    bool prepared = false;

    Prepared(const QString& templ, const QList<QStringList>& records, int printer = kNoPrinter,
             const std::function<void(Report&)>& before = nullptr)
        : job(records), report(templ) {
        report.setDataset(&job.dataset);
        if (printer != kNoPrinter) report.ChangePrinter(0, printer);
        if (before) before(report);
        prepared = report.PrepareReport();
    }
    Prepared(const QString& templ, int records, int printer = kNoPrinter)
        : Prepared(templ, numberedRecords(records), printer) {}
};

// Page sizes of a PDF in points, "W x H" each, as poppler reads them.
QStringList pdfPageSizes(const QString& pdf) {
    QProcess p;
    p.start("pdfinfo", {"-f", "1", "-l", "100000", pdf});
    p.waitForFinished(60000);
    QStringList sizes;
    const QRegularExpression size("^Page +\\d+ size: +([\\d.]+) x ([\\d.]+) pts");
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const auto m = size.match(QString::fromUtf8(line));
        if (m.hasMatch())
            sizes << QString("%1 x %2")
                         .arg(qRound(m.captured(1).toDouble()))
                         .arg(qRound(m.captured(2).toDouble()));
    }
    return sizes;
}

// The pictures of a PDF as poppler lists them, in page order: kind, size in pixels, colour
// space, components, bits, encoding and bytes of each.
QStringList pdfPictures(const QString& pdf) {
    QProcess p;
    p.start("pdfimages", {"-list", pdf});
    p.waitForFinished(60000);
    QStringList pictures;
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i) {  // after the two heading lines
        const QStringList f = QString::fromUtf8(lines[i]).simplified().split(' ');
        if (f.size() >= 15) pictures << (f.mid(2, 7) << f[14]).join(' ');
    }
    return pictures;
}

// What a queue received since `before` bytes, as a PDF file in dir.
QString receivedPdf(const PrinterQueues& queues, const QString& queue, qsizetype before,
                    const QString& path) {
    const QByteArray document = queues.received(queue).mid(before);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size()) return {};
    return path;
}

}  // namespace

class tst_PreviewWindow : public QObject {
    Q_OBJECT

    QTemporaryDir out_;
    PrinterQueues queues_;
    std::unique_ptr<ScriptedDesktop> desktop_;

  private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(queues_.start({"Etiquetas", "Escritorio"}, &why), qPrintable(why));
    }
    void init() {
        desktop_ = std::make_unique<ScriptedDesktop>();
        desktop_->printers = {"Etiquetas", "Escritorio"};
    }
    void cleanup() { desktop_.reset(); }

    // Exactly the seven buttons, in Portuguese with tooltips; opens large, at the page's width.
    void buttonsAndOpening() {
        Prepared prepared("CEPNET", 4);
        QVERIFY(prepared.prepared);
        Report& report = prepared.report;
        PreviewWindow w(report);
        w.show();
        QStringList texts;
        for (QToolButton* b : w.findChild<QToolBar*>()->findChildren<QToolButton*>()) {
            if (!b->isVisible()) continue;  // the toolbar's own extension button
            texts << b->text();
            QVERIFY2(!b->toolTip().isEmpty(), qPrintable(b->text()));
        }
        QCOMPARE(texts, (QStringList{"Zoom", "Abrir", "Salvar", "Imprimir", "Localizar", "Ajuda",
                                     "Sair"}));
        QCOMPARE(w.windowTitle(), QString("CepNet"));
        QCOMPARE(w.pageCount(), 2);
        QCOMPARE(w.currentPage(), 1);
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        QVERIFY(w.width() >= screen.width() * 3 / 4 && w.height() >= screen.height() * 3 / 4);
        PageView* view = w.pages();
        QCOMPARE(view->fit(), PageView::Fit::Width);
        w.setZoom(PreviewWindow::WholePage);
        QCOMPARE(view->fit(), PageView::Fit::WholePage);
        QVERIFY(view->pageRect(0).height() <= view->viewport()->height());
        w.setZoom(PreviewWindow::Percent150);
        QCOMPARE(view->fit(), PageView::Fit::None);
        QCOMPARE(view->zoomFactor(), 1.5);
    }

    // The window opens at the top of page 1, at the page's width: the view's image holds the
    // page from its top edge down, as the report paints it.
    void opensAtTheTopOfPageOne_data() {
        QTest::addColumn<QString>("templ");
        QTest::newRow("label") << "Zebra";
        QTest::newRow("A4 sheet") << "CEPNET";
    }
    void opensAtTheTopOfPageOne() {
        QFETCH(QString, templ);
        Prepared prepared(templ, 6);
        QVERIFY(prepared.prepared);
        Report& report = prepared.report;
        PreviewWindow w(report);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        PageView* view = w.pages();
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        QCOMPARE(view->pageRect(0).top(), PageView::kGap);
        QVERIFY(qAbs(view->pageRect(0).width() -
                     (view->viewport()->width() - 2 * PageView::kGap)) <= 2);
        // Above the page's top edge the view shows its background: nothing of the page is cut.
        const QImage shown = view->viewport()->grab().toImage();
        QCOMPARE(shown.pixel(shown.width() / 2, 2), view->palette().color(QPalette::Dark).rgb());
        QString why;
        QVERIFY2(fixture::viewShowsPage(*view, report, 0, &why), qPrintable(why));
    }

    // Page keys, help and exit, as the operator presses them.
    void keys() {
        Prepared prepared("AR", 7);
        QVERIFY(prepared.prepared);
        Report& report = prepared.report;
        PreviewWindow w(report);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.pageCount(), 3);
        QTest::keyClick(&w, Qt::Key_PageDown);
        QCOMPARE(w.currentPage(), 2);
        QTest::keyClick(&w, Qt::Key_End);
        QCOMPARE(w.currentPage(), 3);
        QTest::keyClick(&w, Qt::Key_PageDown);
        QCOMPARE(w.currentPage(), 3);
        QTest::keyClick(&w, Qt::Key_PageUp);
        QCOMPARE(w.currentPage(), 2);
        QTest::keyClick(&w, Qt::Key_Home);
        QCOMPARE(w.currentPage(), 1);
        QTest::keyClick(&w, Qt::Key_F1);
        auto* help = w.findChild<QDialog*>("ajuda");
        QVERIFY(help && help->isVisible());
        help->hide();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Rejected));
    }

    // The prepared report saved and loaded again gives the same pages (date, hidden objects
    // and records as they were), in another preview; PDF is the other format.
    void saveThenLoad() {
        QList<QStringList> records = numberedRecords(4);
        // Values the job table quotes: they come back whole.
        records[2] = fixture::record(
            {{"des_nom", "Destinatario3; \"aspas\""}, {"des_log", "Rua A\nBloco B"}});
        Prepared prepared("CEPNET", records, Prepared::kNoPrinter,
                          [](Report& r) { r.FindObject("txtPeso")->setVisible(false); });
        QVERIFY(prepared.prepared);
        Report& report = prepared.report;
        const QList<QImage> original = pages(report);
        QCOMPARE(original.size(), 2);
        const QString rpr = out_.filePath("cepnet");  // no suffix: the format's is added
        const QString pdf = out_.filePath("cepnet.pdf");
        {
            PreviewWindow w(report);
            w.askFileName = [&](bool save, QString* format) {
                *format = "rpr";
                return save ? rpr : QString();
            };
            w.button("btnSalvar")->click();
            w.askFileName = [&](bool, QString* format) {
                *format = "pdf";
                return pdf;
            };
            w.button("btnSalvar")->click();
        }
        QCOMPARE(desktop_->errors, QStringList());
        QVERIFY(QFile::exists(rpr + ".rpr"));
        QCOMPARE(fixture::pdfPages(pdf), 2);
        QVERIFY(fixture::pdfText(pdf, 2).contains("Destinatario4"));

        // Changes after the save do not reach the saved report.
        report.FindObject("txtPeso")->setVisible(true);
        Prepared other("AR", {fixture::record()});
        QVERIFY(other.prepared);
        Report& ar = other.report;

        // The saved file, and the same report in the first format (one JSON document holding
        // the record lines): each opens with the same pages.
        QFile saved(rpr + ".rpr");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray whole = saved.readAll();
        QJsonObject first = QJsonDocument::fromJson(whole.left(whole.indexOf('\n'))).object();
        first["versao"] = 1;
        QJsonArray lines;
        for (const QStringList& r : records) lines.append(core::formatJobLine(r));
        first["registros"] = lines;
        const QString old = out_.filePath("first.rpr");
        QFile oldFile(old);
        QVERIFY(oldFile.open(QIODevice::WriteOnly));
        oldFile.write(QJsonDocument(first).toJson(QJsonDocument::Compact));
        oldFile.close();
        PreviewWindow w(ar);
        w.show();
        for (const QString& file : {rpr + ".rpr", old}) {
            w.askFileName = [&](bool save, QString*) { return save ? QString() : file; };
            w.button("btnAbrir")->click();
            QCOMPARE(desktop_->errors, QStringList());
            QCOMPARE(w.windowTitle(), QString("CepNet"));
            QCOMPARE(w.pageCount(), 2);
            const QList<QImage> loaded = pages(w.report());
            QCOMPARE(loaded.size(), 2);
            QVERIFY(loaded[0] == original[0]);
            QVERIFY(loaded[1] == original[1]);
        }

        // A file that is not a prepared report, or one cut short: the error, and the pages stay.
        const QString cut = out_.filePath("cut.rpr");
        QFile cutFile(cut);
        QVERIFY(cutFile.open(QIODevice::WriteOnly));
        cutFile.write(whole.left(whole.lastIndexOf('\n', whole.size() - 2) + 1));
        cutFile.close();
        for (const QString& bad : {pdf, cut}) {
            desktop_->errors.clear();
            w.askFileName = [&](bool, QString*) { return bad; };
            w.button("btnAbrir")->click();
            QCOMPARE(desktop_->errors.size(), 1);
            QVERIFY(desktop_->errors[0].contains("não é um relatório preparado"));
            QCOMPARE(w.windowTitle(), QString("CepNet"));
            QCOMPARE(w.pageCount(), 2);
        }
    }

    // Find goes to the page of the text and marks its line; again goes to the next one.
    void find() {
        Prepared prepared("AR", 4);
        QVERIFY(prepared.prepared);
        Report& report = prepared.report;
        PreviewWindow w(report);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QString asked;
        w.askFindText = [&](const QString&) { return asked; };
        asked = "destinatario4";
        w.button("btnLocalizar")->click();
        QCOMPARE(w.currentPage(), 2);
        QCOMPARE(w.mark().page, 1);
        // The recipient block of the first form of the sheet (the templates ignore margins).
        const double gap = reports::kTextGapMm;
        const QRectF r = w.mark().rectMm;
        QVERIFY2(qAbs(r.left() - (16.7 + gap)) < 0.05 && qAbs(r.top() - (15.2 + gap)) < 0.05,
                 qPrintable(QString("%1, %2").arg(r.left()).arg(r.top())));
        // As wide as the word prints.
        const QString pdf = out_.filePath("find.pdf");
        report.renderToPdf(pdf);
        const QList<fixture::Word> word = fixture::find(fixture::pdfWords(pdf), "Destinatario4", 2);
        QCOMPARE(word.size(), 1);
        QVERIFY2(qAbs(r.left() - word[0].x0) < 0.05 && qAbs(r.right() - word[0].x1) < 0.2,
                 qPrintable(QString("%1 .. %2 / %3 .. %4")
                                .arg(r.left())
                                .arg(r.right())
                                .arg(word[0].x0)
                                .arg(word[0].x1)));
        QVERIFY(r.height() > 2 && r.height() < 3.5);

        // From the page shown on, then round to the first page.
        asked = "Destinatario";
        w.button("btnLocalizar")->click();
        QCOMPARE(w.currentPage(), 2);
        QCOMPARE(w.mark().rectMm.top(), r.top());
        QTest::keyClick(&w, Qt::Key_F3);
        QCOMPARE(w.currentPage(), 1);
        QVERIFY(qAbs(w.mark().rectMm.top() - (15.2 + gap)) < 0.05);
        QTest::keyClick(&w, Qt::Key_F3);
        QCOMPARE(w.currentPage(), 1);
        QVERIFY(qAbs(w.mark().rectMm.top() - (97.6 + 15.2 + gap)) < 0.05);

        asked = "Inexistente";
        w.button("btnLocalizar")->click();
        QCOMPARE(desktop_->messages.size(), 1);
        QCOMPARE(w.mark().page, -1);
    }

    // Every button and key on a job of a few hundred pages: the window opens with the page
    // count known and only the pages in view drawn; pages far away are drawn when gone to;
    // the drawn pages kept stay within the cache's budget; find, save (PDF and prepared
    // report), open and print reach every page.
    void everyButtonOnALargeJob() {
        constexpr int n = 300;
        Prepared prepared("Zebra", n, 0);
        QVERIFY(prepared.prepared);
        Report& report = prepared.report;
        PreviewWindow w(report);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        PageView* view = w.pages();
        QCOMPARE(w.pageCount(), n);
        QVERIFY2(view->cachedPages() <= 3, qPrintable(QString::number(view->cachedPages())));
        QString why;

        QTest::keyClick(&w, Qt::Key_End);
        QCOMPARE(w.currentPage(), n);
        QVERIFY2(fixture::viewShowsPage(*view, report, n - 1, &why), qPrintable(why));
        QTest::keyClick(&w, Qt::Key_PageUp);
        QCOMPARE(w.currentPage(), n - 1);
        w.setZoom(PreviewWindow::Percent200);
        QCOMPARE(w.currentPage(), n - 1);
        QVERIFY2(fixture::viewShowsPage(*view, report, n - 2, &why), qPrintable(why));
        QTest::keyClick(&w, Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(view->zoomFactor() < 2);
        QCOMPARE(w.currentPage(), n - 1);
        QVERIFY2(fixture::viewShowsPage(*view, report, n - 2, &why), qPrintable(why));
        w.setZoom(PreviewWindow::PageWidth);
        QTest::keyClick(&w, Qt::Key_Home);
        QCOMPARE(w.currentPage(), 1);
        QVERIFY2(fixture::viewShowsPage(*view, report, 0, &why), qPrintable(why));

        // Every page shown once: the pages kept stay within the budget.
        for (int page = 2; page <= n; ++page) {
            QTest::keyClick(&w, Qt::Key_PageDown);
            view->viewport()->repaint();
        }
        QCOMPARE(w.currentPage(), n);
        const qint64 pageBytes = qint64(view->pageRect(0).width()) * view->pageRect(0).height() * 4;
        QVERIFY2(view->cachedPages() < n &&
                     view->cachedPages() * pageBytes <= PageView::kCacheBytes + 4 * pageBytes,
                 qPrintable(
                     QString("%1 pages of %2 bytes kept").arg(view->cachedPages()).arg(pageBytes)));

        // Scrolling by the scroll bar: the page that fills the view becomes the current one.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        QVERIFY(qAbs(w.currentPage() - n / 2) <= 1);

        // Find: the page of the text, marked.
        w.askFindText = [](const QString&) { return QString("Destinatario250"); };
        w.button("btnLocalizar")->click();
        QCOMPARE(w.currentPage(), 250);
        QCOMPARE(w.mark().page, 249);

        // Save as PDF and as a prepared report; open the prepared report again.
        const QString pdf = out_.filePath("large.pdf");
        const QString rpr = out_.filePath("large.rpr");
        w.askFileName = [&](bool, QString* format) {
            *format = "pdf";
            return pdf;
        };
        w.button("btnSalvar")->click();
        w.askFileName = [&](bool save, QString* format) {
            if (format) *format = "rpr";
            return save ? rpr : rpr;
        };
        w.button("btnSalvar")->click();
        QCOMPARE(desktop_->errors, QStringList());
        QCOMPARE(fixture::pdfPages(pdf), n);
        QVERIFY(fixture::pdfText(pdf, n).contains("Destinatario300"));
        w.button("btnAbrir")->click();
        QCOMPARE(desktop_->errors, QStringList());
        QVERIFY(&w.report() != &report);
        QCOMPARE(w.pageCount(), n);
        QCOMPARE(w.currentPage(), 1);
        QCOMPARE(w.mark().page, -1);
        QTest::keyClick(&w, Qt::Key_End);
        QVERIFY2(fixture::viewShowsPage(*view, w.report(), n - 1, &why), qPrintable(why));

        // Print the last two pages: the label queue receives them on the label's paper.
        const qsizetype before = queues_.received("Etiquetas").size();
        const int documents = queues_.documents("Etiquetas");
        w.askPrint = [&](QPrinter& printer, int pages) {
            if (pages != n) return false;
            printer.setPrintRange(QPrinter::PageRange);
            printer.setPageRanges(QPageRanges::fromString(QString("%1-%2").arg(n - 1).arg(n)));
            return true;
        };
        w.button("btnImprimir")->click();
        QCOMPARE(desktop_->errors, QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(queues_.documents("Etiquetas"), documents + 1, 30000);
        const QString printed =
            receivedPdf(queues_, "Etiquetas", before, out_.filePath("large-printed.pdf"));
        QCOMPARE(pdfPageSizes(printed), (QStringList{"288 x 288", "288 x 288"}));
        QVERIFY(fixture::pdfText(printed, 2).contains("Destinatario300"));

        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
    }

    // Printing from the preview through the real print dialog, accepted as it opens, gives the
    // pages that printing directly gives: on a raw queue (no label size) one 4 x 4 in page per
    // label. The dialog offers one copy only.
    void printDialogGivesTheDirectPages() {
        Prepared prepared("Zebra", 3, 0);
        QVERIFY(prepared.prepared);
        Report& report = prepared.report;

        qsizetype before = queues_.received("Etiquetas").size();
        int documents = queues_.documents("Etiquetas");
        report.PrintPreparedReport();
        QTRY_COMPARE_WITH_TIMEOUT(queues_.documents("Etiquetas"), documents + 1, 30000);
        const QStringList direct =
            pdfPageSizes(receivedPdf(queues_, "Etiquetas", before, out_.filePath("direct.pdf")));
        QCOMPARE(direct, (QStringList{"288 x 288", "288 x 288", "288 x 288"}));

        PreviewWindow w(report);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QStringList dialogFaults;
        int dialogs = 0;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            poll.stop();
            ++dialogs;
            const QList<QSpinBox*> copies = dialog->findChildren<QSpinBox*>("copies");
            if (copies.isEmpty()) dialogFaults << "no copies box";
            for (QSpinBox* box : copies) {
                box->setValue(3);
                if (box->isEnabled() || box->value() != 1 || box->maximum() != 1)
                    dialogFaults << QString("copies offered: enabled %1, value %2, max %3")
                                        .arg(box->isEnabled())
                                        .arg(box->value())
                                        .arg(box->maximum());
            }
            dialog->accept();
        });
        poll.start();
        before = queues_.received("Etiquetas").size();
        documents = queues_.documents("Etiquetas");
        w.button("btnImprimir")->click();
        QCOMPARE(dialogs, 1);
        QCOMPARE(dialogFaults, QStringList());
        QCOMPARE(desktop_->errors, QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(queues_.documents("Etiquetas"), documents + 1, 30000);
        const QString printed =
            receivedPdf(queues_, "Etiquetas", before, out_.filePath("from-preview.pdf"));
        QCOMPARE(pdfPageSizes(printed), direct);
        QVERIFY(fixture::pdfText(printed, 3).contains("Destinatario3"));
        // The postal symbol of each label is embedded as direct printing embeds it: losslessly.
        const QStringList pictures = pdfPictures(out_.filePath("direct.pdf"));
        QCOMPARE(pictures.size(), 3);
        QVERIFY2(!pictures.join('\n').contains(" jpeg "), qPrintable(pictures.join('\n')));
        QCOMPARE(pdfPictures(printed), pictures);
    }

    // A print the printing system does not take (here: the queue chosen in the dialog is
    // removed before the print; the print routine's tests go through every way of refusing):
    // the preview shows the error with the system's reason and stays open; nothing reaches the
    // queue and no temporary file stays.
    void refusedPrintShowsTheErrorAndStaysOpen() {
        const int jobs = queues_.jobs("Escritorio");
        {
            RefusedPrint refused(RefusedPrint::Removed, "Escritorio", desktop_->printers);
            QVERIFY(refused.ok());
            desktop_->printers = refused.listed();
            Prepared prepared("AR", 2, refused.listed().indexOf(refused.queue()));
            QVERIFY(prepared.prepared);
            WatchedTemp temp;  // from here on (the job above keeps its records in one)
            PreviewWindow w(prepared.report);
            w.show();
            int dialogs = 0;
            // The printer is chosen in the dialog; then the system refuses.
            w.askPrint = [&](QPrinter& printer, int) {
                ++dialogs;
                return printer.printerName() == refused.queue() && refused.refuse();
            };
            w.button("btnImprimir")->click();
            QCOMPARE(dialogs, 1);
            QCOMPARE(desktop_->errors.size(), 1);
            const QString ours = QString("A impressora %1 não aceitou o trabalho de impressão. ")
                                     .arg(refused.queue());
            QVERIFY2(
                desktop_->errors[0].startsWith(ours) && desktop_->errors[0].size() > ours.size(),
                qPrintable(desktop_->errors[0]));
            QVERIFY(w.isVisible());
            QCOMPARE(temp.left(), QStringList());
        }
        QCOMPARE(queues_.jobs("Escritorio"), jobs);
    }

    // An error of any kind in a button's action is shown, and the window carries on: nothing
    // leaves the event handler (one that did would end the program). Each action throws from
    // the dialog it asks first.
    void actionErrorsAreShown_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("our error") << 0 << "Falhou.";
        QTest::newRow("out of memory") << 1 << "Memória insuficiente.";
        QTest::newRow("standard exception") << 2 << "falhou";
        QTest::newRow("anything thrown") << 3 << "Erro desconhecido.";
    }
    void actionErrorsAreShown() {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        Prepared prepared("AR", 2);
        QVERIFY(prepared.prepared);
        PreviewWindow w(prepared.report);
        w.show();
        auto fail = [kind] {
            switch (kind) {
                case 0:
                    throw core::Error("Falhou.");
                case 1:
                    throw std::bad_alloc();
                case 2:
                    throw std::runtime_error("falhou");
                default:
                    throw 42;
            }
        };
        w.askFileName = [&](bool, QString*) -> QString {
            fail();
            return {};
        };
        w.askFindText = [&](const QString&) -> QString {
            fail();
            return {};
        };
        w.askPrint = [&](QPrinter&, int) -> bool {
            fail();
            return false;
        };
        const QStringList buttons = {"btnImprimir", "btnSalvar", "btnLocalizar", "btnAbrir"};
        for (const QString& name : buttons) {
            try {
                w.button(name)->click();
            } catch (...) {
                QFAIL(qPrintable(name + ": the error left the event handler"));
            }
        }
        QCOMPARE(desktop_->errors, QStringList(buttons.size(), shown));
        QVERIFY(w.isVisible());
        QCOMPARE(w.pageCount(), 1);
    }

    // The preview shows the lines that print. At the zoom the window opens with and at others,
    // the texts painted on the page view break at the same words as the PDF that the office
    // queue receives, and no printed line is left out: the AR Digital form's warning ends in
    // its fifth line, "objeto.", in a box just tall enough for five.
    void previewShowsTheLinesThatPrint_data() {
        QTest::addColumn<int>("zoom");  // -1: as the window opens
        QTest::newRow("page width, as opened") << -1;
        QTest::newRow("50%") << int(PreviewWindow::Percent50);
        QTest::newRow("150%") << int(PreviewWindow::Percent150);
    }
    void previewShowsTheLinesThatPrint() {
        QFETCH(int, zoom);
        Prepared prepared("ARDigital", 2, 1);
        QVERIFY(prepared.prepared);
        Report& report = prepared.report;
        PreviewWindow w(report);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (zoom >= 0) w.setZoom(PreviewWindow::Zoom(zoom));
        PageView* view = w.pages();
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());

        const qsizetype before = queues_.received("Escritorio").size();
        const int documents = queues_.documents("Escritorio");
        w.askPrint = [](QPrinter&, int) { return true; };
        w.button("btnImprimir")->click();
        QCOMPARE(desktop_->errors, QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(queues_.documents("Escritorio"), documents + 1, 30000);
        const QList<fixture::Word> printed = fixture::pdfWords(
            receivedPdf(queues_, "Escritorio", before, out_.filePath("lines.pdf")));
        // The first of the page's two forms.
        QList<fixture::Word> last = fixture::find(printed, "objeto.", 1);
        QCOMPARE(last.size(), 2);
        if (last[1].y0 < last[0].y0) last.swapItemsAt(0, 1);
        QVERIFY2(last[0].y0 > 32 && last[0].y1 < 36,
                 qPrintable(QString("%1 .. %2").arg(last[0].y0).arg(last[0].y1)));

        // The view shows the page as the report paints it at the view's resolution ...
        QString why;
        QVERIFY2(fixture::viewShowsPage(*view, report, 0, &why), qPrintable(why));
        const int dpi = qRound(view->pageRect(0).width() / (report.paperMm().width() / 25.4));
        // ... whose texts are the printed lines,
        fixture::TextRecorder painted(dpi);
        {
            QPainter painter(&painted);
            report.paintPage(painter, 0);
        }
        QCOMPARE(fixture::compareWords(painted.texts(), printed, 1, 0.3), QString());
        // and the last line of the warning is there to see.
        const QRect page = view->pageRect(0);
        const QImage shown = view->viewport()->grab().toImage().copy(page);
        const QRectF word(last[0].x0, last[0].y0, last[0].x1 - last[0].x0, last[0].y1 - last[0].y0);
        QVERIFY(QRectF(QPointF(0, 0), page.size())
                    .contains(QRectF(word.topLeft() * dpi / 25.4, word.size() * dpi / 25.4)));
        QVERIFY(fixture::darkIn(shown, word, dpi));
    }

    // Print opens the print dialog on the report's printer; the page range chosen there is
    // what the printer's queue receives, once, whatever the copies asked for.
    void printHonoursThePageRange() {
        Prepared prepared("AR", 7, 1);
        QVERIFY(prepared.prepared);
        Report& report = prepared.report;
        PreviewWindow w(report);
        const int labelJobs = queues_.jobs("Etiquetas");
        const int officeJobs = queues_.jobs("Escritorio");
        const qsizetype before = queues_.received("Escritorio").size();
        const int documents = queues_.documents("Escritorio");
        int dialogs = 0;
        w.askPrint = [&](QPrinter& printer, int pages) {
            ++dialogs;
            [&] {
                QCOMPARE(pages, 3);
                QCOMPARE(printer.printerName(), QString("Escritorio"));
                QCOMPARE(printer.copyCount(), 1);
                QCOMPARE(printer.docName(), QString("AR"));
            }();
            printer.setPrintRange(QPrinter::PageRange);
            printer.setPageRanges(QPageRanges::fromString("2-3"));
            printer.setCopyCount(3);
            return true;
        };
        w.button("btnImprimir")->click();
        QCOMPARE(dialogs, 1);
        QCOMPARE(desktop_->errors, QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(queues_.documents("Escritorio"), documents + 1, 30000);
        const QByteArray document = queues_.received("Escritorio").mid(before);
        QCOMPARE(document.count("%PDF-"), 1);
        const QString pdf = out_.filePath("range.pdf");
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(document) == document.size());
        file.close();
        QCOMPARE(fixture::pdfPages(pdf), 2);
        QVERIFY(fixture::pdfText(pdf, 1).contains("Destinatario4"));
        QVERIFY(fixture::pdfText(pdf, 2).contains("Destinatario7"));
        QCOMPARE(queues_.jobs("Etiquetas"), labelJobs);

        // Cancelled: nothing prints.
        w.askPrint = [&](QPrinter&, int) { return false; };
        w.button("btnImprimir")->click();
        QCOMPARE(queues_.jobs("Escritorio"), officeJobs + 1);
    }
};

QTEST_MAIN(tst_PreviewWindow)
#include "tst_previewwindow.moc"
