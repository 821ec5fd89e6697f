// The scale component against a fake scale on a pty pair: every model's answers, the line
// settings, opening failures and a line that vanishes mid-read.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <cmath>
#include <thread>

#include "common/FakeScale.h"
#include "scale/Error.h"
#include "scale/PortName.h"
#include "scale/Scale.h"
#include "scale/ScaleSetup.h"

using scale::Scale;

namespace {
// A wait that only a reading that missed the line's end runs out: far past the moment the
// line goes.
constexpr int kWholeWaitMs = 60000;
}  // namespace

class TestScale : public QObject {
    Q_OBJECT
  private slots:
    void readings_data();
    void readings();
    void portNames_data();
    void portNames();
    void comNameReachesTheLine();
    void refusedSettings_data();
    void refusedSettings();
    void modelFixedWhileOpen();
    void openFailures_data();
    void openFailures();
    void configureAndOpen_data();
    void configureAndOpen();
    void lineVanishesMidRead();
};

void TestScale::readings_data() {
    QTest::addColumn<int>("modelo");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<double>("weight");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<double>("expected");

    // Pushes the values in column order, with variant fourth even though it is the last parameter.
    // The empty default lets most rows leave variant out. Streaming in any other order would not
    // match the types declared by addColumn.
    auto row = [](const char* name, int modelo, const char* peer, const char* behaviour,
                  double weight, int timeout, double expected, const char* variant = "") {
        QTest::newRow(name) << modelo << peer << behaviour << variant << weight << timeout
                            << expected;
    };
    using namespace scale;
    // The expected column holds either the weight the fake offers or one of the scale's result
    // constants (kUnstable, kNegative, kOverload, kNoReading). A row's behaviour decides which one
    // comes back.
    row("toledo stable", balToledo, "toledo", "stable", 1.25, 2000, 1.25);
    row("toledo unstable", balToledo, "toledo", "unstable", 1.25, 2000, kUnstable);
    row("toledo negative", balToledo, "toledo", "negative", 1.25, 2000, kNegative);
    row("toledo overload", balToledo, "toledo", "overload", 1.25, 2000, kOverload);
    row("toledo split", balToledo, "toledo", "split", 0.35, 2000, 0.35);
    row("toledo noisy", balToledo, "toledo", "noisy", 12.5, 2000, 12.5);
    row("toledo silence", balToledo, "toledo", "silence", 1.25, 500, kNoReading);
    row("toledo garbage", balToledo, "toledo", "garbage", 1.25, 500, kNoReading);
    row("toledo endless", balToledo, "toledo", "endless", 1.25, 500, kNoReading);

    row("filizola stable", balFilizola, "filizola", "stable", 1.25, 2000, 1.25);
    row("filizola ends in CR", balFilizola, "filizola", "stable", 2.5, 2000, 2.5, "cr");
    row("filizola kilograms", balFilizola, "filizola", "stable", 0.35, 2000, 0.35, "kg");
    row("filizola settles", balFilizola, "filizola", "settle", 3.0, 2000, 3.0);
    row("filizola unstable", balFilizola, "filizola", "unstable", 1.25, 700, kUnstable);
    row("filizola negative", balFilizola, "filizola", "negative", 1.25, 2000, kNegative);
    row("filizola overload", balFilizola, "filizola", "overload", 1.25, 2000, kOverload);
    row("filizola split", balFilizola, "filizola", "split", 1.25, 2000, 1.25);
    row("filizola garbage", balFilizola, "filizola", "garbage", 1.25, 500, kNoReading);

    row("toledo2180 stable", balToledo2180, "toledo2180", "stable", 2.5, 2000, 2.5);
    row("toledo2180 in motion", balToledo2180, "toledo2180", "unstable", 2.5, 700, kUnstable);
    row("toledo2180 negative", balToledo2180, "toledo2180", "negative", 2.5, 2000, kNegative);
    row("toledo2180 overload", balToledo2180, "toledo2180", "overload", 2.5, 2000, kOverload);
    row("toledo2180 noisy", balToledo2180, "toledo2180", "noisy", 0.1, 2000, 0.1);
    row("toledo2180 split", balToledo2180, "toledo2180", "split", 0.1, 2000, 0.1);
    row("toledo2180 silence", balToledo2180, "toledo2180", "silence", 1, 500, kNoReading);
    row("toledo2180 endless", balToledo2180, "toledo2180", "endless", 1, 500, kNoReading);

    row("urano stable", balUrano, "urano", "stable", 5.1, 2000, 5.1);
    row("urano unstable", balUrano, "urano", "unstable", 5.1, 2000, kUnstable);
    row("urano negative", balUrano, "urano", "negative", 5.1, 2000, kNegative);
    row("urano split", balUrano, "urano", "split", 0.35, 2000, 0.35);
    row("urano garbage", balUrano, "urano", "garbage", 5.1, 500, kNoReading);

    row("lucastec stable", balLucasTec, "lucastec", "stable", 49.4, 2000, 49.4);
    row("lucastec unstable", balLucasTec, "lucastec", "unstable", 49.4, 700, kUnstable);
    row("lucastec negative", balLucasTec, "lucastec", "negative", 1, 2000, kNegative);
    row("lucastec noisy", balLucasTec, "lucastec", "noisy", 0.35, 2000, 0.35);
    row("lucastec endless", balLucasTec, "lucastec", "endless", 1, 500, kNoReading);

    row("magna stable", balMagna, "magna", "stable", 1.25, 2000, 1.25);
    row("magna grams", balMagna, "magna", "stable", 0.35, 2000, 0.35, "grams");
    row("magna negative", balMagna, "magna", "negative", 1.25, 2000, kNegative);
    row("magna split", balMagna, "magna", "split", 7.5, 2000, 7.5);
    row("magna garbage", balMagna, "magna", "garbage", 1.25, 500, kNoReading);
}

// One reading: the result, and the event raised once on this thread before LePeso returns
// with UltimoPesoLido already set.
void TestScale::readings() {
    QFETCH(int, modelo);
    QFETCH(QString, peer);
    QFETCH(QString, behaviour);
    QFETCH(QString, variant);
    QFETCH(double, weight);
    QFETCH(int, timeout);
    QFETCH(double, expected);

    // The fake answers in the named protocol with the given behaviour and weight. The Scale opens
    // the pty end that linePath() returns.
    FakeScale fake(peer, behaviour, weight, variant);
    Scale bal;
    bal.setModelo(modelo);
    bal.Device().setPorta(fake.linePath());
    // The model and port must be set before Ativar, which opens the line. Every later LePeso here
    // relies on that.
    bal.Ativar();
    QVERIFY(bal.Ativo());

    int events = 0;
    // Only the handler changes these. The checks below then show whether the event fired, with
    // which value, what UltimoPesoLido held at that moment and on which thread it ran.
    double eventPeso = 99, lastAtEvent = 99;
    QThread* eventThread = nullptr;
    // bal and the test object share this thread, so the handler runs inside the emission. Reading
    // UltimoPesoLido there proves it is set before the event, not after LePeso returns.
    connect(&bal, &Scale::OnLePeso, this, [&](double peso, const QString&) {
        ++events;
        eventPeso = peso;
        lastAtEvent = bal.UltimoPesoLido();
        eventThread = QThread::currentThread();
    });
    // Blocks for up to timeout ms and returns the weight read or one of the result constants.
    const double peso = bal.LePeso(timeout);

    // Uses an absolute tolerance of 1e-9 instead of an exact match, and prints both numbers when
    // it fails.
    QVERIFY2(std::abs(peso - expected) < 1e-9,
             qPrintable(QString("read %1, expected %2").arg(peso).arg(expected)));
    // Exactly one event, even when the result is a constant. For example, the "toledo silence" row
    // ends with kNoReading after 500 ms and must still fire once.
    QCOMPARE(events, 1);
    QCOMPARE(eventPeso, peso);
    QCOMPARE(lastAtEvent, peso);
    QCOMPARE(bal.UltimoPesoLido(), peso);
    QCOMPARE(eventThread, QThread::currentThread());
    bal.Desativar();
    QVERIFY(!bal.Ativo());
}

// A row without a variable maps COMn to /dev/ttyS(n-1), so COM1 gives ttyS0 and COM8 gives ttyS7.
// A variable named after the same port in any letter case wins, unless it is empty. Another port's
// variable is ignored. COM0 and full paths come back unchanged.
void TestScale::portNames_data() {
    QTest::addColumn<QString>("porta");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("device");
    QTest::newRow("COM1, no variable") << "COM1" << QByteArray() << QByteArray() << "/dev/ttyS0";
    QTest::newRow("COM8, no variable") << "COM8" << QByteArray() << QByteArray() << "/dev/ttyS7";
    QTest::newRow("variable names the device")
        << "COM3" << QByteArray("PRINTCENTER_COM3") << QByteArray("/dev/ttyUSB0") << "/dev/ttyUSB0";
    QTest::newRow("letter case ignored")
        << "com2" << QByteArray("PRINTCENTER_COM2") << QByteArray("/dev/ttyACM1") << "/dev/ttyACM1";
    QTest::newRow("another port's variable")
        << "COM4" << QByteArray("PRINTCENTER_COM3") << QByteArray("/dev/ttyUSB0") << "/dev/ttyS3";
    QTest::newRow("empty variable")
        << "COM2" << QByteArray("PRINTCENTER_COM2") << QByteArray() << "/dev/ttyS1";
    QTest::newRow("a path as it stands")
        << "/dev/serial/by-id/usb-x" << QByteArray() << QByteArray() << "/dev/serial/by-id/usb-x";
    QTest::newRow("COM0 is no COM port") << "COM0" << QByteArray() << QByteArray() << "COM0";
}

void TestScale::portNames() {
    QFETCH(QString, porta);
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QString, device);
    // Clears PRINTCENTER_COM1 to PRINTCENTER_COM8 first, so no variable inherited from the
    // environment or left by another slot decides the result.
    for (int n = 1; n <= 8; ++n) qunsetenv(QString("PRINTCENTER_COM%1").arg(n).toLatin1());
    // For the "empty variable" row the variable exists but holds no value, and the expected device
    // is still the default /dev/ttyS1.
    if (!variable.isEmpty()) qputenv(variable, value);
    QCOMPARE(scale::devicePath(porta), device);
    // Removed again so later slots see only the default mapping.
    if (!variable.isEmpty()) qunsetenv(variable);
}

// The variable is removed right after Ativar, yet the read still reaches the fake. That shows the
// COM name is resolved when the port opens, not at each read.
void TestScale::comNameReachesTheLine() {
    FakeScale fake("magna", "stable", 2.0);
    qputenv("PRINTCENTER_COM6", fake.linePath().toLocal8Bit());
    Scale bal;
    bal.setModelo(scale::balMagna);
    bal.Device().setPorta("COM6");
    bal.Ativar();
    qunsetenv("PRINTCENTER_COM6");
    QCOMPARE(bal.LePeso(2000), 2.0);
}

// Each row names a property, a value and whether the setter must take it. The "none chosen" rows
// pass -1, which parity, handshake and model must refuse. The speeds 49 and 4000001 and the data
// bits 4 and 9 sit just beyond accepted neighbours.
void TestScale::refusedSettings_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("speed 110") << "Baud" << 110 << true;
    QTest::newRow("speed 57600") << "Baud" << 57600 << true;
    QTest::newRow("speed 0") << "Baud" << 0 << false;
    QTest::newRow("speed 49") << "Baud" << 49 << false;
    QTest::newRow("speed 4000001") << "Baud" << 4000001 << false;
    QTest::newRow("5 data bits") << "Data" << 5 << true;
    QTest::newRow("8 data bits") << "Data" << 8 << true;
    QTest::newRow("4 data bits") << "Data" << 4 << false;
    QTest::newRow("9 data bits") << "Data" << 9 << false;
    QTest::newRow("parity SPACE") << "Parity" << 4 << true;
    QTest::newRow("parity 5") << "Parity" << 5 << false;
    QTest::newRow("parity none chosen") << "Parity" << -1 << false;
    QTest::newRow("stop S2") << "Stop" << 2 << true;
    QTest::newRow("stop 3") << "Stop" << 3 << false;
    QTest::newRow("handshake DTR/DSR") << "HandShake" << 3 << true;
    QTest::newRow("handshake 4") << "HandShake" << 4 << false;
    QTest::newRow("handshake none chosen") << "HandShake" << -1 << false;
    QTest::newRow("model MAGNA") << "Modelo" << 6 << true;
    QTest::newRow("model 7") << "Modelo" << 7 << false;
    QTest::newRow("model none chosen") << "Modelo" << -1 << false;
}

// A refused value raises an error with a message and leaves the earlier value in place.
void TestScale::refusedSettings() {
    QFETCH(QString, setting);
    QFETCH(int, value);
    QFETCH(bool, accepted);
    Scale bal;
    scale::SerialDevice& dev = bal.Device();
    // Maps each property name to its setter and getter so one row can drive any property. The
    // setting column must be one of these six keys; any other key yields an empty std::function,
    // which throws when called.
    const QHash<QString, std::function<void()>> set = {
        {"Baud", [&] { dev.setBaud(value); }},           {"Data", [&] { dev.setData(value); }},
        {"Parity", [&] { dev.setParity(value); }},       {"Stop", [&] { dev.setStop(value); }},
        {"HandShake", [&] { dev.setHandShake(value); }}, {"Modelo", [&] { bal.setModelo(value); }}};
    const QHash<QString, std::function<int()>> get = {
        {"Baud", [&] { return dev.Baud(); }},           {"Data", [&] { return dev.Data(); }},
        {"Parity", [&] { return dev.Parity(); }},       {"Stop", [&] { return dev.Stop(); }},
        {"HandShake", [&] { return dev.HandShake(); }}, {"Modelo", [&] { return bal.Modelo(); }}};
    // Read before setting, so a refusal can be shown to leave this value in place.
    const int before = get[setting]();
    try {
        set[setting]();
        // Reaching this line means nothing was thrown, which only accepted rows allow. The getter
        // must then return the new value.
        QVERIFY2(accepted, "refused value taken");
        QCOMPARE(get[setting](), value);
    } catch (const scale::Error& e) {
        QVERIFY2(!accepted, qPrintable(e.message()));
        QVERIFY(!e.message().isEmpty());
        QCOMPARE(get[setting](), before);
    }
}

// While open, setModelo throws and the model stays Toledo. After Desativar the same call is
// accepted.
void TestScale::modelFixedWhileOpen() {
    FakeScale fake("toledo", "stable");
    Scale bal;
    bal.setModelo(scale::balToledo);
    bal.Device().setPorta(fake.linePath());
    bal.Ativar();
    QVERIFY_THROWS_EXCEPTION(scale::Error, bal.setModelo(scale::balFilizola));
    QCOMPARE(bal.Modelo(), int(scale::balToledo));
    bal.Desativar();
    bal.setModelo(scale::balFilizola);
    QCOMPARE(bal.Modelo(), int(scale::balFilizola));
}

// Every row but "no model" expects a message that names the port. Rows that use the fake's line
// write "@" in its place.
void TestScale::openFailures_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");  // "@": the fake scale's line
    QTest::newRow("no such device")
        << "missing"
        << "Não foi possível abrir a porta /nonexistent/ttyX: dispositivo não encontrado";
    QTest::newRow("COM name of no device")
        << "missing COM"
        << "Não foi possível abrir a porta COM7 (/nonexistent/ttyY): dispositivo não encontrado";
    QTest::newRow("port busy") << "busy"
                               << "Não foi possível abrir a porta @: acesso negado, ou o "
                                  "dispositivo está em uso por outro programa";
    QTest::newRow("no model") << "no model"
                              << "Modelo de balança não definido";
    QTest::newRow("one and a half stop bits") << "stop"
                                              << "A porta @ não aceita 1,5 stop bits";
    QTest::newRow("even parity on a pty")
        << "parity"
        << "A porta @ não aceita a paridade escolhida: operação não suportada "
           "pelo dispositivo";
}

// Opening fails with a message and leaves the scale closed and able to open later.
void TestScale::openFailures() {
    QFETCH(QString, failure);
    QFETCH(QString, message);
    // Every row starts from a set-up that opens. Each failure then changes one thing.
    FakeScale fake("toledo", "stable");
    // The pty path is only known once the fake exists, so the expected text is completed here.
    message.replace('@', fake.linePath());
    // Declared outside the busy branch so it keeps the line open until other.Desativar below. For
    // other rows it is never opened.
    Scale other;
    Scale bal;
    bal.setModelo(scale::balToledo);
    bal.Device().setPorta(fake.linePath());
    // Overwrites the fake's path set just above.
    if (failure == "missing") bal.Device().setPorta("/nonexistent/ttyX");
    if (failure == "missing COM") {
        // The message must name both COM7 and the path it resolved to.
        qputenv("PRINTCENTER_COM7", "/nonexistent/ttyY");
        bal.Device().setPorta("COM7");
    }
    if (failure == "busy") {
        other.setModelo(scale::balToledo);
        other.Device().setPorta(fake.linePath());
        other.Ativar();
    }
    if (failure == "no model") bal.setModelo(scale::balNenhum);
    // The pty refuses one and a half stop bits. In the next line it refuses even parity, and the
    // device's own reason is appended to that message.
    if (failure == "stop") bal.Device().setStop(scale::SerialDevice::s1eMeio);
    if (failure == "parity") bal.Device().setParity(scale::SerialDevice::pEven);

    try {
        bal.Ativar();
        // Reached only if Ativar returned instead of throwing.
        QFAIL("opened");
    } catch (const scale::Error& e) {
        QCOMPARE(e.message(), message);
    }
    // Removed so later slots see no COM7 mapping.
    qunsetenv("PRINTCENTER_COM7");
    QVERIFY(!bal.Ativo());
    // A closed scale throws on reading, even with a short time-out.
    QVERIFY_THROWS_EXCEPTION(scale::Error, bal.LePeso(100));

    // Once the cause is gone the same component opens and reads.
    other.Desativar();
    // Restores each setting that any row may have changed, so the same component reopens the fake
    // whichever failure it went through.
    bal.setModelo(scale::balToledo);
    bal.Device().setPorta(fake.linePath());
    bal.Device().setStop(scale::SerialDevice::s1);
    bal.Device().setParity(scale::SerialDevice::pNone);
    bal.Ativar();
    QCOMPARE(bal.LePeso(2000), 1.25);
}

// The data bits and the speed are given as text, as in the set-up form. An empty error means
// configureAndOpen must succeed; otherwise the error is a fragment the message must contain.
void TestScale::configureAndOpen_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<int>("modelo");
    QTest::addColumn<QString>("error");
    QTest::newRow("all set") << "8"
                             << "9600" << 6 << "";
    QTest::newRow("data bits without a choice") << ""
                                                << "9600" << 6 << "\"\" is an invalid integer";
    QTest::newRow("speed not a number") << "8"
                                        << "96OO" << 6 << "\"96OO\" is an invalid integer";
    QTest::newRow("model not in the list") << "8"
                                           << "9600" << -1 << "Modelo";
}

// The shared set-up: reconfigures an open scale (closing it first) or fails with a message
// and leaves it closed.
void TestScale::configureAndOpen() {
    QFETCH(QString, data);
    QFETCH(QString, baud);
    QFETCH(int, modelo);
    QFETCH(QString, error);
    // The fake speaks magna while bal first opens as Toledo. A success must close bal, switch it
    // to model 6 and reopen it, and the read of 3.5 shows the new model is in use.
    FakeScale fake("magna", "stable", 3.5);
    Scale bal;
    bal.setModelo(scale::balToledo);
    bal.Device().setPorta(fake.linePath());
    bal.Ativar();

    // The data bits and speed texts are passed unparsed, so their parse errors come from
    // configureAndOpen itself.
    scale::ScaleSetup setup{modelo, 0, 0, 0, data, baud, fake.linePath()};
    try {
        scale::configureAndOpen(bal, setup);
        QVERIFY2(error.isEmpty(), "no error");
        QVERIFY(bal.Ativo());
        QCOMPARE(bal.Modelo(), modelo);
        QCOMPARE(bal.LePeso(2000), 3.5);
    } catch (const scale::Error& e) {
        // A failure must match the row's fragment and leave the scale closed, even though it was
        // open before the call.
        QVERIFY2(!error.isEmpty() && e.message().contains(error), qPrintable(e.message()));
        QVERIFY(!bal.Ativo());
    }
}

// A USB adapter pulled during a reading: an error as the line goes, not at the time-out.
void TestScale::lineVanishesMidRead() {
    // With "silence" the fake never answers, so without the line vanishing the read would last the
    // whole kWholeWaitMs.
    FakeScale fake("toledo", "silence");
    Scale bal;
    bal.setModelo(scale::balToledo);
    bal.Device().setPorta(fake.linePath());
    bal.Ativar();
    // LePeso blocks this thread, so the line is removed from a second thread 300 ms into the read.
    std::thread puller([&] {
        QThread::msleep(300);
        fake.vanish();
    });
    QElapsedTimer clock;
    clock.start();
    bool failed = false;
    try {
        bal.LePeso(kWholeWaitMs);
    } catch (const scale::Error& e) {
        failed = true;
        QVERIFY(!e.message().isEmpty());
    }
    // Joined before any check can return, so the thread always ends while the fake it uses still
    // exists.
    puller.join();
    QVERIFY(failed);
    // Finishing well before kWholeWaitMs shows the error came from the lost line, not from the
    // time-out.
    QVERIFY2(clock.elapsed() < kWholeWaitMs,
             qPrintable(QString("took %1 ms").arg(clock.elapsed())));
    bal.Desativar();
}

// Starts the tests with no GUI application, since none of these slots uses widgets.
QTEST_GUILESS_MAIN(TestScale)
#include "tst_scale.moc"
