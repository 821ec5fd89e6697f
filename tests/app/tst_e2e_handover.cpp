// Jobs handed over to the running instance under Xvfb with a private CUPS scheduler: a job
// opened while a preview, the triage window or a start-up error holds the running instance runs
// once that window closes, and only then does the program end; jobs opened all at once print once
// each; a job the instance acknowledged prints once even when the instance is killed; a stopped
// instance keeps its name; a failed job keeps the window open.

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>

#include "app/E2eExtras.h"
#include "app/E2eHarness.h"
#include "app/JobFiles.h"
#include "common/FakeWebServer.h"

using e2e::kReadyMs;

// A start that finds the instance's lock held but nobody listening gives up after this long and
// runs its job itself.
constexpr int kNotListeningMs = 30000;

class TestE2eHandOver : public QObject {
    Q_OBJECT

    e2e::Environment env;
    FakeWebServer web;
    e2e::Run run;  // the program's copy and the jobs' directory

    // A start that failed says so through its status ("not started: ...").
    std::unique_ptr<e2e::Owned> start(const QStringList& jobs = {}) {
        return e2e::startProgram(env, run, jobs);
    }
    // One start per job, all launched before any is waited for.
    std::vector<std::unique_ptr<e2e::Owned>> startTogether(const QStringList& jobs) {
        std::vector<std::unique_ptr<e2e::Owned>> starts;
        for (const QString& job : jobs) starts.push_back(e2e::launchProgram(env, run, {job}));
        for (auto& s : starts) s->p.waitForStarted(kReadyMs);
        return starts;
    }
    QString seen(const e2e::Owned& program) const { return e2e::seen(env, program.p); }
    // How each of the starts stands, for failure messages.
    static QString statuses(const std::vector<std::unique_ptr<e2e::Owned>>& starts) {
        QMap<QString, int> count;
        for (const auto& s : starts) ++count[e2e::status(s->p)];
        QStringList parts;
        for (auto it = count.begin(); it != count.end(); ++it)
            parts << QString("%1 x %2").arg(it.value()).arg(it.key());
        return parts.join(", ");
    }
    // Whether a process sleeps in the kernel inside a hand-over: in a connect or a read on a
    // local socket, or between two attempts.
    static bool inHandOver(qint64 pid) {
        QFile wchan(QString("/proc/%1/wchan").arg(pid));
        if (!wchan.open(QIODevice::ReadOnly)) return false;
        const QByteArray where = wchan.readAll();
        return where.startsWith("unix_") || where == "hrtimer_nanosleep";
    }
    // A one-record label job whose recipient is "Destinatária Número <n>".
    QString labelJob(int n) { return job(n, "1"); }
    // A one-record job of that report type for "Destinatária Número <n>".
    QString job(int n, const QString& tipRel) {
        const QString path = run.jobsDir + QString("/job-%1-%2.qrx").arg(tipRel).arg(n);
        if (!jobfiles::write(path, {jobfiles::record(n, tipRel)})) qFatal("cannot write a job");
        return path;
    }
    // The recipient numbers of every document a printer received, in ascending order.
    static QList<int> allRecipients(const e2e::Printer& printer) {
        QList<int> printed;
        for (const QString& document : printer.documents()) printed << recipients(document);
        std::sort(printed.begin(), printed.end());
        return printed;
    }
    static QList<int> range(int from, int to) {
        QList<int> numbers;
        for (int n = from; n <= to; ++n) numbers << n;
        return numbers;
    }
    QString csv() const { return run.programDir + "/ImpQrx.csv"; }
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
        if (modal.isEmpty()) QFAIL(qPrintable("the first job's window did not open; " + seen(*running)));

        const auto second = start({QStringLiteral(FIXTURES_DIR "/sample-ar.qrx")});
        QCOMPARE(e2e::waitForEnd(second->p), QString("exit 0"));
        if (!running->running() || !windows.visible(window))
            QFAIL(qPrintable("the first job's window closed; " + seen(*running)));

        if (window == "^Zebra")
            QVERIFY(windows.key(modal, "Escape"));
        else
            QVERIFY(e2e::closeWindow(env.env(), modal));
        if (!office.waitFor(1))
            QFAIL(qPrintable("the handed-over job did not print: " + office.received() + "; " +
                             env.queueState(env.office.name) + "; " + seen(*running)));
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
        if (!label.waitFor(count))
            QFAIL(qPrintable("not every job reached the printer: " + label.received() + "; " +
                             env.queueState(env.label.name)));
        QCOMPARE(allRecipients(label), range(1, count));
    }

    // An instance that was killed left its socket file behind. Of ten starts at that moment one
    // becomes the instance: the other nine hand their jobs over and end, and it previews the ten
    // jobs one after another before it ends.
    void tenStartsAfterAKilledInstanceMakeOneInstance() {
        QVERIFY(e2e::writeSettings(run.programDir, env, "0", "1"));
        e2e::Windows windows(env.env());
        {
            const auto killed = start({});
            if (windows.waitFor("^Impressora QRX", kReadyMs).isEmpty())
                QFAIL(qPrintable("no main window; " + seen(*killed)));
            killed->p.kill();
            QCOMPARE(e2e::waitForEnd(killed->p), QString("signal"));
        }
        QStringList jobs;
        for (int n = 1; n <= 10; ++n) jobs << labelJob(n);
        const auto starts = startTogether(jobs);
        const auto alive = [&] {
            return std::count_if(starts.begin(), starts.end(), [](const auto& s) {
                return s->p.state() != QProcess::NotRunning;
            });
        };
        if (!QTest::qWaitFor([&] { return alive() == 1; }, 120000))
            QFAIL(qPrintable(QString("%1 starts still run: %2; windows shown: [%3]")
                                 .arg(alive())
                                 .arg(statuses(starts), windows.titles().join(" | "))));
        for (const auto& s : starts)
            if (!s->running()) QCOMPARE(e2e::waitForEnd(s->p), QString("exit 0"));

        QString previous;
        for (int k = 1; k <= 10; ++k) {
            QString preview;
            if (!QTest::qWaitFor(
                    [&] {
                        preview = windows.waitFor("^Zebra", 0);
                        return !preview.isEmpty() && preview != previous;
                    },
                    kReadyMs))
                QFAIL(qPrintable(QString("no preview for job %1: %2; windows shown: [%3]")
                                     .arg(k)
                                     .arg(statuses(starts), windows.titles().join(" | "))));
            QVERIFY(windows.key(preview, "Escape"));
            previous = preview;
        }
        for (const auto& s : starts)
            if (s->running()) QCOMPARE(e2e::waitForEnd(s->p), QString("exit 0"));
    }
    // The instance listens before its windows exist: a job handed over while the start-up error
    // box is open is acknowledged, and it runs once the box is closed (the settings were not
    // loaded, so the AR job is previewed).
    void aJobHandedOverDuringTheStartUpErrorRuns() {
        QVERIFY(e2e::writeSettings(run.programDir, env, "1", "1"));
        QVERIFY(QDir(run.programDir + "/img").removeRecursively());
        QFile blocker(run.programDir + "/img");  // a file where the directory should go
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto cleanup = qScopeGuard([&] { QFile::remove(run.programDir + "/img"); });
        // The printer lists stay empty: the report goes to the system's default printer.
        QCOMPARE(e2e::run("lpadmin", {"-d", env.office.name}, env.env()), 0);
        e2e::Windows windows(env.env());

        const auto running = start();
        const QString error = windows.waitFor("^Central de Impress", kReadyMs);
        if (error.isEmpty()) QFAIL(qPrintable("no start-up error box; " + seen(*running)));
        const auto second = start({job(1, "5")});
        QCOMPARE(e2e::waitForEnd(second->p), QString("exit 0"));
        QVERIFY(windows.key(error, "Return"));

        const QString preview = windows.waitFor("^AR$", kReadyMs);
        if (preview.isEmpty())
            QFAIL(qPrintable("the handed-over job did not run; " + seen(*running)));
        QVERIFY(windows.key(preview, "Escape"));
        QCOMPARE(e2e::waitForEnd(running->p), QString("exit 0"));
        QVERIFY(!QFile::exists(csv()));
    }

    // Two later starts hand AR jobs to an instance that holds a label preview; the instance is
    // killed. The next start takes its queue over: each acknowledged job prints exactly once, the
    // job that was under way when the instance died (the preview) is not run again, and the
    // program ends once the last job went through.
    void acknowledgedJobsPrintOnceAfterTheInstanceIsKilled() {
        QVERIFY(e2e::writeSettings(run.programDir, env, "0", "1"));
        const int labelJobs = env.jobCount(env.label.name);
        e2e::Printer office(env.office.port, run.jobsDir + "/office-killed");
        QVERIFY(office.listening());
        e2e::Windows windows(env.env());

        auto killed = start({labelJob(1)});
        if (windows.waitFor("^Zebra", kReadyMs).isEmpty())
            QFAIL(qPrintable("no label preview; " + seen(*killed)));
        for (int n : {2, 3}) {
            const auto later = start({job(n, "5")});
            QCOMPARE(e2e::waitForEnd(later->p), QString("exit 0"));
        }
        killed->p.kill();
        QCOMPARE(e2e::waitForEnd(killed->p), QString("signal"));
        QCOMPARE(office.documents().size(), 0);

        const auto next = start();
        if (!office.waitFor(2))
            QFAIL(qPrintable("the acknowledged jobs did not print: " + office.received() + "; " +
                             env.queueState(env.office.name) + "; " + seen(*next)));
        QCOMPARE(e2e::waitForEnd(next->p), QString("exit 0"));
        QCOMPARE(allRecipients(office), (QList<int>{2, 3}));
        QCOMPARE(env.jobCount(env.label.name), labelJobs);
        QVERIFY(!QFile::exists(csv()));

        // The queue was emptied: a start after that runs only its own job.
        const auto after = start({job(4, "5")});
        if (!office.waitFor(3))
            QFAIL(qPrintable("the later job did not print: " + office.received() + "; " +
                             env.queueState(env.office.name) + "; " + seen(*after)));
        QCOMPARE(e2e::waitForEnd(after->p), QString("exit 0"));
        QCOMPARE(allRecipients(office), (QList<int>{2, 3, 4}));
    }

    // The instance is stopped (it takes no connection) while more starts arrive than its socket's
    // backlog holds. None of them takes its name or prints by itself meanwhile; once it goes on,
    // every start ends with 0 and every job prints exactly once.
    void aStoppedInstanceKeepsItsName() {
        QVERIFY(e2e::writeSettings(run.programDir, env, "1", "1"));
        e2e::Printer label(env.label.port, run.jobsDir + "/stopped");
        QVERIFY(label.listening());
        e2e::Windows windows(env.env());
        const auto instance = start();
        if (windows.waitFor("^Impressora QRX", kReadyMs).isEmpty())
            QFAIL(qPrintable("no main window; " + seen(*instance)));
        const auto pid = instance->p.processId();
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });

        constexpr int kStarts = 55;  // the listen backlog is 50
        QStringList jobs;
        for (int n = 1; n <= kStarts; ++n) jobs << labelJob(n);
        const auto starts = startTogether(jobs);
        // Once every start is inside its hand-over, the instance stays stopped for longer than a
        // start that wrongly took it for one that does not listen would wait before running its
        // job itself. (Nothing happens when all is well: this wait has to be long.)
        QSet<qint64> reached;
        if (!QTest::qWaitFor(
                [&] {
                    for (const auto& s : starts)
                        if (inHandOver(s->p.processId())) reached.insert(s->p.processId());
                    return reached.size() == kStarts;
                },
                kReadyMs))
            QFAIL(qPrintable(QString("%1 of %2 starts reached their hand-over: %3")
                                 .arg(reached.size())
                                 .arg(kStarts)
                                 .arg(statuses(starts))));
        QTest::qWait(kNotListeningMs + 15000);
        const QString after = statuses(starts);
        QVERIFY2(after == QString("%1 x running").arg(kStarts),
                 qPrintable("starts beside the stopped instance: " + after));
        QVERIFY2(label.documents().isEmpty(), qPrintable(label.received()));

        QCOMPARE(::kill(pid, SIGCONT), 0);
        for (auto& s : starts) QCOMPARE(e2e::waitForEnd(s->p, 180000), QString("exit 0"));
        if (!label.waitFor(kStarts, 180000))
            QFAIL(qPrintable("not every job reached the printer: " + label.received() + "; " +
                             env.queueState(env.label.name)));
        QCOMPARE(allRecipients(label), range(1, kStarts));
        QCOMPARE(e2e::waitForEnd(instance->p, 180000), QString("exit 0"));
    }

    // An AR job goes through while a job whose report type is no number waits behind it: that
    // job's error is shown and, after OK, the program stays open (the earlier job's end does not
    // stand) with ImpQrx.csv left for inspection.
    void aFailingLastJobKeepsTheWindowOpen() {
        QVERIFY(e2e::writeSettings(run.programDir, env, "1", "0"));
        e2e::Windows windows(env.env());
        const auto running = start({job(1, "5")});
        const QString preview = windows.waitFor("^AR$", kReadyMs);
        if (preview.isEmpty()) QFAIL(qPrintable("no AR preview; " + seen(*running)));
        const auto second = start({job(2, "x")});
        QCOMPARE(e2e::waitForEnd(second->p), QString("exit 0"));
        QVERIFY(windows.key(preview, "Escape"));

        const QString error = windows.waitFor("^Central de Impress", kReadyMs);
        if (error.isEmpty()) QFAIL(qPrintable("no error box for the failing job; " + seen(*running)));
        QVERIFY(windows.key(error, "Return"));
        if (!windows.waitUntilGone(error)) QFAIL(qPrintable("the error box stays; " + seen(*running)));
        // The instance is still there and taking jobs: a start with nothing hands over and ends.
        const auto third = start();
        QCOMPARE(e2e::waitForEnd(third->p), QString("exit 0"));
        if (!running->running() || !windows.visible("^Impressora QRX"))
            QFAIL(qPrintable("no main window; " + seen(*running)));
        QVERIFY(QFile::exists(csv()));

        const QString main = windows.waitFor("^Impressora QRX", 0);
        QVERIFY(e2e::closeWindow(env.env(), main));
        QCOMPARE(e2e::waitForEnd(running->p), QString("exit 0"));
        QFile::remove(csv());
    }
};

QTEST_GUILESS_MAIN(TestE2eHandOver)
#include "tst_e2e_handover.moc"
