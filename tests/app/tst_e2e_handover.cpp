// Jobs handed over to the running instance under Xvfb with a private CUPS scheduler: a job
// opened while a preview or the triage window holds the running instance prints once that window
// closes, and only then does the program end; jobs opened all at once print once each.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>

#include "app/E2eExtras.h"
#include "app/E2eHarness.h"
#include "app/JobFiles.h"
#include "common/FakeWebServer.h"

// Each step waits this long at most for the program (generous: a busy machine).
constexpr int kReadyMs = 60000;

class TestE2eHandOver : public QObject {
    Q_OBJECT

    e2e::Environment env;
    FakeWebServer web;
    e2e::Run run;  // the program's copy and the jobs' directory

    std::unique_ptr<e2e::Owned> launch(const QStringList& jobs) {
        auto p = std::make_unique<e2e::Owned>();
        p->p.setProcessEnvironment(env.env());
        p->p.setProcessChannelMode(QProcess::ForwardedChannels);
        p->p.start(run.program, jobs);
        return p;
    }
    std::unique_ptr<e2e::Owned> start(const QStringList& jobs) {
        auto p = launch(jobs);
        if (!p->p.waitForStarted(10000)) qFatal("the program does not start");
        return p;
    }
    // One start per job, all launched before any is waited for.
    std::vector<std::unique_ptr<e2e::Owned>> startTogether(const QStringList& jobs) {
        std::vector<std::unique_ptr<e2e::Owned>> starts;
        for (const QString& job : jobs) starts.push_back(launch({job}));
        for (auto& s : starts)
            if (!s->p.waitForStarted(10000)) qFatal("the program does not start");
        return starts;
    }
    // A one-record label job whose recipient is "Destinatária Número <n>".
    QString labelJob(int n) {
        const QString path = run.jobsDir + QString("/label-%1.qrx").arg(n);
        if (!jobfiles::write(path, {jobfiles::record(n, "1")})) qFatal("cannot write a job");
        return path;
    }
    // The recipient numbers printed in one captured document.
    static QList<int> recipients(const QString& pdf) {
        QList<int> numbers;
        auto it =
            QRegularExpression("Destinatária Número (\\d+)").globalMatch(e2e::Pdf{pdf}.text());
        while (it.hasNext()) numbers << it.next().captured(1).toInt();
        return numbers;
    }

  private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(e2e::startWithProgram(env, &run, &why), qPrintable(why));
        web.setScript(QJsonObject{{"default", FakeWebServer::answer("")}});
    }

    // The running instance waits inside a modal window (the label preview, or the triage window
    // of a type-90 job) when a later start hands it an AR job: the later start ends at once, the
    // AR job prints on the office queue once the window closes, and then the program ends.
    void aJobHandedOverDuringAModalWindowPrintsAfterIt_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("label preview") << "^Zebra";
        QTest::newRow("triage window") << "^frmTriagem";
    }
    void aJobHandedOverDuringAModalWindowPrintsAfterIt() {
        QFETCH(QString, window);
        QVERIFY(e2e::writeSettings(run.programDir, env, "0", "1"));
        QString first = QStringLiteral(FIXTURES_DIR "/sample-label.qrx");
        if (window == "^frmTriagem") {
            first = run.jobsDir + "/triagem.qrx";
            QVERIFY(jobfiles::write(
                first, {jobfiles::with(jobfiles::record(1, "90"), {{"urllumo", web.baseUrl()}})}));
        }
        const int labelJobs = env.jobCount(env.label.name);
        const int officeJobs = env.jobCount(env.office.name);
        e2e::Printer office(env.office.port, run.jobsDir + "/office" + QTest::currentDataTag());
        QVERIFY(office.listening());

        const auto running = start({first});
        e2e::Windows windows(env.env());
        const QString modal = windows.waitFor(window, kReadyMs);
        QVERIFY2(!modal.isEmpty(), "the first job's window did not open");

        const auto second = start({QStringLiteral(FIXTURES_DIR "/sample-ar.qrx")});
        QCOMPARE(e2e::waitForEnd(second->p), QString("exit 0"));
        QVERIFY(running->running());
        QVERIFY(windows.visible(window));

        if (window == "^Zebra")
            QVERIFY(windows.key(modal, "Escape"));
        else
            QVERIFY(e2e::closeWindow(env.env(), modal));
        QVERIFY2(office.waitFor(1), "the handed-over job did not print");
        QCOMPARE(e2e::waitForEnd(running->p), QString("exit 0"));
        QVERIFY(e2e::Pdf{office.documents().first()}.text().contains("José da Conceição Araújo"));
        QCOMPARE(env.jobCount(env.office.name), officeJobs + 1);
        QCOMPARE(env.jobCount(env.label.name), labelJobs);  // the preview printed nothing
    }

    // N starts at the same moment, each with its own job, and no instance running before: every
    // start ends with 0 and every job prints exactly once, whichever start became the instance.
    void jobsOpenedTogetherPrintOnceEach_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("two") << 2;
        QTest::newRow("ten") << 10;
    }
    void jobsOpenedTogetherPrintOnceEach() {
        QFETCH(int, count);
        QVERIFY(e2e::writeSettings(run.programDir, env, "1", "1"));
        const int labelJobs = env.jobCount(env.label.name);
        e2e::Printer label(env.label.port, run.jobsDir + "/together" + QTest::currentDataTag());
        QVERIFY(label.listening());

        QStringList jobs;
        for (int n = 1; n <= count; ++n) jobs << labelJob(n);
        const auto starts = startTogether(jobs);
        for (auto& s : starts) QCOMPARE(e2e::waitForEnd(s->p, 120000), QString("exit 0"));

        // Every start has ended, so every print was handed to the scheduler.
        QCOMPARE(env.jobCount(env.label.name), labelJobs + count);
        QVERIFY2(label.waitFor(count), "not every job reached the printer");
        QList<int> printed;
        for (const QString& document : label.documents()) printed << recipients(document);
        std::sort(printed.begin(), printed.end());
        QList<int> expected;
        for (int n = 1; n <= count; ++n) expected << n;
        QCOMPARE(printed, expected);
    }

    // An instance that was killed left its socket file behind. Of ten starts at that moment one
    // becomes the instance: the other nine hand their jobs over and end, and it previews the ten
    // jobs one after another before it ends.
    void tenStartsAfterAKilledInstanceMakeOneInstance() {
        QVERIFY(e2e::writeSettings(run.programDir, env, "0", "1"));
        e2e::Windows windows(env.env());
        {
            const auto killed = start({});
            QVERIFY2(!windows.waitFor("^Impressora QRX", kReadyMs).isEmpty(), "no main window");
            killed->p.kill();
            QVERIFY(killed->p.waitForFinished(10000));
        }
        QStringList jobs;
        for (int n = 1; n <= 10; ++n) jobs << labelJob(n);
        const auto starts = startTogether(jobs);
        const auto alive = [&] {
            return std::count_if(starts.begin(), starts.end(), [](const auto& s) {
                return s->p.state() != QProcess::NotRunning;
            });
        };
        QVERIFY2(QTest::qWaitFor([&] { return alive() == 1; }, 120000),
                 qPrintable(QString("%1 starts still run").arg(alive())));
        for (const auto& s : starts)
            if (!s->running()) QCOMPARE(e2e::waitForEnd(s->p), QString("exit 0"));

        QString previous;
        for (int k = 1; k <= 10; ++k) {
            QString preview;
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             preview = windows.waitFor("^Zebra", 0);
                             return !preview.isEmpty() && preview != previous;
                         },
                         kReadyMs),
                     qPrintable(QString("no preview for job %1").arg(k)));
            QVERIFY(windows.key(preview, "Escape"));
            previous = preview;
        }
        for (const auto& s : starts)
            if (s->running()) QCOMPARE(e2e::waitForEnd(s->p), QString("exit 0"));
    }
};

QTEST_GUILESS_MAIN(TestE2eHandOver)
#include "tst_e2e_handover.moc"
