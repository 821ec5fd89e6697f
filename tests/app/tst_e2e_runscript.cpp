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

  private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(env.start(QStringLiteral(TESTS_DIR "/../scripts/cups-test-env.sh"), &why),
                 qPrintable(why));
    }

    void theProgramRunsUnderBrazilianPortuguese() {
        const QString programDir = env.path() + "/program";
        const QString program = e2e::copyProgram(programDir);
        QVERIFY(!program.isEmpty());
        QVERIFY(e2e::writeSettings(programDir, env, "1", "1"));
        e2e::Printer label(env.label.port, env.path() + "/label");
        QVERIFY(label.listening());

        QProcessEnvironment c = env.env();
        for (const QString& key : c.keys())
            if (key.startsWith("LC_") || key == "LANGUAGE") c.remove(key);
        c.insert("LANG", "C");
        e2e::Owned run;
        run.p.setProcessEnvironment(c);
        run.p.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString before = QDate::currentDate().toString("dd/MM/yyyy");
        run.p.start("bash", {QStringLiteral(TESTS_DIR "/../scripts/run-program.sh"), program,
                             QStringLiteral(FIXTURES_DIR "/sample-label.qrx")});
        QVERIFY(run.p.waitForStarted(10000));
        QVERIFY2(label.waitFor(1), "the label queue received nothing");
        QCOMPARE(e2e::waitForEnd(run.p), QString("exit 0"));
        const QString after = QDate::currentDate().toString("dd/MM/yyyy");

        const QString text = e2e::Pdf{label.documents().first()}.text(1);
        QVERIFY2(text.contains(before) || text.contains(after), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestE2eRunScript)
#include "tst_e2e_runscript.moc"
