// The program binary on a type-90 job under Xvfb: the triage window opens on the job and fills
// itself from the job's server (the fake web server process), which receives the look-ups of
// one filling in order.

#include <QDir>
#include <QFile>
#include <QtTest>

#include "app/E2eHarness.h"
#include "app/JobFiles.h"
#include "common/FakeWebServer.h"

class TestE2eTriagem : public QObject {
    Q_OBJECT

    e2e::Environment env;
    FakeWebServer web;
    e2e::Run run;  // the program's copy and the jobs' directory

  private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(e2e::startWithProgram(env, &run, &why), qPrintable(why));
    }

    void typeNinetyJobOpensTheTriageWindow() {
        const QString remote = "/lumo/remoto/ConsultaRemota.php?";
        const auto body = [](const QByteArray& b) { return QJsonArray{FakeWebServer::answer(b)}; };
        web.setScript(QJsonObject{
            {"routes",
             QJsonObject{{remote + "OPT=1", body("5|ALFA;7|BETA")},
                         {remote + "OPT=2", body("12|987 - CONTRATO A")},
                         {remote + "OPT=3", body("C1|CARTAO 1;C2|CARTAO 2")},
                         {remote + "OPT=4", body("0|0|0|0|1|1|0|0|0|0|0|S1|0|1|0|0|0|0|0|0|0|0|"
                                                 "0|0|PAC")}}},
            {"default", FakeWebServer::answer("")}});
        const QMap<QString, QString> account = {
            {"urllumo", web.baseUrl()}, {"usr", "loja1"}, {"rem_id", "7"},
            {"con_id", "12"},           {"car_id", "C2"}, {"ser_id", "S1"}};
        const QString job = env.path() + "/triagem.qrx";
        QVERIFY(jobfiles::write(job, {jobfiles::with(jobfiles::record(1, "90"), account)}));

        e2e::Owned running;
        running.p.setProcessEnvironment(env.env());
        running.p.setProcessChannelMode(QProcess::ForwardedChannels);
        running.p.start(run.program, {job});
        QVERIFY2(running.p.waitForStarted(e2e::kReadyMs), qPrintable(e2e::status(running.p)));

        e2e::Windows windows(env.env());
        if (windows.waitFor("^frmTriagem").isEmpty())
            QFAIL(qPrintable("the triage window did not open; " + e2e::seen(env, running.p)));
        QStringList queries;
        if (!QTest::qWaitFor(
                [&] {
                    queries.clear();
                    for (const QJsonObject& r : web.requests()) queries << r["query"].toString();
                    return queries.size() >= 7;
                },
                e2e::kReadyMs))
            QFAIL(qPrintable("the server received only: " + queries.join(" ; ") + "; " +
                             e2e::seen(env, running.p)));
        QCOMPARE(queries,
                 (QStringList{"USR=loja1&OPT=1", "USR=loja1&OPT=2",
                              "USR=loja1&OPT=3&ConID=12&ConNum=987", "USR=loja1&OPT=4&CarID=C1",
                              "USR=loja1&OPT=3&ConID=12&ConNum=987", "USR=loja1&OPT=4&CarID=C2",
                              "USR=loja1&OPT=4&CarID=C2"}));
        // Modal and waiting for the operator: the job table stays until the window is closed.
        QVERIFY2(running.running(), qPrintable(e2e::status(running.p)));
        QVERIFY(QFile::exists(run.programDir + "/ImpQrx.csv"));
    }

    // The sample triage job of the README opens the triage window; its server is a port of
    // 127.0.0.1 where nothing answers.
    void theSampleTriageJobOpensTheTriageWindow() {
        e2e::Owned running;
        running.p.setProcessEnvironment(env.env());
        running.p.setProcessChannelMode(QProcess::ForwardedChannels);
        running.p.start(run.program, {QStringLiteral(FIXTURES_DIR "/sample-triagem.qrx")});
        QVERIFY2(running.p.waitForStarted(e2e::kReadyMs), qPrintable(e2e::status(running.p)));
        if (e2e::Windows(env.env()).waitFor("^frmTriagem").isEmpty())
            QFAIL(qPrintable("the triage window did not open; " + e2e::seen(env, running.p)));
        QVERIFY2(running.running(), qPrintable(e2e::status(running.p)));
    }
};

QTEST_GUILESS_MAIN(TestE2eTriagem)
#include "tst_e2e_triagem.moc"
