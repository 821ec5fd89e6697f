// The program binary end to end with a serial scale: a type-90 job opens the triage window
// under Xvfb; "Configurar" and then "Testar" read the fake scale on a pty pair named by
// PRINTCENTER_COM1, and the reading's box comes up.

#include <QDir>
#include <QFile>
#include <QtTest>

#include "app/E2eHarness.h"
#include "app/JobFiles.h"
#include "common/FakeScale.h"
#include "common/FakeWebServer.h"
#include "ui/triagem.h"
#include "ui_triagem.h"

class TestE2eScale : public QObject {
    Q_OBJECT

    e2e::Environment env;
    e2e::Run run;               // the program's copy and the jobs' directory
    QPoint configurar, testar;  // centres of the link and the button in the window

  private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(e2e::startWithProgram(env, &run, &why), qPrintable(why));
        QVERIFY(QDir().mkpath(run.programDir + "/ini"));

        // Where the controls sit, from the window itself laid out here off screen.
        TfrmTriagem probe;
        probe.Timer1->stop();
        configurar = probe.ui->Label40->mapTo(&probe, probe.ui->Label40->rect().center());
        probe.Label40Click();  // brings the scale panel up where the button is then clicked
        testar = probe.ui->SpeedButton2->mapTo(&probe, probe.ui->SpeedButton2->rect().center());
    }

    void testButtonReadsTheScale() {
        FakeScale scale("toledo", "stable", 0.35);
        QVERIFY(jobfiles::write(
            run.programDir + "/ini/QRX.ini",
            QByteArray("[Impressora]\nPrtZebra=" + env.label.name.toUtf8() +
                       "\nPrtLaser=" + env.office.name.toUtf8() +
                       "\n[Balanca]\nModelo=TOLEDO\nVelocidade=9600\nPorta=COM1\nDataBit=8\n"
                       "Paridade=NONE\nStopBit=S1\nHandShake=NENHUM\nPeso=KILOGRAMAS\n"
                       "Decimais=0\n[Triagem]\nUsaBalanca=0\nImprime=0\n")));
        // The window fills itself from the job's server; every look-up gets an empty answer.
        FakeWebServer web(QJsonObject{{"default", FakeWebServer::answer("")}});
        const QString job = env.path() + "/triagem.qrx";
        QVERIFY(jobfiles::write(
            job, {jobfiles::with(jobfiles::record(1, "90"), {{"urllumo", web.baseUrl()}})}));

        e2e::Owned running;
        QProcessEnvironment programEnv = env.env();
        programEnv.insert("PRINTCENTER_COM1", scale.linePath());
        running.p.setProcessEnvironment(programEnv);
        running.p.setProcessChannelMode(QProcess::ForwardedChannels);
        running.p.start(run.program, {job});
        QVERIFY2(running.p.waitForStarted(e2e::kReadyMs), qPrintable(e2e::status(running.p)));

        e2e::Windows windows(env.env());
        const QString triage = windows.waitFor("^frmTriagem");
        if (triage.isEmpty()) QFAIL(qPrintable("no triage window; " + e2e::seen(env, running.p)));
        // The filling runs its look-ups on the window's thread, blocking it: once the first
        // one reaches the server, the clicks below are handled after the filling, in order.
        if (!QTest::qWaitFor([&] { return !web.requests().isEmpty(); }, e2e::kReadyMs))
            QFAIL(qPrintable("the triage window asked its server nothing; " +
                             e2e::seen(env, running.p)));
        QVERIFY(windows.click(triage, configurar.x(), configurar.y()));
        QVERIFY(windows.click(triage, testar.x(), testar.y()));

        // Only a reading > 0 brings the information box; the others warn or report an error.
        const QString box = windows.waitFor("^Informa");
        if (box.isEmpty()) QFAIL(qPrintable("no \"Leitura OK!\" box; " + e2e::seen(env, running.p)));
        if (windows.visible("^Aviso") || windows.visible("^Erro"))
            QFAIL(qPrintable("a warning or error box; " + e2e::seen(env, running.p)));
        QVERIFY(windows.key(box, "Return"));
        QVERIFY2(running.running(), qPrintable(e2e::status(running.p)));
    }
};

QTEST_MAIN(TestE2eScale)
#include "tst_e2e_scale.moc"
