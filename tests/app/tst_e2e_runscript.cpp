// `make run` starts the program through scripts/run-program.sh, which runs it under the locale
// that the program expects: on a machine set to the C locale the label's date still reads as in
// Brazil (dd/mm/yyyy), under Xvfb with a private CUPS scheduler capturing the label queue.

#include <QDate>
#include <QtTest>

#include "app/E2eExtras.h"
#include "app/E2eHarness.h"

class TestE2eRunScript : public QObject {
    Q_OBJECT

    e2e::Environment env;
    e2e::Run run;

  private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(e2e::startWithProgram(env, &run, &why), qPrintable(why));
    }

    void theProgramRunsUnderBrazilianPortuguese() {
        QVERIFY(e2e::writeSettings(run.programDir, env, "1", "1"));
        e2e::Printer label(env.label.port, run.jobsDir);
        QVERIFY(label.listening());

        QProcessEnvironment c = env.env();
        for (const QString& key : c.keys())
            if (key.startsWith("LC_") || key == "LANGUAGE") c.remove(key);
        c.insert("LANG", "C");
        e2e::Owned script;
        script.p.setProcessEnvironment(c);
        script.p.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString before = QDate::currentDate().toString("dd/MM/yyyy");
        script.p.start("bash", {QStringLiteral(TESTS_DIR "/../scripts/run-program.sh"), run.program,
                                QStringLiteral(FIXTURES_DIR "/sample-label.qrx")});
        QVERIFY2(script.p.waitForStarted(e2e::kReadyMs), qPrintable(e2e::status(script.p)));
        if (!label.waitFor(1))
            QFAIL(qPrintable("the label queue received nothing; " +
                             env.queueState(env.label.name) + "; " + e2e::seen(env, script.p)));
        QCOMPARE(e2e::waitForEnd(script.p), QString("exit 0"));
        const QString after = QDate::currentDate().toString("dd/MM/yyyy");

        const QString text = e2e::Pdf{label.documents().first()}.text(1);
        QVERIFY2(text.contains(before) || text.contains(after), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestE2eRunScript)
#include "tst_e2e_runscript.moc"
