// The program binary end to end: a job handed over as the open-documents request is converted,
// printed through a real CUPS queue of a private scheduler and captured as the PDF that the
// printer would receive; the preview, the failures and the printer tests under Xvfb.

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include "app/E2eHarness.h"
#include "app/JobFiles.h"

namespace {

// Positions in the main window's client area (the window is of fixed size; the menu bar sits
// above the 338-pixel-high central area): the centres of the two speed buttons.
constexpr int kCentralHeight = 338;
constexpr int kSpeedButtonX = 8 + 328 + 16;
constexpr int kSpeedButton1Y = 8 + 42 + 15;
constexpr int kSpeedButton2Y = 8 + 116 + 15;

QString value(const jobfiles::Record& record, const QString& name) {
    for (const auto& [key, v] : record)
        if (key == name) return v;
    return {};
}

}  // namespace

class TestE2ePrint : public QObject {
    Q_OBJECT

    e2e::Environment env;
    e2e::Run run;  // the program's copy and the jobs' directory
    std::unique_ptr<e2e::Owned> running;

    QString csv() const { return run.programDir + "/ImpQrx.csv"; }

    void writeIni(const QMap<QString, QString>& overrides = {}) {
        QMap<QString, QString> keys = {{"PrtZebra", env.label.name},
                                       {"PrtLaser", env.office.name},
                                       {"ImpZebra", "1"},
                                       {"ImpLaser", "1"},
                                       {"ImprimeData", "1"},
                                       {"ImprimePeso", "1"}};
        for (auto it = overrides.begin(); it != overrides.end(); ++it) keys[it.key()] = it.value();
        QByteArray ini = "[Impressora]\n";
        for (const char* k : {"PrtZebra", "PrtLaser", "ImpZebra", "ImpLaser"})
            ini += QByteArray(k) + "=" + keys[k].toUtf8() + "\n";
        ini += "[Impressao]\n";
        for (const char* k : {"ImprimeData", "ImprimePeso"})
            ini += QByteArray(k) + "=" + keys[k].toUtf8() + "\n";
        QDir().mkpath(run.programDir + "/ini");
        QVERIFY(jobfiles::write(run.programDir + "/ini/QRX.ini", ini));
    }

    QString writeJob(const QList<jobfiles::Record>& records, const QString& name = "job.qrx") {
        const QString path = run.jobsDir + "/" + name;
        if (!jobfiles::write(path, records)) qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Starts the program; a job path is passed as the open-documents request. False when it
    // could not start (status() says why).
    [[nodiscard]] bool start(const QStringList& jobs = {}) {
        running = e2e::startProgram(env, run, jobs);
        return running->p.error() != QProcess::FailedToStart;
    }
    QString seen() const { return e2e::seen(env, running->p); }

    // A run stopped by an error: its dialog shows; once it is closed the program stays open,
    // its main window up, with ImpQrx.csv left behind.
    void errorShownAndProgramStaysOpen() {
        e2e::Windows windows(env.env());
        const QString error = windows.waitFor("^Central de Impress");
        if (error.isEmpty()) QFAIL(qPrintable("no error dialog; " + seen()));
        QVERIFY(QFile::exists(csv()));
        QVERIFY(windows.key(error, "Escape"));
        if (!windows.waitUntilGone(error)) QFAIL(qPrintable("the error dialog stays; " + seen()));
        // Still the instance, taking requests after the dialog: a start with no job hands over
        // to it and ends. (Had the program ended with the dialog, that start would be the
        // instance itself and stay.)
        const auto later = e2e::startProgram(env, run);
        const QString ended = e2e::waitForEnd(later->p, e2e::kReadyMs);
        if (ended != "exit 0") QFAIL(qPrintable("a later start: " + ended + "; " + seen()));
        if (!running->running()) QFAIL(qPrintable("the program ended; " + seen()));
        if (!windows.visible("^Impressora QRX")) QFAIL(qPrintable("no main window; " + seen()));
        QVERIFY(QFile::exists(csv()));
    }

  private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(e2e::startWithProgram(env, &run, &why), qPrintable(why));
    }
    void init() {
        QFile::remove(csv());
        QFile::remove(run.programDir + "/TesteImpressao.qrx");
        writeIni();
    }
    void cleanup() { running.reset(); }

    // A dropped job, no preview: the right queue receives the PDF of the job, the other queue
    // nothing, and the program ends with nothing left behind.
    void printsOnTheQueueOfItsReportType_data() {
        QTest::addColumn<QString>("job");
        QTest::addColumn<bool>("office");
        QTest::addColumn<QString>("option");  // one setting to change, "key=value"
        QTest::addColumn<int>("pages");
        QTest::addColumn<QStringList>("texts");  // "page:text", page 0 = anywhere
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QStringList>("barcodes");  // "page:TYPE:data", the data exactly

        QTest::newRow("address labels of the sample job")
            << QStringLiteral(FIXTURES_DIR "/sample-label.qrx") << false << "" << 2
            << QStringList{"1:José da Conceição Araújo", "1:Peso (g): 850",
                           "2:Maria Eugênia Gonçalves", "2:88010-400 Florianópolis - SC"}
            << QStringList{}
            << QStringList{"1:CODE-128:SX123456785BR", "1:CODE-128:01452001",
                           "2:CODE-128:SX123456799BR", "2:CODE-128:88010400"};

        QStringList texts, barcodes;
        for (int i = 1; i <= 3; ++i) {
            const jobfiles::Record r = jobfiles::record(i, "1");
            texts << QString("%1:%2").arg(i).arg(value(r, "des_nom"));
            barcodes << QString("%1:CODE-128:%2").arg(i).arg(value(r, "ect_reg"));
        }
        QTest::newRow("three labels, weight off") << "three-labels" << false << "ImprimePeso=0" << 3
                                                  << texts << QStringList{"0:Peso (g)"} << barcodes;

        const jobfiles::Record first = jobfiles::record(1), second = jobfiles::record(2);
        QTest::newRow("label and receipt sheet on the office printer")
            << "sheet" << true << "" << 1
            << QStringList{"1:AVISO DE RECEBIMENTO - AR", "1:" + value(first, "des_nom"),
                           "1:" + value(second, "des_nom"), "1:Peso (g): 801"}
            << QStringList{}
            << QStringList{"1:CODE-128:" + value(first, "ect_reg"),
                           "1:CODE-128:" + value(first, "not_num"),
                           "1:CODE-128:" + value(second, "ect_reg")};
        QTest::newRow("AR forms of the sample job")
            << QStringLiteral(FIXTURES_DIR "/sample-ar.qrx") << true << "" << 1
            << QStringList{"1:AVISO DE", "1:José da Conceição Araújo", "1:Maria Eugênia Gonçalves",
                           "1:MOTIVOS DE DEVOLUÇÃO"}
            << QStringList{} << QStringList{"1:CODE-128:SX123456785BR", "1:CODE-128:SX123456799BR"};
        QVERIFY(value(first, "ect_ARD") == "AR000000010BR");
        QTest::newRow("AR Digital form")
            << "ar-digital" << true << "" << 1
            << QStringList{"1:AR Digital", "1:" + value(first, "des_nom"),
                           "1:" + value(first, "ect_ARD")}
            << QStringList{}  // AR000000010BR, then its modulo-43 check character: A 10 + R 27 + 1
                              // + B 11 + R 27 = 76 = 43 + 33, and 33 is "X".
            << QStringList{"1:CODE-39:AR000000010BRX"};
        QTest::newRow("barcode label on the label printer")
            << "pnet" << false << "" << 1
            << QStringList{"1:Remetente", "1:Destinatário",
                           "1:" + value(first, "des_nom").toUpper()}
            << QStringList{} << QStringList{"1:CODE-128:" + value(first, "kro_PNET")};
    }
    void printsOnTheQueueOfItsReportType() {
        QFETCH(QString, job);
        QFETCH(bool, office);
        QFETCH(QString, option);
        QFETCH(int, pages);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, absent);
        QFETCH(QStringList, barcodes);
        if (job == "three-labels") job = writeJob(jobfiles::job(3, "1"));
        if (job == "sheet") job = writeJob(jobfiles::job(2, "3"));
        if (job == "ar-digital") job = writeJob(jobfiles::job(1, "2"));
        if (job == "pnet") job = writeJob(jobfiles::job(1, "4"));
        if (!option.isEmpty()) writeIni({{option.section('=', 0, 0), option.section('=', 1)}});
        const e2e::Environment::Queue& target = office ? env.office : env.label;
        const e2e::Environment::Queue& other = office ? env.label : env.office;
        const int otherJobs = env.jobCount(other.name);
        const QString tag =
            QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-");
        e2e::Capture capture(target.port, run.jobsDir + "/" + tag + ".pdf");
        QVERIFY2(capture.listening(), "the queue's printer does not listen");

        QVERIFY2(start({job}), qPrintable(e2e::status(running->p)));
        const QString ended = e2e::waitForEnd(running->p, e2e::kReadyMs);
        if (ended != "exit 0") QFAIL(qPrintable("the program did not end with 0; " + seen()));
        QVERIFY(!QFile::exists(csv()));
        if (!capture.waitDone())
            QFAIL(qPrintable("the queue's printer received nothing; " +
                             env.queueState(target.name)));
        QCOMPARE(env.jobCount(other.name), otherJobs);

        const e2e::Pdf pdf{capture.file()};
        QCOMPARE(pdf.pages(), pages);
        for (const QString& t : texts) {
            const int page = t.section(':', 0, 0).toInt();
            const QString text = t.section(':', 1);
            QVERIFY2(pdf.text(page).contains(text), qPrintable(t + "\n" + pdf.text(page)));
        }
        for (const QString& t : absent)
            QVERIFY2(!pdf.text(t.section(':', 0, 0).toInt()).contains(t.section(':', 1)),
                     qPrintable(t));
        QHash<int, QStringList> found;
        for (const QString& b : barcodes) {
            const int page = b.section(':', 0, 0).toInt();
            if (!found.contains(page)) found[page] = pdf.barcodes(page);
            const QString code = b.section(':', 1);
            const bool decoded = std::any_of(found[page].begin(), found[page].end(),
                                             [&](const QString& f) { return f == code; });
            QVERIFY2(decoded, qPrintable(b + " not in " + found[page].join(", ")));
        }
    }

    void previewOpensAndClosingItEndsTheProgram() {
        writeIni({{"ImpZebra", "0"}});
        const int labelJobs = env.jobCount(env.label.name);
        QVERIFY2(start({QStringLiteral(FIXTURES_DIR "/sample-label.qrx")}), qPrintable(e2e::status(running->p)));
        e2e::Windows windows(env.env());
        const QString preview = windows.waitFor("^Zebra");
        if (preview.isEmpty()) QFAIL(qPrintable("no preview window; " + seen()));
        QVERIFY(QFile::exists(csv()));  // the run waits inside the preview
        if (!running->running()) QFAIL(qPrintable("the program ended; " + seen()));
        QVERIFY(windows.key(preview, "Escape"));
        const QString ended = e2e::waitForEnd(running->p, e2e::kReadyMs);
        if (ended != "exit 0") QFAIL(qPrintable("the program did not end with 0; " + seen()));
        QVERIFY(!QFile::exists(csv()));
        QCOMPARE(env.jobCount(env.label.name), labelJobs);
    }

    void badReportTypeShowsTheErrorAndKeepsTheProgramOpen() {
        QList<jobfiles::Record> records = jobfiles::job(2, "1");
        records[0] = jobfiles::with(records[0], {{"tip_rel", "etiqueta"}});
        const int labelJobs = env.jobCount(env.label.name);
        QVERIFY2(start({writeJob(records)}), qPrintable(e2e::status(running->p)));
        errorShownAndProgramStaysOpen();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(env.jobCount(env.label.name), labelJobs);
    }

    // The office queue refuses jobs: the AR forms are not printed, so the error dialog shows and
    // the program stays open with ImpQrx.csv, instead of ending as if all had printed.
    void refusedJobShowsTheErrorAndKeepsTheProgramOpen() {
        const int officeJobs = env.jobCount(env.office.name);
        QCOMPARE(e2e::run("cupsreject", {env.office.name}, env.env()), 0);
        const auto accept =
            qScopeGuard([&] { e2e::run("cupsaccept", {env.office.name}, env.env()); });
        QVERIFY2(start({QStringLiteral(FIXTURES_DIR "/sample-ar.qrx")}), qPrintable(e2e::status(running->p)));
        errorShownAndProgramStaysOpen();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(env.jobCount(env.office.name), officeJobs);
    }

    // The label printer is removed from the system while the version offer waits for an answer:
    // its name, still shown in the list, is then missing from the system.
    void labelPrinterMissingFromTheSystemGivesTheError() {
        const QString gone = "Temporaria";
        QVERIFY(env.addQueue(gone, e2e::freePort()));
        writeIni({{"PrtZebra", gone}});
        const int labelJobs = env.jobCount(env.label.name),
                  officeJobs = env.jobCount(env.office.name);
        QList<jobfiles::Record> records = jobfiles::job(1, "1");
        records[0] = jobfiles::with(records[0], {{"exe_ver", "9.0.0.0"}});
        QVERIFY2(start({writeJob(records)}), qPrintable(e2e::status(running->p)));
        e2e::Windows windows(env.env());
        const QString offer = windows.waitFor("^Informa");
        if (offer.isEmpty()) QFAIL(qPrintable("no newer-version offer; " + seen()));
        QVERIFY(env.removeQueue(gone));
        QVERIFY(windows.key(offer, "Escape"));  // No
        const QString error = windows.waitFor("^Central de Impress");
        if (error.isEmpty()) QFAIL(qPrintable("no error dialog; " + seen()));
        QVERIFY(QFile::exists(csv()));
        if (!running->running()) QFAIL(qPrintable("the program ended; " + seen()));
        QCOMPARE(env.jobCount(env.label.name), labelJobs);
        QCOMPARE(env.jobCount(env.office.name), officeJobs);
    }

    // Both printer tests from the speed buttons, with the no-preview boxes ticked by the
    // loaded settings; the program stays open and leaves no sample file.
    void printerTestsPrintTheSampleOnTheSelectedQueues() {
        QVERIFY2(start(), qPrintable(e2e::status(running->p)));
        e2e::Windows windows(env.env());
        const QString main = windows.waitFor("^Impressora QRX");
        if (main.isEmpty()) QFAIL(qPrintable("no main window; " + seen()));
        const int top = windows.height(main) - kCentralHeight;
        QVERIFY(top >= 0);

        e2e::Capture label(env.label.port, run.jobsDir + "/label-test.pdf");
        QVERIFY2(label.listening(), "the label printer does not listen");
        QVERIFY(windows.click(main, kSpeedButtonX, top + kSpeedButton1Y));
        if (!label.waitDone())
            QFAIL(qPrintable("the label printer received nothing; " +
                             env.queueState(env.label.name) + "; " + seen()));
        e2e::Capture office(env.office.port, run.jobsDir + "/office-test.pdf");
        QVERIFY2(office.listening(), "the office printer does not listen");
        QVERIFY(windows.click(main, kSpeedButtonX, top + kSpeedButton2Y));
        if (!office.waitDone())
            QFAIL(qPrintable("the office printer received nothing; " +
                             env.queueState(env.office.name) + "; " + seen()));

        const e2e::Pdf labelPdf{label.file()};
        QCOMPARE(labelPdf.pages(), 1);
        QVERIFY(labelPdf.text().contains("REMETENTE DE TESTE"));
        QVERIFY(labelPdf.text().contains("PAC"));
        QVERIFY(labelPdf.text().contains("Peso (g): 30000"));
        const QStringList labelCodes = labelPdf.barcodes(1);
        QVERIFY2(labelCodes.contains("CODE-128:SX123456785BR"), qPrintable(labelCodes.join(",")));
        QVERIFY2(labelCodes.contains("CODE-128:40080001"), qPrintable(labelCodes.join(",")));

        const e2e::Pdf officePdf{office.file()};
        QCOMPARE(officePdf.pages(), 1);
        QVERIFY(officePdf.text().contains("AR Digital"));
        QVERIFY(officePdf.text().contains("MP"));
        QVERIFY(officePdf.text().contains("Maria Aparecida Santos"));
        const QStringList officeCodes = officePdf.barcodes(1);
        // The data, then its modulo-43 check character: A 10 + R 27 + 9 + ... + 1 + B 11 + R 27
        // = 120 = 2 x 43 + 34, and 34 is "Y".
        QVERIFY2(officeCodes.contains("CODE-39:AR987654321BRY"), qPrintable(officeCodes.join(",")));

        if (!running->running()) QFAIL(qPrintable("the program ended; " + seen()));
        QVERIFY(!QFile::exists(run.programDir + "/TesteImpressao.qrx"));
        QVERIFY(!QFile::exists(csv()));
    }
};

QTEST_GUILESS_MAIN(TestE2ePrint)
#include "tst_e2e_print.moc"
