// The report preview window on the offscreen platform: its buttons, its keys, and what its
// save, load, find and print really produce.

#include <QFile>
#include <QPrintPreviewWidget>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "PrinterQueues.h"
#include "common/ScriptedDesktop.h"
#include "reports/Renderer.h"
#include "reports/ReportFixture.h"
#include "reports/ReportObject.h"
#include "ui/PreviewWindow.h"

using fixture::Job;
using reports::Report;
using ui::PreviewWindow;

namespace {

QList<QStringList> numberedRecords(int n) {
    QList<QStringList> records;
    for (int i = 1; i <= n; ++i)
        records << fixture::record({{"des_nom", QString("Destinatario%1").arg(i)}});
    return records;
}

QList<QImage> pages(Report& report) { return fixture::renderImages(report, 60); }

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
        Job job(numberedRecords(4));
        Report report("CEPNET");
        report.setDataset(&job.dataset);
        QVERIFY(report.PrepareReport());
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
        auto* view = w.findChild<QPrintPreviewWidget*>();
        QCOMPARE(view->zoomMode(), QPrintPreviewWidget::FitToWidth);
        w.setZoom(PreviewWindow::WholePage);
        QCOMPARE(view->zoomMode(), QPrintPreviewWidget::FitInView);
        w.setZoom(PreviewWindow::Percent150);
        QCOMPARE(view->zoomMode(), QPrintPreviewWidget::CustomZoom);
        QCOMPARE(view->zoomFactor(), 1.5);
    }

    // Page keys, help and exit, as the operator presses them.
    void keys() {
        Job job(numberedRecords(7));
        Report report("AR");
        report.setDataset(&job.dataset);
        QVERIFY(report.PrepareReport());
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
        Job job(numberedRecords(4));
        Report report("CEPNET");
        report.setDataset(&job.dataset);
        report.FindObject("txtPeso")->setVisible(false);
        QVERIFY(report.PrepareReport());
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
        Job other({fixture::record()});
        Report ar("AR");
        ar.setDataset(&other.dataset);
        QVERIFY(ar.PrepareReport());
        PreviewWindow w(ar);
        w.show();
        w.askFileName = [&](bool save, QString*) { return save ? QString() : rpr + ".rpr"; };
        w.button("btnAbrir")->click();
        QCOMPARE(desktop_->errors, QStringList());
        QCOMPARE(w.windowTitle(), QString("CepNet"));
        QCOMPARE(w.pageCount(), 2);
        const QList<QImage> loaded = pages(w.report());
        QCOMPARE(loaded.size(), 2);
        QVERIFY(loaded[0] == original[0]);
        QVERIFY(loaded[1] == original[1]);

        // A file that is not a prepared report: the error, and the pages stay.
        w.askFileName = [&](bool, QString*) { return pdf; };
        w.button("btnAbrir")->click();
        QCOMPARE(desktop_->errors.size(), 1);
        QVERIFY(desktop_->errors[0].contains("não é um relatório preparado"));
        QCOMPARE(w.windowTitle(), QString("CepNet"));
        QCOMPARE(w.pageCount(), 2);
    }

    // Find goes to the page of the text and marks its line; again goes to the next one.
    void find() {
        Job job(numberedRecords(4));
        Report report("AR");
        report.setDataset(&job.dataset);
        QVERIFY(report.PrepareReport());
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

    // Print opens the print dialog on the report's printer; the page range chosen there is
    // what the printer's queue receives, once, whatever the copies asked for.
    void printHonoursThePageRange() {
        Job job(numberedRecords(7));
        Report report("AR");
        report.setDataset(&job.dataset);
        report.ChangePrinter(0, 1);
        QVERIFY(report.PrepareReport());
        PreviewWindow w(report);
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
        QTRY_COMPARE_WITH_TIMEOUT(queues_.documents("Escritorio"), 1, 30000);
        const QByteArray document = queues_.received("Escritorio");
        QCOMPARE(document.count("%PDF-"), 1);
        const QString pdf = out_.filePath("range.pdf");
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(document) == document.size());
        file.close();
        QCOMPARE(fixture::pdfPages(pdf), 2);
        QVERIFY(fixture::pdfText(pdf, 1).contains("Destinatario4"));
        QVERIFY(fixture::pdfText(pdf, 2).contains("Destinatario7"));
        QCOMPARE(queues_.jobs("Etiquetas"), 0);

        // Cancelled: nothing prints.
        w.askPrint = [&](QPrinter&, int) { return false; };
        w.button("btnImprimir")->click();
        QCOMPARE(queues_.jobs("Escritorio"), 1);
    }
};

QTEST_MAIN(tst_PreviewWindow)
#include "tst_previewwindow.moc"
