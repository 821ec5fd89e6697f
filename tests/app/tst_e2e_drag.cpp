// A job dropped on the main window by a real drag under Xvfb (XDND between two X clients, the
// pointer driven through the X test extension): the job prints, straight away or after its
// preview, and the program then ends normally.

#include <QDir>
#include <QFile>
#include <QtTest>

#include "app/E2eExtras.h"
#include "app/E2eHarness.h"

using e2e::kReadyMs;

// Each data row starts its own copy of the program and a fresh drag source, and sends prints to
// its own capture directory, so one row never reads the other's documents.
class TestE2eDrag : public QObject {
    Q_OBJECT

    e2e::Environment env;
    e2e::Run run;  // the program's copy and the jobs' directory

    // The drag source's report lines so far.
    static bool saw(QProcess& source, QByteArray& said, const QByteArray& line) {
        // readAllStandardOutput drains the pipe, so every call appends to said and earlier report
        // lines stay available to later checks.
        said += source.readAllStandardOutput();
        // Only a whole line matches: "done 1" does not match "done 10", and a line read before its
        // newline arrives matches only once the rest is read.
        return said.split('\n').contains(line);
    }
    bool xdotool(const QStringList& args) { return e2e::run("xdotool", args, env.env()) == 0; }

  private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(e2e::startWithProgram(env, &run, &why), qPrintable(why));
    }

    void aDroppedJobPrintsAndTheProgramEndsNormally_data() {
        QTest::addColumn<bool>("preview");
        QTest::newRow("straight to the printer") << false;
        QTest::newRow("after its preview") << true;
    }
    void aDroppedJobPrintsAndTheProgramEndsNormally() {
        QFETCH(bool, preview);
        // The preview row writes "0" and the direct row writes "1"; the fourth setting is "1" in
        // both.
        QVERIFY(e2e::writeSettings(run.programDir, env, preview ? "0" : "1", "1"));
        const int labelJobs = env.jobCount(env.label.name);
        e2e::Printer printer(env.label.port, run.jobsDir + (preview ? "/preview" : "/direct"));
        QVERIFY(printer.listening());

        e2e::Owned running;
        running.p.setProcessEnvironment(env.env());
        running.p.setProcessChannelMode(QProcess::ForwardedChannels);
        running.p.start(run.program);
        QVERIFY2(running.p.waitForStarted(kReadyMs), qPrintable(e2e::status(running.p)));
        e2e::Windows windows(env.env());
        const QString main = windows.waitFor("^Impressora QRX", kReadyMs);
        if (main.isEmpty()) QFAIL(qPrintable("no main window; " + e2e::seen(env, running.p)));

        e2e::Owned source;
        source.p.setProcessEnvironment(env.env());
        // Only stderr is forwarded; stdout stays in the pipe so saw() can read the source's report
        // lines.
        source.p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        source.p.start(QStringLiteral(DRAG_SOURCE_PATH),
                       {QStringLiteral(FIXTURES_DIR "/sample-label.qrx")});
        QVERIFY2(source.p.waitForStarted(kReadyMs), qPrintable(e2e::status(source.p)));
        QByteArray said;
        // "ready" comes at the source's first paint, when its window can take the pointer press
        // below.
        if (!QTest::qWaitFor([&] { return saw(source.p, said, "ready"); }, kReadyMs))
            QFAIL(qPrintable("the drag source did not show; " + e2e::seen(env, source.p)));
        const QString sourceWindow = windows.waitFor("^drag source$", kReadyMs);
        if (sourceWindow.isEmpty())
            QFAIL(qPrintable("no drag source window; " + e2e::seen(env, source.p)));

        // Press on the source, then move over the main window until its drop handler accepts.
        QVERIFY(xdotool({"mousemove", "--window", sourceWindow, "100", "100"}));
        QVERIFY(xdotool({"mousedown", "1"}));
        int step = 0;
        // Each poll moves the pointer once more, so the drag keeps sending positions until the
        // main window's handler answers.
        if (!QTest::qWaitFor(
                [&] {
                    // Alternating x between 180 and 181 makes every call a real move, because a
                    // move to the same spot changes nothing.
                    xdotool({"mousemove", "--window", main, QString::number(180 + step % 2),
                             "300"});
                    ++step;
                    return saw(source.p, said, "accepted");
                },
                kReadyMs))
            QFAIL(qPrintable("the main window did not accept the drag; the source said: " + said +
                             "; " + e2e::seen(env, running.p)));
        // The button goes up only after "accepted"; releasing earlier could drop on a window that
        // has not accepted the drag.
        QVERIFY(xdotool({"mouseup", "1"}));
        // Action 1 is Qt::CopyAction, the only action the source offers.
        if (!QTest::qWaitFor([&] { return saw(source.p, said, "done 1"); }, kReadyMs))  // copied
            QFAIL(qPrintable("no copy done; the source said: " + said + "; " +
                             e2e::seen(env, running.p)));

        if (preview) {
            const QString window = windows.waitFor("^Zebra", kReadyMs);
            if (window.isEmpty()) QFAIL(qPrintable("no preview window; " + e2e::seen(env, running.p)));
            QVERIFY(windows.key(window, "Escape"));
        } else {
            if (!printer.waitFor(1))
                QFAIL(qPrintable("the label queue received nothing; " +
                                 env.queueState(env.label.name) + "; " + e2e::seen(env, running.p)));
            QCOMPARE(e2e::Pdf{printer.documents().first()}.pages(), 2);
        }
        // Nothing closes the main window here: the program has to end by itself after the dropped
        // job.
        QCOMPARE(e2e::waitForEnd(running.p), QString("exit 0"));
        QCOMPARE(env.jobCount(env.label.name), labelJobs + (preview ? 0 : 1));
    }
};

QTEST_GUILESS_MAIN(TestE2eDrag)
#include "tst_e2e_drag.moc"
