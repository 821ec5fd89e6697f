// A job dropped on the main window by a real drag under Xvfb (XDND between two X clients, the
// pointer driven through the X test extension): the job prints, straight away or after its
// preview, and the program then ends normally.

#include <QDir>
#include <QFile>
#include <QtTest>

#include "app/E2eExtras.h"
#include "app/E2eHarness.h"

// Each step waits this long at most for the other side (generous: a busy machine).
constexpr int kReadyMs = 60000;

class TestE2eDrag : public QObject {
    Q_OBJECT

    e2e::Environment env;
    e2e::Run run;  // the program's copy and the jobs' directory

    // The drag source's report lines so far.
    static bool saw(QProcess& source, QByteArray& said, const QByteArray& line) {
        said += source.readAllStandardOutput();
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
        QVERIFY(e2e::writeSettings(run.programDir, env, preview ? "0" : "1", "1"));
        const int labelJobs = env.jobCount(env.label.name);
        e2e::Printer printer(env.label.port, run.jobsDir + (preview ? "/preview" : "/direct"));
        QVERIFY(printer.listening());

        e2e::Owned running;
        running.p.setProcessEnvironment(env.env());
        running.p.setProcessChannelMode(QProcess::ForwardedChannels);
        running.p.start(run.program);
        QVERIFY(running.p.waitForStarted(10000));
        e2e::Windows windows(env.env());
        const QString main = windows.waitFor("^Impressora QRX", kReadyMs);
        QVERIFY2(!main.isEmpty(), "no main window");

        e2e::Owned source;
        source.p.setProcessEnvironment(env.env());
        source.p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        source.p.start(QStringLiteral(DRAG_SOURCE_PATH),
                       {QStringLiteral(FIXTURES_DIR "/sample-label.qrx")});
        QVERIFY(source.p.waitForStarted(10000));
        QByteArray said;
        QVERIFY2(QTest::qWaitFor([&] { return saw(source.p, said, "ready"); }, kReadyMs),
                 "the drag source did not show");
        const QString sourceWindow = windows.waitFor("^drag source$", kReadyMs);
        QVERIFY(!sourceWindow.isEmpty());

        // Press on the source, then move over the main window until its drop handler accepts.
        QVERIFY(xdotool({"mousemove", "--window", sourceWindow, "100", "100"}));
        QVERIFY(xdotool({"mousedown", "1"}));
        int step = 0;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         xdotool({"mousemove", "--window", main, QString::number(180 + step % 2),
                                  "300"});
                         ++step;
                         return saw(source.p, said, "accepted");
                     },
                     kReadyMs),
                 said.constData());  // the main window did not accept the drag
        QVERIFY(xdotool({"mouseup", "1"}));
        QVERIFY2(QTest::qWaitFor([&] { return saw(source.p, said, "done 1"); }, kReadyMs),
                 said.constData());  // 1: copied

        if (preview) {
            const QString window = windows.waitFor("^Zebra", kReadyMs);
            QVERIFY2(!window.isEmpty(), "no preview window");
            QVERIFY(windows.key(window, "Escape"));
        } else {
            QVERIFY2(printer.waitFor(1), "the label queue received nothing");
            QCOMPARE(e2e::Pdf{printer.documents().first()}.pages(), 2);
        }
        QCOMPARE(e2e::waitForEnd(running.p), QString("exit 0"));
        QCOMPARE(env.jobCount(env.label.name), labelJobs + (preview ? 0 : 1));
    }
};

QTEST_GUILESS_MAIN(TestE2eDrag)
#include "tst_e2e_drag.moc"
