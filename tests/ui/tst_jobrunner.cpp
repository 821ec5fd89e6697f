// One print at a time, with the real windows on the offscreen platform: the main window's print
// routine opens real report previews (modal), the AR queue window takes codes from a real TCP
// client and asks the fake web server, and a preview's "Imprimir" writes the PDF that would go
// to the printer. What waits behind an open preview runs after it closes, once, and each preview
// prints the forms it shows.

#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>

#include "app/E2eHarness.h"
#include "app/JobFiles.h"
#include "core/Error.h"
#include "ui/ArWindowFixture.h"
#include "ui/JobRunner.h"
#include "ui/PreviewWindow.h"
#include "ui/TelaPrincipal.h"
#include "ui_FfrmImpressaoAR.h"
#include "ui_TelaPrincipal.h"

namespace {

// Desktop services whose preview is the real modal preview window. Each preview, once open,
// runs the test's step for its number (from 1); "Imprimir" writes print-<n>.pdf in dir.
struct PreviewingDesktop : ScriptedDesktop {
    QString dir;
    QList<std::function<void(ui::PreviewWindow&)>> steps;
    int open = 0, maxOpen = 0;
    QStringList printed;
    bool endThroughRunner = false;  // the end request goes to the runner, as the program's does

    void quit() override {
        ScriptedDesktop::quit();
        if (endThroughRunner) ui::JobRunner::instance().requestEnd();
    }

    void showPreview(reports::Report& report) override {
        ++previews;
        previewTitles << report.title();
        ui::PreviewWindow window(report);
        const int number = previews;
        window.askPrint = [this](QPrinter& printer, int) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(dir + QString("/print-%1.pdf").arg(printed.size() + 1));
            printed << printer.outputFileName();
            return true;
        };
        QTimer::singleShot(0, &window, [this, &window, number] {
            if (number <= steps.size()) steps[number - 1](window);
            window.reject();  // "Sair"
        });
        maxOpen = std::max(maxOpen, ++open);
        window.exec();
        --open;
    }
};

QString text(const QString& pdf) { return e2e::Pdf{pdf}.text(); }

}  // namespace

class TestJobRunner : public QObject, ArWindowFixture {
    Q_OBJECT

    PreviewingDesktop* previewing = nullptr;
    std::unique_ptr<ui::JobRunner> runner;

    // Sends a code and waits until the AR window has taken it (codes sent together would be
    // one block, hence one code).
    bool sendCode(QTcpSocket& client, const QByteArray& code) {
        const int requests = int(web->requests().size());
        return send(client, code + "\r\n") &&
               QTest::qWaitFor([&] { return web->requests().size() > requests; }, 60000);
    }

  private slots:
    void initTestCase() { startServer(); }
    void init() {
        setUp();
        desktop.reset();
        auto scripted = std::make_unique<PreviewingDesktop>();
        previewing = scripted.get();
        previewing->dir = dir->path();
        previewing->printers = {"Escritorio"};
        desktop = std::move(scripted);
        runner = std::make_unique<ui::JobRunner>();
    }
    void cleanup() {
        runner.reset();
        tearDown();
    }

    // The office printer previews, the AR window prints every 3 codes and listens. A dropped AR
    // job opens its preview; three codes arrive meanwhile: they are checked and queued, but the
    // queue's print waits. "Imprimir" in the open preview prints the dropped job's forms; once
    // it closes, the queue's print opens its own preview, which prints the queue's forms.
    void aQueuePrintWaitsForTheOpenPreview() {
        const QList<jobfiles::Record> queued = {jobfiles::record(7, "5"), jobfiles::record(8, "5")};
        acceptEverything(jobfiles::xml(queued));
        TfrmPrincipal main;
        main.DiretoLaser = false;
        main.ui->lst_implazer->setCurrentIndex(0);
        TFrmImpressaoAR ar;
        ar.printRoutine = [&main](const QString& file, int tipoRel) {
            main.ImprimeArquivo(file, tipoRel);
        };
        ar.ui->chkImp->setChecked(true);
        const std::unique_ptr<QTcpSocket> client = connectClient(ar);
        QVERIFY(client);

        QStringList listWhileOpen;
        int waitingWhileOpen = -1;
        previewing->steps = {
            [&](ui::PreviewWindow& preview) {
                for (const QByteArray code : {"JT1", "JT2", "JT3"})
                    QVERIFY(sendCode(*client, code));
                QVERIFY(QTest::qWaitFor([&] { return ar.ui->Lista->count() == 3; }, 60000));
                listWhileOpen = queue(ar);
                waitingWhileOpen = runner->waiting();
                preview.button("btnImprimir")->click();
            },
            [&](ui::PreviewWindow& preview) { preview.button("btnImprimir")->click(); },
        };
        runner->queueDrop({FIXTURES_DIR "/sample-ar.qrx"});
        QVERIFY(
            QTest::qWaitFor([&] { return previewing->previews == 2 && !runner->busy(); }, 120000));

        QCOMPARE(listWhileOpen, (QStringList{"JT1", "JT2", "JT3"}));
        QCOMPARE(waitingWhileOpen, 1);
        QCOMPARE(previewing->maxOpen, 1);  // no preview opened inside another
        QCOMPARE(listas(), (QList<QStringList>{{"JT1"}, {"JT2"}, {"JT3"}, {"JT1", "JT2", "JT3"}}));
        QCOMPARE(queue(ar), QStringList());
        QCOMPARE(previewing->printed.size(), 2);
        const QString dropped = text(previewing->printed[0]);
        const QString fromQueue = text(previewing->printed[1]);
        QVERIFY2(dropped.contains("José da Conceição Araújo"), qPrintable(dropped));
        QVERIFY2(!dropped.contains("Destinatária Número"), qPrintable(dropped));
        QVERIFY2(fromQueue.contains("Destinatária Número 7") &&
                     fromQueue.contains("Destinatária Número 8"),
                 qPrintable(fromQueue));
        QVERIFY2(!fromQueue.contains("José da Conceição Araújo"), qPrintable(fromQueue));
        QCOMPARE(desktop->quitRequests, 1);  // the dropped job's end
        QVERIFY2(desktop->errors.isEmpty(), qPrintable(desktop->errors.join('\n')));
    }

    // A dropped job asks to end while a queue print waits behind it: the end stands once the
    // queue has printed; a queue print that fails keeps the program (and the codes) instead.
    void theEndWaitsForTheQueuePrint_data() {
        QTest::addColumn<bool>("printFails");
        QTest::newRow("the queue prints") << false;
        QTest::newRow("the queue print fails") << true;
    }
    void theEndWaitsForTheQueuePrint() {
        QFETCH(bool, printFails);
        previewing->endThroughRunner = true;
        int endings = 0, endingsWhileOpen = -1;
        connect(runner.get(), &ui::JobRunner::ending, this, [&] { ++endings; });
        TfrmPrincipal main;
        TFrmImpressaoAR ar;
        ar.printRoutine = [&](const QString&, int) {
            if (printFails) throw core::Error("A impressora Escritorio não respondeu.");
        };
        ar.ui->Lista->addItems({"JT1", "JT2"});
        previewing->steps = {[&](ui::PreviewWindow&) {
            ar.ui->BitBtn1->click();
            endingsWhileOpen = endings;
        }};
        runner->queueDrop({FIXTURES_DIR "/sample-ar.qrx"});
        QVERIFY(QTest::qWaitFor(
            [&] { return previewing->previews == 1 && !runner->busy() && !runner->waiting(); },
            120000));
        QTest::qWait(0);  // a decided end is taken from the event loop
        QCOMPARE(endingsWhileOpen, 0);
        QCOMPARE(listas(), (QList<QStringList>{{"JT1", "JT2"}}));
        QCOMPARE(endings, printFails ? 0 : 1);
        QCOMPARE(queue(ar), printFails ? QStringList({"JT1", "JT2"}) : QStringList());
        QCOMPARE(desktop->errors.size(), printFails ? 1 : 0);
    }

    // A printer test asked (twice) while a preview is open runs once, after it closes.
    void aPrinterTestWaitsForTheOpenPreview() {
        TfrmPrincipal main;
        main.ui->lst_impzebra->setCurrentIndex(0);
        main.ui->chk_viszebra->setChecked(false);  // the test previews
        QStringList titlesWhileOpen;
        previewing->steps = {[&](ui::PreviewWindow&) {
            main.ui->SpeedButton1->click();
            main.ui->MenuItem10->trigger();
            titlesWhileOpen = previewing->previewTitles;
        }};
        runner->queueDrop({FIXTURES_DIR "/sample-ar.qrx"});
        QVERIFY(
            QTest::qWaitFor([&] { return previewing->previews == 2 && !runner->busy(); }, 120000));
        QCOMPARE(titlesWhileOpen, QStringList{"AR"});
        QCOMPARE(previewing->previewTitles, (QStringList{"AR", "Zebra"}));
        QCOMPARE(previewing->maxOpen, 1);
        QTest::qWait(0);
        QCOMPARE(runner->waiting(), 0);
        QVERIFY(!QFile::exists(dir->filePath("TesteImpressao.qrx")));
    }
};

QTEST_MAIN(TestJobRunner)
#include "tst_jobrunner.moc"
