// Calls to the printing system against a private CUPS scheduler with driver queues (an office
// printer whose paper is Letter, a label printer) and an lpoptions instance: what the scheduler
// records for each job (media, sides, copies), the printer list, and a scheduler that accepts
// connections and never answers.

#include <cups/cups.h>

#include <QPdfWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include "app/E2eHarness.h"
#include "common/StalledScheduler.h"
#include "core/Error.h"
#include "reports/PrintingSystem.h"

namespace printing = reports::printing;


// Each slot runs against the one private scheduler that initTestCase starts. The queues, the
// default printer and the lpoptions instance set up there are shared by all tests, and cleanup()
// resets the answer limit after every test.
class TestPrintingSystem : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The scheduler's process. It is configured and started in initTestCase and stopped in
    // cleanupTestCase.
    e2e::Owned cupsd;
    // The scheduler's port. CUPS_SERVER names it for the code under test and the tools, and
    // jobAttributes() builds its ipptool URIs with it.
    int port = 0;
    QString a4Pdf, labelPdf;

    // Read anew on every call, so child tools see the HOME and CUPS_SERVER that initTestCase put
    // into this process with qputenv.
    QProcessEnvironment env() const { return QProcessEnvironment::systemEnvironment(); }
    // True only when the tool exits with status 0.
    bool tool(const QString& name, const QStringList& args) {
        return e2e::run(name, args, env()) == 0;
    }
    // The job's attributes as the scheduler keeps them: "name (type) = value" lines.
    QString jobAttributes(int job) {
        // The exit status is ignored here. If ipptool fails, out stays empty, attribute() then
        // returns empty strings, and the comparisons in the test fail, printing the empty
        // attributes.
        QByteArray out;
        e2e::run("ipptool",
                 {"-tv", QString("ipp://127.0.0.1:%1/jobs/%2").arg(port).arg(job),
                  "/usr/share/cups/ipptool/get-job-attributes.test"},
                 env(), &out);
        return QString::fromUtf8(out);
    }
    // Returns the value of the first matching line. For example, "    copies (integer) = 1" gives
    // "1". If no line names the attribute, the match fails and the result is an empty string.
    static QString attribute(const QString& attributes, const QString& name) {
        const QRegularExpression line("^\\s*" + QRegularExpression::escape(name) +
                                          " \\([^)]*\\) = (.*)$",
                                      QRegularExpression::MultilineOption);
        return line.match(attributes).captured(1).trimmed();
    }
    // ExactMatch keeps the custom size instead of snapping to a nearby standard page. The PDF is
    // finished when p and then pdf are destroyed on return.
    QString writePdf(const QString& name, const QSizeF& paperMm) {
        const QString path = dir.filePath(name);
        QPdfWriter pdf(path);
        pdf.setPageSize(QPageSize(paperMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        QPainter p(&pdf);
        p.drawText(100, 100, "teste");
        return path;
    }

  private slots:
    // HOME and CUPS_SERVER are set first, because env() hands them to the scheduler script and to
    // every tool started below.
    void initTestCase() {
        // lpoptions (instances, the user's default) lives below HOME: the test's own.
        qputenv("HOME", dir.filePath("home").toLocal8Bit());
        QDir().mkpath(dir.filePath("home"));
        port = e2e::freePort();
        qputenv("CUPS_SERVER", "127.0.0.1:" + QByteArray::number(port));
        // The owner keeps full access to the temporary directory, while group and others get read
        // and traverse rights only.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                              QFile::ExeOwner | QFile::ReadGroup |
                                              QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther);
        cupsd.p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        cupsd.p.setProgram("bash");
        cupsd.p.setArguments({QStringLiteral(TESTS_DIR "/../scripts/cups-test-env.sh"),
                              dir.filePath("cups"), QString::number(port)});
        QString why;
        QVERIFY2(e2e::Environment::startScheduler(cupsd, env(), &why), qPrintable(why));
        // Driver queues, stopped: jobs stay queued with their attributes for reading back.
        const QString nowhere = QString("socket://127.0.0.1:%1").arg(e2e::freePort());
        QVERIFY(tool("lpadmin", {"-p", "Escritorio", "-E", "-v", nowhere, "-m",
                                 "drv:///sample.drv/generic.ppd"}));
        QVERIFY(tool("lpadmin", {"-p", "Etiquetas", "-E", "-v", nowhere, "-m",
                                 "drv:///sample.drv/zebra.ppd"}));
        // A raw queue that cupsreject makes refuse jobs, for the refusal test's "Rejeita" row.
        QVERIFY(tool("lpadmin", {"-p", "Rejeita", "-E", "-v", nowhere, "-m", "raw"}));
        QVERIFY(tool("cupsdisable", {"Escritorio", "Etiquetas"}));
        QVERIFY(tool("cupsreject", {"Rejeita"}));
        // Etiquetas becomes the default; printerListHoldsQueuesInstancesAndTheDefault checks this
        // through printers().defaultName.
        QVERIFY(tool("lpadmin", {"-d", "Etiquetas"}));
        // An instance that prints both sides and would make three copies.
        QVERIFY(tool("lpoptions",
                     {"-p", "Escritorio/duplo", "-o", "sides=two-sided-long-edge", "-o",
                      "copies=3"}));
        // The A4 page and a 101.6 x 127 mm label, which is the label queue's media that
        // factsOfAPrinter expects.
        a4Pdf = writePdf("a4.pdf", {210, 297});
        labelPdf = writePdf("label.pdf", {101.6, 127});
    }
    // Restores the limit to 0, so the 300 ms set by the stalled-scheduler tests does not carry
    // into later tests.
    void cleanup() { printing::setAnswerLimitMs(0); }
    void cleanupTestCase() { cupsd.stop(); }

    void printerListHoldsQueuesInstancesAndTheDefault() {
        const printing::Printers printers = printing::printers();
        // The instance is listed as "queue/instance", right after its queue.
        QCOMPARE(printers.names,
                 (QStringList{"Escritorio", "Escritorio/duplo", "Etiquetas", "Rejeita"}));
        QCOMPARE(printers.defaultName, QString("Etiquetas"));
    }

    void factsOfAPrinter_data() {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QSizeF>("mediaMm");
        QTest::addColumn<bool>("color");
        QTest::newRow("office: Letter, colour") << "Escritorio" << QSizeF(215.9, 279.4) << true;
        QTest::newRow("label: its loaded label, grey") << "Etiquetas" << QSizeF(101.6, 127) << false;
        QTest::newRow("unknown printer: nothing") << "Nenhuma" << QSizeF() << false;
    }
    void factsOfAPrinter() {
        QFETCH(QString, printer);
        QFETCH(QSizeF, mediaMm);
        QFETCH(bool, color);
        const printing::Facts facts = printing::facts(printer);
        // An unknown printer must give an invalid size. A known one must match within 0.1 mm on
        // each side.
        QCOMPARE(facts.defaultMediaMm.isValid(), mediaMm.isValid());
        if (mediaMm.isValid()) {
            QVERIFY2(qAbs(facts.defaultMediaMm.width() - mediaMm.width()) < 0.1 &&
                         qAbs(facts.defaultMediaMm.height() - mediaMm.height()) < 0.1,
                     qPrintable(QString("%1 x %2").arg(facts.defaultMediaMm.width())
                                    .arg(facts.defaultMediaMm.height())));
        }
        QCOMPARE(facts.color, color);
    }

    // The job carries the media of the page (not the queue's Letter), the instance's own
    // options under the dialog's choices, and one copy whatever the instance says.
    void submittedJobCarriesMediaAndOptions_data() {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<bool>("label");
        QTest::addColumn<QByteArray>("choice");  // name=value, or empty
        QTest::addColumn<QSizeF>("mediaMm");
        QTest::addColumn<QString>("sides");  // empty: not checked
        QTest::newRow("A4 form on a Letter office queue")
            << "Escritorio" << false << QByteArray() << QSizeF(210, 297) << "";
        QTest::newRow("label on the label printer")
            << "Etiquetas" << true << QByteArray() << QSizeF(101.6, 127) << "";
        QTest::newRow("instance: its two sides, one copy")
            << "Escritorio/duplo" << false << QByteArray() << QSizeF(210, 297)
            << "two-sided-long-edge";
        QTest::newRow("dialog's choice over the instance's")
            << "Escritorio/duplo" << false << QByteArray("sides=one-sided") << QSizeF(210, 297)
            << "one-sided";
        QTest::newRow("dialog's paper and copies do not count")
            << "Escritorio" << false << QByteArray("media=na_letter_8.5x11in,copies=2")
            << QSizeF(210, 297) << "";
    }
    void submittedJobCarriesMediaAndOptions() {
        QFETCH(QString, printer);
        QFETCH(bool, label);
        QFETCH(QByteArray, choice);
        QFETCH(QSizeF, mediaMm);
        QFETCH(QString, sides);
        printing::Choices choices;
        // For example, "media=na_letter_8.5x11in,copies=2" gives the pairs (media,
        // na_letter_8.5x11in) and (copies, 2). An empty choice splits into one empty item, which
        // is skipped.
        for (const QByteArray& c : choice.split(','))
            if (!c.isEmpty()) {
                const int eq = c.indexOf('=');
                choices.append(qMakePair(c.left(eq), c.mid(eq + 1)));
            }
        const int job = printing::submitPdf(printer, label ? labelPdf : a4Pdf, "Teste",
                                            label ? QSizeF(101.6, 127) : QSizeF(210, 297),
                                            choices);
        QVERIFY(job > 0);
        const QString attributes = jobAttributes(job);
        // The driver queues are disabled, so the job can only be pending or held, and its
        // attributes stay readable.
        QVERIFY2(attribute(attributes, "job-state") == "pending-held" ||
                     attribute(attributes, "job-state") == "pending",
                 qPrintable(attributes));
        // "Escritorio/duplo" becomes "Escritorio": an instance's job goes to its own queue.
        const QString queue = printer.section('/', 0, 0);
        QVERIFY2(attribute(attributes, "job-printer-uri").endsWith("/printers/" + queue),
                 qPrintable(attributes));
        // The media named, as the printing system reads the name: the page's size.
        const QByteArray media = attribute(attributes, "media").toUtf8();
        // PWG sizes are in hundredths of a millimetre, so A4 is 21000 x 29700. The tolerance of
        // 100 allows 1 mm, and an unknown media name yields a null size, which fails the check.
        pwg_media_t* size = pwgMediaForPWG(media.constData());
        QVERIFY2(size && qAbs(size->width - mediaMm.width() * 100) <= 100 &&
                     qAbs(size->length - mediaMm.height() * 100) <= 100,
                 media.constData());
        if (!sides.isEmpty()) QVERIFY2(attribute(attributes, "sides") == sides, qPrintable(attributes));
        // The job must say one copy, whether the instance says 3 or the dialog says 2.
        QVERIFY2(attribute(attributes, "copies") == "1", qPrintable(attributes));
    }

    void refusalsNameThePrinterAndTheReason_data() {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("ours");
        QTest::newRow("unknown queue") << "Nenhuma"
                                       << "A impressora Nenhuma não aceitou o trabalho de impressão.";
        QTest::newRow("queue rejecting jobs")
            << "Rejeita" << "A impressora Rejeita não aceitou o trabalho de impressão.";
    }
    void refusalsNameThePrinterAndTheReason() {
        QFETCH(QString, printer);
        QFETCH(QString, ours);
        try {
            printing::submitPdf(printer, a4Pdf, "Teste", QSizeF(210, 297));
            QFAIL("taken");
        } catch (const core::Error& e) {
            // The message must be our sentence followed by a space and a non-empty reason.
            QVERIFY2(e.message().startsWith(ours + ' ') && e.message().size() > ours.size() + 1,
                     qPrintable(e.message()));
        }
    }

    // A scheduler that never answers: each call ends with our error once its waits run out,
    // and the calling thread handles posted events meanwhile (but no timer).
    void stalledSchedulerIsAnErrorAndTheCallerLivesOn_data() {
        QTest::addColumn<int>("call");
        QTest::newRow("submission") << 0;
        QTest::newRow("printer facts") << 1;
        QTest::newRow("printer list") << 2;
    }
    void stalledSchedulerIsAnErrorAndTheCallerLivesOn() {
        QFETCH(int, call);
        // The stalled scheduler accepts connections and never answers. ServerSwitch points the
        // printing system at it for this scope, and the 300 ms limit keeps each wait short.
        StalledScheduler stalled;
        const ServerSwitch to(stalled.server());
        printing::setAnswerLimitMs(300);
        // A posted call that comes back until the worker waits on the silent scheduler; then
        // it counts as handled during the wait. Posted calls and the timer are bound to objects
        // of this scope, so that none outlives the locals it touches.
        QObject context;
        bool handledDuringWait = false, ended = false;
        // The probe re-posts itself until the scheduler has a connection. It can only observe that
        // connection if posted events are processed while the call waits. Once ended is set, it
        // stops re-posting.
        std::function<void()> probe = [&] {
            if (ended) return;
            if (stalled.connected())
                handledDuringWait = true;
            else
                QMetaObject::invokeMethod(&context, probe, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(&context, probe, Qt::QueuedConnection);
        bool timerRan = false;
        QTimer timer;
        timer.setSingleShot(true);
        // The 1 ms timer would fire during the wait if timers were serviced. Its slot is bound to
        // context, so it cannot run after the locals are gone.
        connect(&timer, &QTimer::timeout, &context, [&] { timerRan = true; });
        timer.start(1);
        QString error;
        try {
            if (call == 0) printing::submitPdf("Escritorio", a4Pdf, "Teste", QSizeF(210, 297));
            if (call == 1) printing::facts("Escritorio");
            if (call == 2) printing::printers();
        } catch (const core::Error& e) {
            error = e.message();
        }
        ended = true;
        QVERIFY(handledDuringWait);
        QVERIFY(!timerRan);
        // The printer-list call names no printer, so its message lacks the printer's name.
        const QString expected =
            call == 2 ? QString("Não foi possível imprimir: o sistema de impressão não respondeu.")
                      : QString("Não foi possível imprimir na impressora Escritorio: o sistema de "
                                "impressão não respondeu.");
        QCOMPARE(error, expected);
    }

    // The list asked for at start comes later, or empty when the scheduler keeps silent, and
    // finishPrinters() hands it over at once when asked.
    void printersLaterArrive_data() {
        QTest::addColumn<bool>("stalledServer");
        QTest::addColumn<bool>("finish");
        QTest::newRow("answer, from the event loop") << false << false;
        QTest::newRow("answer, handed over when asked") << false << true;
        QTest::newRow("no answer, from the event loop") << true << false;
        QTest::newRow("no answer, handed over when asked") << true << true;
    }
    void printersLaterArrive() {
        QFETCH(bool, stalledServer);
        QFETCH(bool, finish);
        StalledScheduler stalled;
        // Only the stalled rows switch the server; the others use the test's scheduler.
        std::optional<ServerSwitch> to;
        if (stalledServer) {
            to.emplace(stalled.server());
            printing::setAnswerLimitMs(300);
        }
        int calls = 0;
        QStringList names;
        bool answered = true;
        printing::printersLater([&](const printing::Printers& p, bool ok) {
            ++calls;
            names = p.names;
            answered = ok;
        });
        // printersLater must not call back before it returns.
        QCOMPARE(calls, 0);
        if (finish)
            printing::finishPrinters();
        else
            QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 60000);
        QCOMPARE(calls, 1);
        // With no answer, ok is false and the list is empty; with an answer, ok is true and the
        // list holds names.
        QCOMPARE(answered, !stalledServer);
        QCOMPARE(names.isEmpty(), stalledServer);
        // A second finishPrinters() and a later event pass must not call the callback again.
        printing::finishPrinters();
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
    }
};

// Creates the application that the event-loop tests need and runs every private slot.
QTEST_MAIN(TestPrintingSystem)
#include "tst_PrintingSystem.moc"
