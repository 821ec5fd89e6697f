// The program binary as the desktop meets it, under Xvfb with a private CUPS scheduler: the
// captions that the window system receives, and one running instance per program directory
// (a later start hands its job over and ends; the running one prints it).

#include <QDir>
#include <QFile>
#include <QtTest>

#include "app/E2eHarness.h"
#include "app/JobFiles.h"

class TestE2eDesktop : public QObject {
    Q_OBJECT

    e2e::Environment env;
    e2e::Run run;  // the program's copy and the jobs' directory
    std::unique_ptr<e2e::Owned> running;

    void writeIni(const QByteArray& impZebra) {
        QVERIFY(e2e::writeSettings(run.programDir, env, impZebra, "1"));
    }

    // False when the program could not start (status() says why).
    [[nodiscard]] bool start(const QStringList& jobs = {}) {
        running = e2e::startProgram(env, run, jobs);
        return running->p.error() != QProcess::FailedToStart;
    }
    QString seen() const { return e2e::seen(env, running->p); }

    // The window's title as the window system holds it (EWMH, UTF-8).
    QString windowName(const QString& id) {
        QProcessEnvironment e = env.env();
        e.insert("LC_ALL", "C.UTF-8");
        QByteArray out;
        e2e::run("xprop", {"-id", id, "_NET_WM_NAME"}, e, &out);
        const QString text = QString::fromUtf8(out).trimmed();
        const qsizetype eq = text.indexOf(" = \"");
        return eq < 0 ? "<" + text + ">" : text.mid(eq + 4).chopped(1);
    }
    // A visible dialog window whose title matches (menus share the application's fallback title).
    QString waitForDialog(const QString& titleRegex) {
        e2e::Windows windows(env.env());
        QDeadlineTimer deadline(e2e::kReadyMs);
        while (!deadline.hasExpired()) {
            QByteArray ids;
            e2e::run("xdotool", {"search", "--onlyvisible", "--name", titleRegex}, env.env(), &ids,
                     int(std::clamp<qint64>(deadline.remainingTime(), 1, e2e::kToolMs)));
            for (const QByteArray& id : ids.trimmed().split('\n')) {
                if (id.isEmpty()) continue;
                QByteArray type;
                e2e::run("xprop", {"-id", QString::fromLatin1(id), "_NET_WM_WINDOW_TYPE"},
                         env.env(), &type);
                if (type.contains("_NET_WM_WINDOW_TYPE_DIALOG")) return QString::fromLatin1(id);
            }
            QThread::msleep(100);
        }
        return {};
    }
    // Opens an entry of the main menu "Menu" by its submenu's and its own accelerator keys.
    void menuEntry(const QString& mainId, const QString& submenu, const QString& entry) {
        e2e::Windows windows(env.env());
        const int before = windows.shown();
        QVERIFY(windows.click(mainId, 20, 10));  // "Menu" on the menu bar
        if (!windows.waitForShown(before + 1)) QFAIL(qPrintable("the menu did not open; " + seen()));
        QCOMPARE(e2e::run("xdotool", {"key", submenu}, env.env()), 0);
        if (!windows.waitForShown(before + 2))
            QFAIL(qPrintable("the submenu did not open; " + seen()));
        QCOMPARE(e2e::run("xdotool", {"key", entry}, env.env()), 0);
    }

  private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(e2e::startWithProgram(env, &run, &why), qPrintable(why));
    }
    void init() { writeIni("1"); }
    void cleanup() { running.reset(); }

    // Every caption reads exactly as the window gives it: nothing appended.
    void captionsAsTheWindowSystemShowsThem() {
        QVERIFY2(start(), qPrintable(e2e::status(running->p)));
        e2e::Windows windows(env.env());
        const QString main = windows.waitFor("^Impressora QRX");
        if (main.isEmpty()) QFAIL(qPrintable("no main window; " + seen()));
        QCOMPARE(windowName(main), QString("Impressora QRX"));

        QVERIFY(windows.key(main, "F2"));
        const QString ar = windows.waitFor("^Impress.*o de AR");
        if (ar.isEmpty()) QFAIL(qPrintable("no AR window; " + seen()));
        QCOMPARE(windowName(ar), QString("Impressão de AR"));

        menuEntry(main, "t", "e");  // &Testes > Versão deste &Executavel
        if (QTest::currentTestFailed()) return;
        const QString message = waitForDialog("^Central de Impress");
        if (message.isEmpty()) QFAIL(qPrintable("no message box; " + seen()));
        QCOMPARE(windowName(message), QString("Central de Impressão Tamberly"));
        QVERIFY(windows.key(message, "Return"));
        if (!windows.waitUntilGone(message))  // before the menu
            QFAIL(qPrintable("the message box stays; " + seen()));

        menuEntry(main, "a", "o");  // &Ajuda > S&obre...
        if (QTest::currentTestFailed()) return;
        const QString about = waitForDialog("^QRX");
        if (about.isEmpty()) QFAIL(qPrintable("no about box; " + seen()));
        QCOMPARE(windowName(about), QString("QRX"));
        QVERIFY(windows.key(about, "Escape"));
    }

    // Opening a job while the program runs: the new start hands it over and ends at once; the
    // running instance prints it (as a dropped job) and ends. One job reaches the queue.
    void aLaterStartHandsItsJobToTheRunningInstance() {
        QVERIFY2(start(), qPrintable(e2e::status(running->p)));
        e2e::Windows windows(env.env());
        if (windows.waitFor("^Impressora QRX").isEmpty())
            QFAIL(qPrintable("no main window; " + seen()));
        const int labelJobs = env.jobCount(env.label.name);
        e2e::Capture capture(env.label.port, run.jobsDir + "/handed-over.pdf");
        QVERIFY2(capture.listening(), "the label printer does not listen");

        e2e::Owned second;
        second.p.setProcessEnvironment(env.env());
        second.p.setWorkingDirectory(QStringLiteral(FIXTURES_DIR));  // a relative path is handed
        second.p.start(run.program, {"sample-label.qrx"});           // over made absolute
        QCOMPARE(e2e::waitForEnd(second.p, e2e::kReadyMs), QString("exit 0"));

        if (!capture.waitDone())
            QFAIL(qPrintable("the label queue received nothing; " +
                             env.queueState(env.label.name) + "; " + seen()));
        QCOMPARE(e2e::waitForEnd(running->p, e2e::kReadyMs), QString("exit 0"));
        QCOMPARE(e2e::Pdf{capture.file()}.pages(), 2);
        QCOMPARE(env.jobCount(env.label.name), labelJobs + 1);
    }

    // An instance that was killed leaves its socket behind: the next start runs by itself.
    void aStartAfterAKilledInstancePrintsItself() {
        QVERIFY2(start(), qPrintable(e2e::status(running->p)));
        e2e::Windows windows(env.env());
        if (windows.waitFor("^Impressora QRX").isEmpty())
            QFAIL(qPrintable("no main window; " + seen()));
        running->p.kill();
        QCOMPARE(e2e::waitForEnd(running->p, e2e::kReadyMs), QString("signal"));

        e2e::Capture capture(env.label.port, run.jobsDir + "/after-kill.pdf");
        QVERIFY2(capture.listening(), "the label printer does not listen");
        QVERIFY2(start({QStringLiteral(FIXTURES_DIR "/sample-label.qrx")}),
                 qPrintable(e2e::status(running->p)));
        if (!capture.waitDone())
            QFAIL(qPrintable("the label queue received nothing; " +
                             env.queueState(env.label.name) + "; " + seen()));
        QCOMPARE(e2e::waitForEnd(running->p, e2e::kReadyMs), QString("exit 0"));
    }
};

QTEST_GUILESS_MAIN(TestE2eDesktop)
#include "tst_e2e_desktop.moc"
