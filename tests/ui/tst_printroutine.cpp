// The print routine and the printer tests of the main window, with scripted desktop services:
// which report is output, on which printer, with which objects shown, previewed or printed
// straight away (what a private CUPS scheduler's queues really receive), and what each failure
// leaves behind (error dialog, ImpQrx.csv, the program still open).

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "PrinterQueues.h"
#include "RefusedPrint.h"
#include "app/JobFiles.h"
#include "common/ScriptedDesktop.h"
#include "common/StalledScheduler.h"
#include "common/TempProgramDir.h"
#include "core/ProgramDir.h"
#include "reports/PrintingSystem.h"
#include "reports/Report.h"
#include "reports/ReportObject.h"
#include "ui/Guard.h"
#include "ui/QtDesktopServices.h"
#include "ui/TelaPrincipal.h"
#include "ui_TelaPrincipal.h"

using jobfiles::Record;

namespace {

// What the routine handed to the preview, recorded while the preview is "open".
struct Shown {
    QString title;
    int records = 0;
    QString firstReg, mp;
    bool csvPresent = false, samplePresent = false;
    QByteArray sampleFile;
};

}  // namespace

class TestPrintRoutine : public QObject {
    Q_OBJECT

    PrinterQueues queues;
    const QStringList queueNames = {"Etiquetas", "Escritorio", "PDF"};
    std::unique_ptr<TempProgramDir> dir;
    std::unique_ptr<ScriptedDesktop> desktop;
    std::unique_ptr<TfrmPrincipal> w;
    QList<Shown> shown;

    QString csv() const { return dir->path() + "/ImpQrx.csv"; }
    QString sample() const { return dir->path() + "/TesteImpressao.qrx"; }

    QString writeJob(const QList<Record>& records, const QString& name = "job.qrx") {
        const QString path = dir->path() + "/" + name;
        if (!jobfiles::write(path, records)) qFatal("cannot write job");
        return path;
    }
    // A dropped job, run as the event loop runs handlers.
    void drop(const QString& path) {
        ui::runHandler([&] { w->DropFiles({path}); });
    }
    void print(const QString& path, int tipoRel) {
        ui::runHandler([&] { w->ImprimeArquivo(path, tipoRel); });
    }
    bool visible(reports::Report& r, const char* object) {
        reports::ReportObject* o = r.FindObject(object);
        if (!o) qFatal("no object %s in %s", object, qPrintable(r.name()));
        return o->Visible();
    }
    reports::Report& report(const QString& name) {
        for (reports::Report* r :
             {w->Zebra.get(), w->Pnet.get(), w->CEPNET.get(), w->AR.get(), w->ARDigital.get()})
            if (r->name() == name) return *r;
        qFatal("no report %s", qPrintable(name));
    }
    // Reports that were pointed at a printer in this window's life, with that printer.
    QStringList printersChosen() {
        QStringList chosen;
        for (reports::Report* r :
             {w->Zebra.get(), w->Pnet.get(), w->CEPNET.get(), w->AR.get(), w->ARDigital.get()})
            if (r && !r->printerName().isEmpty()) chosen << r->name() + "@" + r->printerName();
        return chosen;
    }

    // Jobs per queue, to compare after a run.
    QList<int> jobCounts() {
        QList<int> counts;
        for (const QString& q : queueNames) counts << queues.jobs(q);
        return counts;
    }

  private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(queues.start(queueNames, &why), qPrintable(why));
    }

    void init() {
        dir = std::make_unique<TempProgramDir>();
        desktop = std::make_unique<ScriptedDesktop>();
        desktop->printers = queueNames;
        shown.clear();
        desktop->onPreview = [this](QPrinter&, const std::function<void(QPrinter&)>&) {
            Shown s;
            s.title = desktop->previewTitles.last();
            s.records = w->SdfDataSet1.recordCount();
            s.firstReg = w->SdfDataSet1.record(0).value(core::jobColumnIndex("ect_reg"));
            s.mp = w->SdfDataSet1.fieldAsString("MP");
            s.csvPresent = QFile::exists(csv());
            s.samplePresent = QFile::exists(sample());
            QFile f(sample());
            if (f.open(QIODevice::ReadOnly)) s.sampleFile = f.readAll();
            shown << s;
        };
        w = std::make_unique<TfrmPrincipal>();
        // As a fresh settings file would leave them: previews, date and weight shown.
        w->DiretoZebra = w->DiretoLaser = false;
        w->ComData = w->ComPeso = true;
        w->ui->lst_impzebra->setCurrentIndex(0);
        w->ui->lst_implazer->setCurrentIndex(1);
    }
    void cleanup() {
        w.reset();
        desktop.reset();
        dir.reset();
    }

    // Each report type on its report and printer list, previewed or printed straight away by
    // its own no-preview flag (the label printer's for 1 and 4, the office printer's for 2, 3
    // and 5), with its objects shown or hidden.
    void dispatchByReportType_data() {
        QTest::addColumn<QString>("tipRel");
        QTest::addColumn<QString>("sigla");  // null: element missing
        QTest::addColumn<bool>("comData");
        QTest::addColumn<bool>("comPeso");
        QTest::addColumn<bool>("diretoZebra");
        QTest::addColumn<bool>("diretoLaser");
        QTest::addColumn<int>("zebraIndex");
        QTest::addColumn<int>("lazerIndex");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("queue");        // empty: previewed
        QTest::addColumn<int>("pages");            // of the printed document
        QTest::addColumn<QStringList>("objects");  // name=1 shown, name=0 hidden

        QTest::newRow("1 label printed, date only, sigla shown")
            << "1"
            << "SPM" << true << false << true << false << 0 << 1 << "Zebra"
            << "Zebra@Etiquetas"
            << "Etiquetas" << 2 << QStringList{"txtData=1", "txtPeso=0", "txtEtqSigla=1"};
        QTest::newRow("1 label on the third printer, office flag only: preview")
            << "1" << QString() << false << true << false << true << 2 << 1 << "Zebra"
            << "Zebra@PDF"
            << "" << 0 << QStringList{"txtData=0", "txtPeso=1", "txtEtqSigla=0"};
        QTest::newRow("1 label, sigla * with blanks")
            << "1"
            << "  *  " << true << true << false << false << 0 << 1 << "Zebra"
            << "Zebra@Etiquetas"
            << "" << 0 << QStringList{"txtData=1", "txtPeso=1", "txtEtqSigla=0"};
        QTest::newRow("2 AR Digital, label flag only: preview")
            << "2"
            << "SPM" << false << false << true << false << 0 << 1 << "AR"
            << "ARDigital@Escritorio"
            << "" << 0 << QStringList{"txtData=1"};  // nothing changes ARDigital's objects
        QTest::newRow("2 AR Digital printed on the office printer")
            << "2"
            << "SPM" << false << false << false << true << 0 << 1 << "AR"
            << "ARDigital@Escritorio"
            << "Escritorio" << 1 << QStringList{"txtData=1"};
        QTest::newRow("3 sheet printed, weight only, receipt date hidden")
            << "3"
            << "SPM" << false << true << false << true << 0 << 2 << "CepNet"
            << "CEPNET@PDF"
            << "PDF" << 1 << QStringList{"txtData=0", "txtDataAR=0", "txtPeso=1"};
        QTest::newRow("3 sheet, date only, label flag only: preview")
            << "3"
            << "SPM" << true << false << true << false << 0 << 1 << "CepNet"
            << "CEPNET@Escritorio"
            << "" << 0 << QStringList{"txtData=1", "txtDataAR=0", "txtPeso=0"};
        QTest::newRow("4 barcode label printed on the label printer")
            << "4"
            << "SPM" << false << false << true << false << 2 << 1 << "Pnet"
            << "Pnet@PDF"
            << "PDF" << 2 << QStringList{};
        QTest::newRow("4 barcode label, office flag only: preview")
            << "4"
            << "SPM" << false << false << false << true << 0 << 1 << "Pnet"
            << "Pnet@Etiquetas"
            << "" << 0 << QStringList{};
        QTest::newRow("5 AR printed, without date")
            << "5"
            << "SPM" << false << true << false << true << 0 << 0 << "AR"
            << "AR@Etiquetas"
            << "Etiquetas" << 1 << QStringList{"txtData=0"};
        QTest::newRow("5 AR, label flag only: preview")
            << "5"
            << "SPM" << true << true << true << false << 0 << 1 << "AR"
            << "AR@Escritorio"
            << "" << 0 << QStringList{"txtData=1"};
    }
    void dispatchByReportType() {
        QFETCH(QString, tipRel);
        QFETCH(QString, sigla);
        QFETCH(bool, comData);
        QFETCH(bool, comPeso);
        QFETCH(bool, diretoZebra);
        QFETCH(bool, diretoLaser);
        QFETCH(int, zebraIndex);
        QFETCH(int, lazerIndex);
        QFETCH(QString, title);
        QFETCH(QString, chosen);
        QFETCH(QString, queue);
        QFETCH(int, pages);
        QFETCH(QStringList, objects);
        w->ComData = comData;
        w->ComPeso = comPeso;
        w->DiretoZebra = diretoZebra;
        w->DiretoLaser = diretoLaser;
        // The check boxes say the opposite: the routine must follow the loaded flags.
        w->ui->chkData->setChecked(!comData);
        w->ui->chkPeso->setChecked(!comPeso);
        w->ui->chk_viszebra->setChecked(!diretoZebra);
        w->ui->chk_vislazer->setChecked(!diretoLaser);
        w->ui->lst_impzebra->setCurrentIndex(zebraIndex);
        w->ui->lst_implazer->setCurrentIndex(lazerIndex);
        QList<Record> records = jobfiles::job(2, tipRel);
        records[0] = jobfiles::with(records[0], {{"EtqSigla", sigla}});
        const QList<int> jobsBefore = jobCounts();
        const int documentsBefore = queue.isEmpty() ? 0 : queues.documents(queue);
        const QByteArray receivedBefore = queue.isEmpty() ? QByteArray() : queues.received(queue);

        drop(writeJob(records));

        QCOMPARE(desktop->errors, QStringList());
        QCOMPARE(printersChosen(), QStringList{chosen});
        QList<int> jobsExpected = jobsBefore;
        if (queue.isEmpty()) {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].title, title);
            QCOMPARE(shown[0].records, 2);
            QVERIFY(shown[0].csvPresent);
        } else {
            // No preview: one document with every page, once, on the chosen queue only.
            QCOMPARE(desktop->previews, 0);
            jobsExpected[queueNames.indexOf(queue)] += 1;
            QTRY_COMPARE_WITH_TIMEOUT(queues.documents(queue), documentsBefore + 1, 30000);
            const QByteArray document = queues.received(queue).mid(receivedBefore.size());
            QCOMPARE(document.count("%PDF-"), 1);
            const QString file = dir->path() + "/received.pdf";
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(document) == document.size());
            out.close();
            const e2e::Pdf pdf{file};
            QCOMPARE(pdf.pages(), pages);
            // The first recipient's name prints on every report.
            QString name;
            for (const auto& field : records[0])
                if (field.first == "des_nom") name = field.second;
            QVERIFY(!name.isEmpty());
            QVERIFY2(pdf.text().contains(name, Qt::CaseInsensitive), qPrintable(pdf.text()));
        }
        QCOMPARE(jobCounts(), jobsExpected);
        const QString reportName = chosen.section('@', 0, 0);
        for (const QString& o : objects)
            QVERIFY2(visible(report(reportName), qPrintable(o.section('=', 0, 0))) ==
                         (o.section('=', 1) == "1"),
                     qPrintable(o));
        QVERIFY(!QFile::exists(csv()));
        QCOMPARE(desktop->quitRequests, 1);
    }

    void noPreviewFlagIsTheLoadedSettingNotTheCheckBox() {
        w->DiretoLaser = false;
        w->ui->chk_vislazer->setChecked(true);
        drop(writeJob(jobfiles::job(1, "5")));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(desktop->quitRequests, 1);
    }

    void printerNameTypedInTheLabelList_data() {
        QTest::addColumn<QStringList>("printers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("defaultPrinter");
        QTest::addColumn<QString>("error");  // empty: prints
        QTest::addColumn<QString>("chosen");
        QTest::newRow("a name the system lacks")
            << QStringList{"Etiquetas", "Escritorio"} << "Zebra Sala 2"
            << ""
            << "Zebra Sala 2"
            << "";
        QTest::newRow("empty name: default printer") << QStringList{"Etiquetas", "Escritorio"} << ""
                                                     << "Escritorio"
                                                     << ""
                                                     << "Escritorio";
        QTest::newRow("other letter case names the same printer")
            << QStringList{"Etiquetas", "Escritorio"} << "etiquetas"
            << "Escritorio"
            << ""
            << "Escritorio";
    }
    void printerNameTypedInTheLabelList() {
        QFETCH(QStringList, printers);
        QFETCH(QString, text);
        QFETCH(QString, defaultPrinter);
        QFETCH(QString, error);
        QFETCH(QString, chosen);
        desktop->printers = printers;
        desktop->defaultPrinter = defaultPrinter;
        w->ui->lst_impzebra->setCurrentIndex(-1);
        w->ui->lst_impzebra->setEditText(text);

        drop(writeJob(jobfiles::job(1, "1")));

        if (!error.isEmpty()) {
            QCOMPARE(desktop->errors.size(), 1);
            QVERIFY2(desktop->errors[0].contains(error), qPrintable(desktop->errors[0]));
            QCOMPARE(shown.size(), 0);
            QVERIFY(QFile::exists(csv()));
            QCOMPARE(desktop->quitRequests, 0);
        } else {
            QCOMPARE(desktop->errors, QStringList());
            QCOMPARE(shown.size(), 1);
            QCOMPARE(w->Zebra->printerName(), chosen);
            QCOMPARE(desktop->quitRequests, 1);
        }
    }

    void noPrinterAtAllStillPreviews() {
        // Nothing installed: the name check changes nothing, the engine reports that it has no
        // printer and the preview still opens.
        w.reset();
        desktop->printers.clear();
        w = std::make_unique<TfrmPrincipal>();
        QCOMPARE(w->ui->lst_impzebra->count(), 0);
        drop(writeJob(jobfiles::job(1, "1")));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(desktop->quitRequests, 1);
    }

    // Printed straight away with no printer at all (nor a scheduler to ask): the error says so,
    // with no blank where the name would go, and the run stops there.
    void noPrinterAtAllIsAnErrorWhenPrintedStraightAway() {
        RefusedPrint none(RefusedPrint::Unreachable, QString(), {});
        QVERIFY(none.refuse());
        w.reset();
        desktop->printers.clear();
        w = std::make_unique<TfrmPrincipal>();
        w->DiretoLaser = true;
        drop(writeJob(jobfiles::job(1, "5")));
        QCOMPARE(desktop->errors.size(), 2);
        QCOMPARE(desktop->errors[0], QString("Nenhuma impressora padrão definida no sistema."));
        QVERIFY2(desktop->errors[1].startsWith("Não foi possível abrir a impressora.") &&
                     !desktop->errors[1].contains("impressora ."),
                 qPrintable(desktop->errors[1]));
        QVERIFY(QFile::exists(csv()));
        QCOMPARE(desktop->quitRequests, 0);
    }

    // A print that the printing system does not take is the routine's error, with the system's
    // reason: the error dialog, ImpQrx.csv kept, the program left open, no job anywhere and no
    // temporary file. Once the system takes jobs again the same job prints, once.
    void refusedPrintIsTheRoutinesError_data() { RefusedPrint::addRows(); }
    void refusedPrintIsTheRoutinesError() {
        QFETCH(int, kind);
        WatchedTemp temp;
        const QList<int> jobsBefore = jobCounts();
        const int documents = queues.documents("Escritorio");
        w->DiretoLaser = true;
        const QString job = writeJob(jobfiles::job(2, "5"));
        {
            RefusedPrint refused(RefusedPrint::Kind(kind), "Escritorio", queueNames);
            QVERIFY(refused.ok());
            desktop->printers = refused.listed();
            w->ui->lst_implazer->clear();
            w->ui->lst_implazer->addItems(refused.listed());
            w->ui->lst_implazer->setCurrentIndex(refused.listed().indexOf(refused.queue()));
            QVERIFY(refused.refuse());

            drop(job);

            QCOMPARE(desktop->errors.size(), 1);
            const QString ours = QString("A impressora %1 não aceitou o trabalho de impressão. ")
                                     .arg(refused.queue());
            QVERIFY2(desktop->errors[0].startsWith(ours) && desktop->errors[0].size() > ours.size(),
                     qPrintable(desktop->errors[0]));
            QVERIFY(QFile::exists(csv()));
            QCOMPARE(desktop->quitRequests, 0);
            QCOMPARE(temp.left(), QStringList());
        }
        QCOMPARE(jobCounts(), jobsBefore);

        desktop->errors.clear();
        desktop->printers = queueNames;
        w->ui->lst_implazer->clear();
        w->ui->lst_implazer->addItems(queueNames);
        w->ui->lst_implazer->setCurrentIndex(1);
        drop(job);
        QCOMPARE(desktop->errors, QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(queues.documents("Escritorio"), documents + 1, 30000);
        QVERIFY(!QFile::exists(csv()));
        QCOMPARE(desktop->quitRequests, 1);
        QCOMPARE(temp.left(), QStringList());
    }

    // A printing system that accepts the connection and never answers: the print ends in the
    // routine's error naming the printer, with nothing lost (ImpQrx.csv kept, the program open);
    // meanwhile the window is painted under the wait cursor and no timer runs.
    void silentPrintingSystemIsTheRoutinesError() {
        struct PaintProbe : QObject {
            const StalledScheduler* stalled = nullptr;
            int paintsWhileStalled = 0;
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::Paint && stalled->connected() &&
                    QGuiApplication::overrideCursor() &&
                    QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor)
                    ++paintsWhileStalled;
                return QObject::eventFilter(watched, event);
            }
        } probe;
        StalledScheduler stalled;
        probe.stalled = &stalled;
        const QByteArray server = qgetenv("CUPS_SERVER");
        qputenv("CUPS_SERVER", stalled.server());
        cupsSetServer(nullptr);  // this thread's own CUPS client (Qt's) follows too
        reports::printing::setAnswerLimitMs(300);
        const auto restore = qScopeGuard([&] {
            qputenv("CUPS_SERVER", server);
            cupsSetServer(nullptr);
            reports::printing::setAnswerLimitMs(0);
        });
        w->DiretoLaser = true;
        w->show();
        w->installEventFilter(&probe);
        // Once the scheduler holds a connection, the window is asked to repaint.
        // Posted calls and the timer are bound to this scope's objects: none outlives its locals.
        QObject context;
        bool ended = false;
        std::function<void()> repaintWhenStalled = [&] {
            if (ended) return;
            if (stalled.connected())
                w->update();
            else
                QMetaObject::invokeMethod(&context, repaintWhenStalled, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(&context, repaintWhenStalled, Qt::QueuedConnection);
        bool timerRan = false;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &context, [&] { timerRan = true; });
        timer.start(1);

        drop(writeJob(jobfiles::job(1, "5")));
        ended = true;

        QCOMPARE(desktop->errors,
                 QStringList{"Não foi possível imprimir na impressora Escritorio: o sistema de "
                             "impressão não respondeu."});
        QVERIFY(probe.paintsWhileStalled >= 1);
        QVERIFY(!timerRan);
        QVERIFY(QFile::exists(csv()));
        QCOMPARE(desktop->quitRequests, 0);
    }

    // With the program's own desktop services (printer lists from the printing system): the
    // window shows while the list is still asked for, and a print waits for the lists first.
    void printerListsComeAfterTheWindowShows() {
        struct Recording : ui::QtDesktopServices {
            QStringList errors;
            int quits = 0;
            void showError(const QString& message) override { errors << message; }
            void showMessage(const QString& text) override { errors << text; }
            void quit() override { ++quits; }
        } qtDesktop;
        w.reset();
        core::setDesktop(&qtDesktop);
        const auto back = qScopeGuard([&] { core::setDesktop(desktop.get()); });
        {
            StalledScheduler stalled;
            const QByteArray server = qgetenv("CUPS_SERVER");
            qputenv("CUPS_SERVER", stalled.server());
            cupsSetServer(nullptr);
            const auto restore = qScopeGuard([&] {
                qputenv("CUPS_SERVER", server);
                cupsSetServer(nullptr);
            });
            w = std::make_unique<TfrmPrincipal>();
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            // Shown while the list's request still waits for its answer.
            QTRY_VERIFY_WITH_TIMEOUT(stalled.clientWaiting(), 30000);
            QCOMPARE(w->ui->lst_implazer->count(), 0);
        }  // the scheduler goes: the request ends without printers
        qtDesktop.finishPrinterNames();
        w.reset();

        // A job printed straight away as soon as the window exists: the lists first, then the
        // saved office printer.
        dir->putIni("[Impressora]\r\nPrtLaser=escritorio\r\nImpLaser=1\r\n");
        const int documents = queues.documents("Escritorio");
        w = std::make_unique<TfrmPrincipal>();
        ui::runHandler([&] { w->ImprimeArquivo(writeJob(jobfiles::job(1, "5")), 0); });
        QCOMPARE(qtDesktop.errors, QStringList());
        QCOMPARE(w->ui->lst_implazer->count(), queueNames.size());
        QCOMPARE(w->ui->lst_implazer->currentText(), QString("Escritorio"));
        QTRY_COMPARE_WITH_TIMEOUT(queues.documents("Escritorio"), documents + 1, 30000);
        QCOMPARE(qtDesktop.quits, 1);
        w.reset();
    }

    void versionOffer_data() {
        QTest::addColumn<QString>("exeVer");
        QTest::addColumn<bool>("offer");
        QTest::newRow("same") << "2.3.0.0" << false;
        QTest::newRow("newer build") << "2.3.0.1" << true;
        QTest::newRow("newer release") << "2.3.1.0" << true;
        QTest::newRow("two-digit minor") << "2.10.0.0" << true;
        QTest::newRow("older with two-digit field") << "2.2.10.0" << false;
        QTest::newRow("short and newer") << "3.0" << true;
        QTest::newRow("short and equal") << "2.3" << false;
        QTest::newRow("older") << "2.2.9.9" << false;
    }
    void versionOffer() {
        QFETCH(QString, exeVer);
        QFETCH(bool, offer);
        desktop->answers.enqueue(core::IDYES);  // whatever the answer, the job prints
        QList<Record> records = jobfiles::job(1, "5");
        records[0] = jobfiles::with(records[0], {{"exe_ver", exeVer}});
        drop(writeJob(records));
        QCOMPARE(w->VersaoExe, QString("2.3.0.0"));
        QCOMPARE(desktop->boxes.size(), offer ? 1 : 0);
        if (offer) {
            QCOMPARE(desktop->boxes[0].caption, QString("Informação:"));
            QVERIFY(desktop->boxes[0].text.contains("Este exe: 2.3.0.0 - Atual: " + exeVer));
        }
        QCOMPARE(desktop->errors, QStringList());
        QCOMPARE(shown.size(), 1);
        QCOMPARE(desktop->quitRequests, 1);
    }

    // Failures stop the run where they arise: error dialog, ImpQrx.csv left, program open.
    void failingRecordValues_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("value");
        QTest::newRow("tip_rel not a number") << "tip_rel"
                                              << "etiqueta";
        QTest::newRow("tip_rel empty") << "tip_rel"
                                       << "";
        QTest::newRow("exe_ver with letters") << "exe_ver"
                                              << "2.3.0.0b";
        QTest::newRow("exe_ver empty") << "exe_ver"
                                       << "";
        QTest::newRow("exe_ver field beyond 32 bits") << "exe_ver"
                                                      << "2.99999999999.0.0";
    }
    void failingRecordValues() {
        QFETCH(QString, element);
        QFETCH(QString, value);
        QList<Record> records = jobfiles::job(2, "1");
        // A newer version on the record: a bad tip_rel must stop the run before the offer.
        records[0] = jobfiles::with(records[0], {{"exe_ver", "9.0.0.0"}, {element, value}});
        drop(writeJob(records));
        QCOMPARE(desktop->errors.size(), 1);
        QCOMPARE(desktop->boxes.size(), 0);
        QCOMPARE(shown.size(), 0);
        QVERIFY(QFile::exists(csv()));
        QCOMPARE(desktop->quitRequests, 0);
        QCOMPARE(w->SdfDataSet1.recordCount(), 2);

        // The next run deletes the left-over file first and prints normally.
        drop(writeJob(jobfiles::job(1, "1"), "next.qrx"));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].records, 1);
        QVERIFY(!QFile::exists(csv()));
        QCOMPARE(desktop->quitRequests, 1);
    }

    void jobsThatYieldNoRecord_data() {
        QTest::addColumn<QByteArray>("content");  // null: no file at all
        QTest::newRow("not XML") << QByteArray("tip_rel;1;nada\n");
        QTest::newRow("no record") << QByteArray("<?xml version=\"1.0\"?><qrx></qrx>");
        QTest::newRow("first record incomplete")
            << jobfiles::xml({jobfiles::with(jobfiles::record(1), {{"des_cep", QString()}})});
        QTest::newRow("missing file") << QByteArray();
    }
    void jobsThatYieldNoRecord() {
        QFETCH(QByteArray, content);
        const QString path = dir->path() + "/empty.qrx";
        if (!content.isNull()) QVERIFY(jobfiles::write(path, content));
        QFile stale(csv());  // a file left by an earlier failed run
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("1;velho\n");
        stale.close();
        drop(path);
        QCOMPARE(desktop->errors, QStringList());
        QCOMPARE(shown.size(), 0);
        QVERIFY(!QFile::exists(csv()));
        QCOMPARE(desktop->quitRequests, 0);
    }

    void emptyFileNameOnlyReadsTheVersion() {
        print(QString(), 0);
        QCOMPARE(w->VersaoExe, QString("2.3.0.0"));
        QCOMPARE(desktop->errors, QStringList());
        QCOMPARE(shown.size(), 0);
        QCOMPARE(desktop->quitRequests, 0);
    }

    void typesWithoutOutput_data() {
        QTest::addColumn<QString>("tipRel");
        QTest::newRow("7") << "7";
        QTest::newRow("0") << "0";
        QTest::newRow("-1") << "-1";
        QTest::newRow("90 triage") << "90";
    }
    void typesWithoutOutput() {
        QFETCH(QString, tipRel);
        drop(writeJob(jobfiles::job(1, tipRel)));
        QCOMPARE(desktop->errors, QStringList());
        QCOMPARE(shown.size(), 0);
        QCOMPARE(printersChosen(), QStringList());
        QVERIFY(!QFile::exists(csv()));
        QCOMPARE(desktop->quitRequests, 1);
    }

    void partialJobPrintsTheRecordsBeforeTheBadOne() {
        QList<Record> records = jobfiles::job(3, "1");
        records[1] = jobfiles::with(records[1], {{"des_cep", QString()}});
        drop(writeJob(records));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].records, 1);
        QCOMPARE(shown[0].firstReg, jobfiles::record(1).value(19).second);
        QCOMPARE(desktop->quitRequests, 1);
    }

    void forcedTypeOverridesTheRecordsAndKeepsTheProgramOpen() {
        print(writeJob(jobfiles::job(2, "3")), 5);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QString("AR"));
        QCOMPARE(printersChosen(), QStringList{"AR@Escritorio"});
        QVERIFY(!QFile::exists(csv()));
        QCOMPARE(desktop->quitRequests, 0);
    }

    void twoQueuePrintsInARow() {
        QList<Record> second = {jobfiles::record(7, "1")};
        print(writeJob(jobfiles::job(3, "1"), "TempImp.qrx"), 5);
        print(writeJob(second, "TempImp.qrx"), 2);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].records, 3);
        QCOMPARE(shown[1].records, 1);
        QCOMPARE(shown[1].firstReg, second[0].value(19).second);
        QCOMPARE(printersChosen(), (QStringList{"AR@Escritorio", "ARDigital@Escritorio"}));
        QCOMPARE(desktop->quitRequests, 0);
        QCOMPARE(w->SdfDataSet1.recordCount(), 1);  // open on the last job's records
    }

    void sampleRecordHasTheStatedForm() {
        const QStringList lines = w->ui->Memo1->toPlainText().split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1], lines[0]);
        QCOMPARE(lines[2], lines[0]);
        const QStringList v = lines[0].split(';');
        QCOMPARE(v.size(), 44);
        auto col = [&](const char* name) { return v.value(core::jobColumnIndex(name)); };
        QCOMPARE(col("tip_rel"), QString("5"));
        QCOMPARE(col("rem_nom"), QString("Remetente de Teste"));
        QCOMPARE(col("rem_uf"), QString("SP"));
        QCOMPARE(col("des_uf"), QString("BA"));
        QCOMPARE(col("rem_pais"), QString("Brasil"));
        QCOMPARE(col("des_pais"), QString("Brasil"));
        QVERIFY(QRegularExpression("^\\d{8}$").match(col("rem_cep")).hasMatch());
        QVERIFY(QRegularExpression("^\\d{8}$").match(col("des_cep")).hasMatch());
        QVERIFY(QRegularExpression("^[A-Z]{2}\\d{9}BR$").match(col("ect_reg")).hasMatch());
        QVERIFY(QRegularExpression("^AR\\d{9}[A-Z]{2}$").match(col("ect_ARD")).hasMatch());
        QVERIFY(QRegularExpression("^\\d{10}$").match(col("ctt_nro")).hasMatch());
        QVERIFY(QRegularExpression("^\\d{8}$").match(col("ctt_car")).hasMatch());
        QVERIFY(QRegularExpression("^\\d{8}$").match(col("ctt_adm")).hasMatch());
        const QStringList fixed = {"ect_sigep=0",
                                   "ect_acb=0",
                                   "ect_adc=AR MP",
                                   "ect_vdc=172,95",
                                   "not_vlr=172,95",
                                   "vol_pes=30000",
                                   "vol_obs1=OBSERVACAO 1",
                                   "vol_obs2=OBSERVACAO 2",
                                   "vol_obs3=OBSERVACAO 3",
                                   "vol_pos=1",
                                   "vol_qtd=1",
                                   "not_ser=2",
                                   "not_num=5721045",
                                   "ctt_der=SPM",
                                   "ctt_cbo=1",
                                   "lot_nom=lote teste",
                                   "nom_acf=AGF Teste2",
                                   "ser_dsc=PAC",
                                   "pnet=PN00000000007",
                                   "nomechancela=REMETENTE"};
        for (const QString& f : fixed)
            QCOMPARE(col(qPrintable(f.section('=', 0, 0))), f.section('=', 1));
    }

    void printerTests_data() {
        QTest::addColumn<bool>("office");
        QTest::addColumn<bool>("viaMenu");
        QTest::addColumn<bool>("afterAPrint");
        QTest::newRow("label, speed button, fresh start") << false << false << false;
        QTest::newRow("label, menu, after a print") << false << true << true;
        QTest::newRow("office, speed button, fresh start") << true << false << false;
        QTest::newRow("office, menu, after a print") << true << true << true;
    }
    void printerTests() {
        QFETCH(bool, office);
        QFETCH(bool, viaMenu);
        QFETCH(bool, afterAPrint);
        if (afterAPrint) {
            // A label print that hid the date and the weight and showed the sigla.
            w->ComData = w->ComPeso = false;
            print(writeJob(jobfiles::job(1, "1")), 1);
            QCOMPARE(shown.size(), 1);
            shown.clear();
        }
        // Chosen in the window, not saved: the tests use the lists as they stand.
        w->ui->lst_impzebra->setCurrentIndex(2);
        w->ui->lst_implazer->setCurrentIndex(0);
        w->ui->chk_viszebra->setChecked(false);
        w->ui->chk_vislazer->setChecked(false);
        w->DiretoZebra = w->DiretoLaser = true;  // the loaded settings do not count here
        QFile stale(sample());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("left over\n");
        stale.close();

        if (viaMenu)
            (office ? w->ui->MenuItem11 : w->ui->MenuItem10)->trigger();
        else
            (office ? w->ui->SpeedButton2 : w->ui->SpeedButton1)->click();

        QCOMPARE(desktop->errors, QStringList());
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, office ? QString("AR") : QString("Zebra"));
        reports::Report& used = office ? *w->ARDigital : *w->Zebra;
        QCOMPARE(used.printerName(), office ? QString("Etiquetas") : QString("PDF"));
        QCOMPARE(shown[0].records, 1);
        QVERIFY(shown[0].samplePresent);
        const QString line = w->ui->Memo1->toPlainText().section('\n', 0, 0);
        QCOMPARE(shown[0].sampleFile, (line + "\n").toUtf8());  // "MP" stays in memory
        QCOMPARE(shown[0].mp, office ? QString("MP") : QString());
        QCOMPARE(shown[0].firstReg, line.section(';', 19, 19));
        QVERIFY(!QFile::exists(sample()));
        QVERIFY(!QFile::exists(csv()));
        // Nothing else is touched: the label's objects as the last print left them (on a fresh
        // start: date and weight shown, sigla hidden), no offer, the program stays open.
        QCOMPARE(visible(*w->Zebra, "txtData"), !afterAPrint);
        QCOMPARE(visible(*w->Zebra, "txtPeso"), !afterAPrint);
        QCOMPARE(visible(*w->Zebra, "txtEtqSigla"), afterAPrint);
        QCOMPARE(desktop->boxes.size(), 0);
        QCOMPARE(desktop->quitRequests, 0);
        QCOMPARE(w->SdfDataSet1.fieldAsString("tip_rel"), QString("5"));
        QCOMPARE(w->SdfDataSet1.fieldAsString("exe_ver"), QString());
    }

    // While a job runs the road, the main window shows the wait cursor and is painted: first as
    // the job starts (a job opened with the program starts before the window's first paint),
    // then now and then while the pages go to the printer, with no timer let in. A preview gets
    // the normal cursor, and the cursor is normal again once the job is done.
    void windowStaysAliveDuringAJob_data() {
        QTest::addColumn<bool>("direct");
        QTest::newRow("printed straight away") << true;
        QTest::newRow("previewed") << false;
    }
    void windowStaysAliveDuringAJob() {
        QFETCH(bool, direct);
        struct PaintProbe : QObject {
            int busyPaints = 0;
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::Paint && QGuiApplication::overrideCursor() &&
                    QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor)
                    ++busyPaints;
                return QObject::eventFilter(watched, event);
            }
        } probe;
        w->DiretoZebra = direct;
        w->installEventFilter(&probe);
        w->show();  // no event handled yet: the window has not painted
        // A timer due during the road does not run inside it (it could start another print).
        bool timerRan = false;
        QTimer timer;  // ends with this scope, so it never fires into a later test
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [&] { timerRan = true; });
        timer.start(1);
        int previewCursor = -1;
        desktop->onPreview = [&](QPrinter&, const std::function<void(QPrinter&)>&) {
            previewCursor = QGuiApplication::overrideCursor()
                                ? int(QGuiApplication::overrideCursor()->shape())
                                : int(Qt::ArrowCursor);
        };
        const int documents = queues.documents("Etiquetas");
        drop(writeJob(jobfiles::job(direct ? 800 : 2)));
        QVERIFY(!timerRan);
        QCOMPARE(desktop->errors, QStringList());
        QVERIFY(!QGuiApplication::overrideCursor());
        if (direct) {
            QTRY_COMPARE_WITH_TIMEOUT(queues.documents("Etiquetas"), documents + 1, 60000);
            QVERIFY2(probe.busyPaints >= 2, qPrintable(QString::number(probe.busyPaints)));
        } else {
            QCOMPARE(previewCursor, int(Qt::ArrowCursor));
            QVERIFY2(probe.busyPaints >= 1, qPrintable(QString::number(probe.busyPaints)));
        }
    }
};

QTEST_MAIN(TestPrintRoutine)
#include "tst_printroutine.moc"
