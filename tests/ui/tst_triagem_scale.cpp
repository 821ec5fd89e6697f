// The triage window's scale: the panel's "Testar" against a fake scale on a pty pair, the
// weight event's texts and boxes, and the set-up of the triage component from the loaded
// settings.

#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <ctime>
#include <thread>

#include "common/FakeScale.h"
#include "scale/Driver.h"
#include "ui/TriagemScaleFixture.h"
#include "ui_triagem.h"

using core::MB_ICONERROR;
using core::MB_ICONINFORMATION;
using core::MB_ICONWARNING;

class TestTriagemScale : public QObject, TriagemScaleFixture {
    Q_OBJECT

  private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void testButton_data();
    void testButton();
    void habilitarWithoutModel_data();
    void habilitarWithoutModel();
    void habilitarOpensFromLoadedSettings();
    void habilitarFailure_data();
    void habilitarFailure();
    void deadLineLeavesTheProgramIdle();
    void lineGoneWhileTesting();
};

namespace {
// CPU seconds the calling thread has used.
double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
}  // namespace

void TestTriagemScale::testButton_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("bits");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("decimals");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("behaviour");  // of the fake Toledo on COM1
    QTest::addColumn<double>("weight");
    QTest::addColumn<QString>("teste");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("text");  // a trailing "*" compares the start only
    QTest::addColumn<QString>("focus");

    const QString untouched = "untouched";
    auto row = [](const char* name, const char* model, const char* speed, const char* port,
                  const char* bits, const char* unit, bool decimals, const char* behaviour,
                  double weight, const QString& teste, const char* caption, int icon,
                  const QString& text, const char* focus = "", QChar separator = u'.') {
        QTest::newRow(name) << model << speed << port << bits << unit << decimals << separator
                            << behaviour << weight << teste << caption << icon << text << focus;
    };
    // The choice checks: each its own message and focus; nothing opened.
    row("model NENHUMA", "NENHUMA", "9600", "COM1", "8", "GRAMAS", false, "stable", 1, untouched,
        "Erro:", MB_ICONERROR, "Falta escolher o modelo da balança", "cmbmod_bal");
    row("no model chosen", "", "9600", "COM1", "8", "GRAMAS", false, "stable", 1, untouched,
        "Erro:", MB_ICONERROR, "Falta escolher o modelo da balança", "cmbmod_bal");
    row("no speed and no port: the speed only", "TOLEDO", "", "", "8", "GRAMAS", false, "stable", 1,
        untouched, "Erro:", MB_ICONERROR,
        "Falta escolher a velocidade da porta de comunicação da balança", "cmbvel_bal");
    row("no port", "TOLEDO", "9600", "", "8", "GRAMAS", false, "stable", 1, untouched,
        "Erro:", MB_ICONERROR, "Falta escolher a porta de comunicação com a balança", "cmbpor_bal");
    // Configuration errors.
    row("data bits without a choice", "TOLEDO", "9600", "COM1", "", "GRAMAS", false, "stable", 1,
        untouched, "Erro:", MB_ICONERROR, "Erro na configuração: \"\" is an invalid integer");
    row("port without a device", "TOLEDO", "9600", "COM2", "8", "GRAMAS", false, "stable", 1,
        untouched, "Erro:", MB_ICONERROR,
        "Erro na configuração: Não foi possível abrir a porta COM2 (/nonexistent/ttyZ): "
        "dispositivo não encontrado");
    // Readings.
    row("0.35 in kilograms", "TOLEDO", "9600", "COM1", "8", "KILOGRAMAS", false, "stable", 0.35,
        "350", "Informação:", MB_ICONINFORMATION, "Leitura OK!");
    row("0.35 in kilograms with decimals", "TOLEDO", "9600", "COM1", "8", "KILOGRAMAS", true,
        "stable", 0.35, "350.000", "Informação:", MB_ICONINFORMATION, "Leitura OK!");
    row("decimal comma", "TOLEDO", "9600", "COM1", "8", "KILOGRAMAS", true, "stable", 0.35,
        "350,000", "Informação:", MB_ICONINFORMATION, "Leitura OK!", "", u',');
    row("1.5 in kilograms: no conversion", "TOLEDO", "9600", "COM1", "8", "KILOGRAMAS", true,
        "stable", 1.5, "1.500", "Informação:", MB_ICONINFORMATION, "Leitura OK!");
    row("0.35 in grams", "TOLEDO", "9600", "COM1", "8", "GRAMAS", false, "stable", 0.35, "0",
        "Informação:", MB_ICONINFORMATION, "Leitura OK!");
    row("nothing within the time-out", "TOLEDO", "9600", "COM1", "8", "KILOGRAMAS", true, "silence",
        1, "0.000", "Aviso:", MB_ICONWARNING, "TimeOut!\nColoque o produto sobre a Balança!");
    row("unstable in kilograms", "TOLEDO", "9600", "COM1", "8", "KILOGRAMAS", false, "unstable", 1,
        "-1000", "Aviso", MB_ICONWARNING, "Peso Instavel! \nTente Nova Leitura");
    row("negative", "TOLEDO", "9600", "COM1", "8", "GRAMAS", false, "negative", 1, "-2", "Aviso",
        MB_ICONWARNING, "Peso Negativo!");
    row("overload", "TOLEDO", "9600", "COM1", "8", "GRAMAS", false, "overload", 1, "-10", "Aviso",
        MB_ICONWARNING, "Sobrepeso!");
}

// One press of "Testar": exactly one box, the weight text, the focus after a missing choice,
// the box of a reading shown while the port is open, and the component closed afterwards.
void TestTriagemScale::testButton() {
    QFETCH(QString, model);
    QFETCH(QString, speed);
    QFETCH(QString, port);
    QFETCH(QString, bits);
    QFETCH(QString, unit);
    QFETCH(bool, decimals);
    QFETCH(QChar, separator);
    QFETCH(QString, behaviour);
    QFETCH(double, weight);
    QFETCH(QString, teste);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    QFETCH(QString, text);
    QFETCH(QString, focus);

    FakeScale fake("toledo", behaviour, weight);
    qputenv("PRINTCENTER_COM1", fake.linePath().toLocal8Bit());
    qputenv("PRINTCENTER_COM2", "/nonexistent/ttyZ");
    show();
    w->Label40Click();  // the scale panel in front, as "Configurar" brings it up
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->numberFormat.decimal = separator;
    choose(w->ui->cmbmod_bal, model);
    choose(w->ui->cmbvel_bal, speed);
    choose(w->ui->cmbpor_bal, port);
    choose(w->ui->cmbbit_bal, bits);
    choose(w->ui->cmbuni_bal, unit);
    w->ui->optdec_bal->setChecked(decimals);
    w->ui->teste->setText("untouched");
    w->ui->cmbhnd_bal->setFocus();

    QTest::mouseClick(w->ui->SpeedButton2, Qt::LeftButton);

    QCOMPARE(desktop->boxes.size(), 1);
    const auto& box = desktop->boxes.first();
    QCOMPARE(box.caption, caption);
    QCOMPARE(box.flags, icon);
    if (text.endsWith('*'))
        QVERIFY2(box.text.startsWith(text.chopped(1)), qPrintable(box.text));
    else
        QCOMPARE(box.text, text);
    QCOMPARE(w->ui->teste->text(), teste);
    if (!focus.isEmpty()) QCOMPARE(w->focusWidget()->objectName(), focus);
    const bool reading = teste != "untouched";
    QCOMPARE(desktop->openAtBox.first(), reading);
    QVERIFY(!w->ACBrBAL1->Ativo());
    QVERIFY(desktop->errors.isEmpty() && desktop->messages.isEmpty());
}

void TestTriagemScale::habilitarWithoutModel_data() {
    QTest::addColumn<QByteArray>("modelo");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<int>("boxes");
    QTest::newRow("nothing loaded, tick") << QByteArray() << true << 2;
    QTest::newRow("NENHUMA loaded, tick") << QByteArray("NENHUMA") << true << 2;
    QTest::newRow("nothing loaded, untick") << QByteArray() << false << 1;
}

// A tick without a model: the box twice (the tick, then the untick it causes), the box ends
// unticked and "0" is saved; an untick: the box once.
void TestTriagemScale::habilitarWithoutModel() {
    QFETCH(QByteArray, modelo);
    QFETCH(bool, tick);
    QFETCH(int, boxes);
    if (!modelo.isEmpty()) {
        dir->putIni(settings(modelo, "COM1"));
        show();
    }
    if (!tick) {
        const QSignalBlocker quiet(w->ui->chkBalanca);
        w->ui->chkBalanca->setChecked(true);
    }
    QTest::mouseClick(w->ui->chkBalanca, Qt::LeftButton);

    QCOMPARE(desktop->boxes.size(), boxes);
    for (const auto& box : desktop->boxes) {
        QCOMPARE(box.text, QString("Balança não configurada."));
        QCOMPARE(box.caption, QString("Erro:"));
        QCOMPARE(box.flags, int(MB_ICONERROR));
    }
    QVERIFY(!w->ui->chkBalanca->isChecked());
    QCOMPARE(w->CfgUsaBalanca, QString("0"));
    QCOMPARE(iniValue("Triagem", "UsaBalanca"), QByteArray("0"));
    QVERIFY(!w->BalTriagem->Ativo());
    QVERIFY(desktop->errors.isEmpty() && desktop->messages.isEmpty());
}

// The triage component takes the loaded settings (looked up with letter case ignored), not
// the panel's choices; an untick sets it up again from what is loaded then.
void TestTriagemScale::habilitarOpensFromLoadedSettings() {
    FakeScale first("magna", "stable", 1.0), second("urano", "stable", 2.0);
    qputenv("PRINTCENTER_COM1", first.linePath().toLocal8Bit());
    qputenv("PRINTCENTER_COM2", second.linePath().toLocal8Bit());
    dir->putIni(settings("magna", "com1"));
    show();
    choose(w->ui->cmbmod_bal, "TOLEDO");
    choose(w->ui->cmbpor_bal, "COM5");

    QTest::mouseClick(w->ui->chkBalanca, Qt::LeftButton);
    QVERIFY(w->ui->chkBalanca->isChecked());
    QVERIFY(w->BalTriagem->Ativo());
    QCOMPARE(w->BalTriagem->Modelo(), int(scale::balMagna));
    QCOMPARE(w->BalTriagem->LePeso(2000), 1.0);
    QCOMPARE(iniValue("Triagem", "UsaBalanca"), QByteArray("1"));

    // "OK" reloads the settings but leaves the component as it is.
    dir->putIni(settings("URANO", "COM2", "1"));
    w->LerConfig();
    QCOMPARE(w->BalTriagem->Modelo(), int(scale::balMagna));

    QTest::mouseClick(w->ui->chkBalanca, Qt::LeftButton);
    QVERIFY(!w->ui->chkBalanca->isChecked());
    QVERIFY(w->BalTriagem->Ativo());
    QCOMPARE(w->BalTriagem->Modelo(), int(scale::balUrano));
    QCOMPARE(w->BalTriagem->LePeso(2000), 2.0);
    QCOMPARE(iniValue("Triagem", "UsaBalanca"), QByteArray("0"));
    QVERIFY(desktop->boxes.isEmpty() && desktop->messages.isEmpty() && desktop->errors.isEmpty());
}

void TestTriagemScale::habilitarFailure_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("message");
    const QString prefix = "Erro na configuração, ou balança desligada: ";
    QTest::newRow("port without a device")
        << settings("TOLEDO", "COM3")
        << prefix +
               "Não foi possível abrir a porta COM3 (/nonexistent/ttyQ): dispositivo não "
               "encontrado";
    QTest::newRow("handshake not in the list")
        << settings("TOLEDO", "COM1", "0", "0", "9600", "XYZ") << prefix + "HandShake inválido: -1";
    QTest::newRow("speed not a number") << settings("TOLEDO", "COM1", "0", "0", "rápida")
                                        << prefix + "\"rápida\" is an invalid integer";
}

// An error of set-up or opening: the plain message at the tick and again at the untick that
// follows; the box ends unticked, "0" saved, the component closed.
void TestTriagemScale::habilitarFailure() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, message);
    FakeScale fake("toledo", "stable");
    qputenv("PRINTCENTER_COM1", fake.linePath().toLocal8Bit());
    qputenv("PRINTCENTER_COM3", "/nonexistent/ttyQ");
    dir->putIni(ini);
    show();

    QTest::mouseClick(w->ui->chkBalanca, Qt::LeftButton);

    QCOMPARE(desktop->messages.size(), 2);
    for (const QString& m : desktop->messages) QVERIFY2(m.startsWith(message), qPrintable(m));
    QVERIFY(!w->ui->chkBalanca->isChecked());
    QCOMPARE(iniValue("Triagem", "UsaBalanca"), QByteArray("0"));
    QVERIFY(!w->BalTriagem->Ativo());
    QVERIFY(desktop->boxes.isEmpty() && desktop->errors.isEmpty());
}

// "Usar Balança" on and the scale's line gone: the port is closed and the program stays idle
// (no spinning on a line that keeps reporting its end); the next change opens it again.
void TestTriagemScale::deadLineLeavesTheProgramIdle() {
    auto fake = std::make_unique<FakeScale>("toledo", "silence");
    qputenv("PRINTCENTER_COM1", fake->linePath().toLocal8Bit());
    dir->putIni(settings("TOLEDO", "COM1"));
    show();
    QTest::mouseClick(w->ui->chkBalanca, Qt::LeftButton);
    QVERIFY(w->BalTriagem->Ativo());

    fake->vanish();
    QTRY_VERIFY_WITH_TIMEOUT(!w->BalTriagem->Ativo(), 30000);
    // The program's own event loop (not a test wait, which sleeps between its turns) runs
    // while a busy thread beside it earns one CPU second, whatever the machine's load: a loop
    // that spun would earn about as much, an idle one next to nothing.
    QEventLoop loop;
    std::atomic<bool> referenceDone{false};
    std::thread reference([&] {
        const double start = threadCpuSeconds();
        while (threadCpuSeconds() - start < 1.0) {
        }
        referenceDone = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);  // a safety net only
    const double before = threadCpuSeconds();
    loop.exec();
    const double used = threadCpuSeconds() - before;
    reference.join();
    QVERIFY(referenceDone);
    QVERIFY2(used < 0.25,
             qPrintable(QString("%1 s of CPU against the busy thread's 1 s").arg(used)));
    QVERIFY(w->ui->chkBalanca->isChecked());
    QVERIFY(desktop->boxes.isEmpty() && desktop->messages.isEmpty() && desktop->errors.isEmpty());

    FakeScale again("toledo", "stable", 2.0);
    qputenv("PRINTCENTER_COM1", again.linePath().toLocal8Bit());
    QTest::mouseClick(w->ui->chkBalanca, Qt::LeftButton);  // an untick sets it up as well
    QVERIFY(w->BalTriagem->Ativo());
    QCOMPARE(w->BalTriagem->LePeso(2000), 2.0);
}

// The line pulled while "Testar" reads: the error box in Portuguese, the system's reason (here
// ours: the system has none for a hung-up line) after it.
void TestTriagemScale::lineGoneWhileTesting() {
    FakeScale fake("toledo", "silence");
    qputenv("PRINTCENTER_COM1", fake.linePath().toLocal8Bit());
    show();
    w->Label40Click();
    choose(w->ui->cmbmod_bal, "TOLEDO");
    std::thread puller([&] {
        QThread::msleep(300);
        fake.vanish();
    });
    QTest::mouseClick(w->ui->SpeedButton2, Qt::LeftButton);
    puller.join();
    QCOMPARE(desktop->boxes.size(), 1);
    QCOMPARE(desktop->boxes.first().caption, QString("Erro:"));
    const QRegularExpression text(
        "^Erro na configuração: Falha ao (ler a|escrever na) porta COM1: a linha foi desligada$");
    QVERIFY2(text.match(desktop->boxes.first().text).hasMatch(),
             qPrintable(desktop->boxes.first().text));
    QVERIFY(!w->ACBrBAL1->Ativo());
}

QTEST_MAIN(TestTriagemScale)
#include "tst_triagem_scale.moc"
