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

    void start(const QStringList& jobs = {}) {
        running = e2e::startProgram(env, run, jobs);
        QVERIFY2(running, "the program does not start");
    }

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
        QVERIFY2(windows.waitForShown(before + 1), "the menu did not open");
        QCOMPARE(e2e::run("xdotool", {"key", submenu}, env.env()), 0);
        QVERIFY2(windows.waitForShown(before + 2), "the submenu did not open");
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
        start();
        e2e::Windows windows(env.env());
        const QString main = windows.waitFor("^Impressora QRX");
        QVERIFY2(!main.isEmpty(), "no main window");
        QCOMPARE(windowName(main), QString("Impressora QRX"));

        QVERIFY(windows.key(main, "F2"));
        const QString ar = windows.waitFor("^Impress.*o de AR");
        QVERIFY2(!ar.isEmpty(), "no AR window");
        QCOMPARE(windowName(ar), QString("Impressão de AR"));

        menuEntry(main, "t", "e");  // &Testes > Versão deste &Executavel
        const QString message = waitForDialog("^Central de Impress");
        QVERIFY2(!message.isEmpty(), "no message box");
        QCOMPARE(windowName(message), QString("Central de Impressão Tamberly"));
        QVERIFY(windows.key(message, "Return"));
        QVERIFY2(windows.waitUntilGone(message), "the message box stays");  // before the menu

        menuEntry(main, "a", "o");  // &Ajuda > S&obre...
        const QString about = waitForDialog("^QRX");
        QVERIFY2(!about.isEmpty(), "no about box");
        QCOMPARE(windowName(about), QString("QRX"));
        QVERIFY(windows.key(about, "Escape"));
    }

    // Opening a job while the program runs: the new start hands it over and ends at once; the
    // running instance prints it (as a dropped job) and ends. One job reaches the queue.
    void aLaterStartHandsItsJobToTheRunningInstance() {
        start();
        e2e::Windows windows(env.env());
        QVERIFY2(!windows.waitFor("^Impressora QRX").isEmpty(), "no main window");
        const int labelJobs = env.jobCount(env.label.name);
        e2e::Capture capture(env.label.port, run.jobsDir + "/handed-over.pdf");
        QVERIFY2(capture.listening(), "the label printer does not listen");

        QProcess second;
        second.setProcessEnvironment(env.env());
        second.setWorkingDirectory(QStringLiteral(FIXTURES_DIR));  // a relative path is handed
        second.start(run.program, {"sample-label.qrx"});           // over made absolute
        QVERIFY(second.waitForFinished(e2e::kReadyMs));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QVERIFY2(capture.waitDone(), "the label queue received nothing");
        QVERIFY(e2e::ended(running->p));
        QCOMPARE(running->p.exitCode(), 0);
        QCOMPARE(e2e::Pdf{capture.file()}.pages(), 2);
        QCOMPARE(env.jobCount(env.label.name), labelJobs + 1);
    }

    // An instance that was killed leaves its socket behind: the next start runs by itself.
    void aStartAfterAKilledInstancePrintsItself() {
        start();
        e2e::Windows windows(env.env());
        QVERIFY2(!windows.waitFor("^Impressora QRX").isEmpty(), "no main window");
        running->p.kill();
        QVERIFY(e2e::ended(running->p));

        e2e::Capture capture(env.label.port, run.jobsDir + "/after-kill.pdf");
        QVERIFY2(capture.listening(), "the label printer does not listen");
        start({QStringLiteral(FIXTURES_DIR "/sample-label.qrx")});
        QVERIFY2(capture.waitDone(), "the label queue received nothing");
        QVERIFY(e2e::ended(running->p));
        QCOMPARE(running->p.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eDesktop)
#include "tst_e2e_desktop.moc"
