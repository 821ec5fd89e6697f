// The model parsers fed byte pieces directly: framing details that the fake scale does not
// vary (cut frames, status bits, decimal positions, the agreement rules).

#include <QRandomGenerator>
#include <QTest>

#include "scale/Drivers.h"

using namespace scale;

// Registers QList<QByteArray> with the meta-type system so it can be a QTest data column and be
// read with QFETCH.
Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {
// A continuous frame: status A with the decimal code, status B flags, weight digits.
QByteArray frame2180(int decimalCode, int flagsB, const char* digits, bool parity = false) {
    // With parity on, a byte with an odd count of 1 bits gets bit 7 set so the count becomes even.
    // For example, 0x25 has three bits and becomes 0xA5, while 0x30 has two and is unchanged.
    auto withParity = [parity](int b) {
        return char(parity && (qPopulationCount(quint32(b)) % 2) ? b | 0x80 : b);
    };
    QByteArray f;
    f += '\x02';
    f += withParity(0x20 | decimalCode);
    f += withParity(0x20 | flagsB);
    f += withParity(0x20);
    // The weight digits are appended without parity adjustment; only the three status bytes get
    // it.
    f += digits;
    f += "000000\r";
    f += '\x02';  // a checksum byte that happens to look like a start
    return f;
}
// Bits for the second status byte, combined with | in the rows below.
constexpr int kKg = 0x10, kNeg = 0x02, kOver = 0x04, kMotion = 0x08;
}  // namespace

class TestDrivers : public QObject {
    Q_OBJECT
  private slots:
    void parse_data();
    void parse();
    void sameReadingHoweverSplit_data();
    void sameReadingHoweverSplit();
    void requests();
    void filizolaAsksAgainWhileUnstable();
    void noiseWithoutEnd();
};

// Each row feeds its pieces in order to a fresh driver. In these rows a peso of -1 goes with
// unstable readings, -2 with negative and -10 with overload.
void TestDrivers::parse_data() {
    QTest::addColumn<int>("modelo");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("done");
    QTest::addColumn<double>("peso");

    // The second STX restarts the frame, so the cut "012" is dropped; five Toledo digits read as
    // grams, 01250 giving 1.25.
    QTest::newRow("toledo cut frame, then a whole one")
        << int(balToledo) << QList<QByteArray>{"\x02" "012", "\x02" "01250\x03"} << true << 1.25;
    // The unreadable frame is skipped and its trailing STX starts a frame that completes in the
    // next piece.
    QTest::newRow("toledo unreadable frame skipped")
        << int(balToledo) << QList<QByteArray>{"\x02" "a?b\x03\x02", "00350\x03"} << true << 0.35;
    // Once the first frame gives a reading, the second frame in the same piece does not replace
    // it.
    QTest::newRow("toledo repeated frame: the first counts")
        << int(balToledo) << QList<QByteArray>{"\x02" "01250\x03\x02" "00350\x03"} << true
        << 1.25;
    // Bytes before STX are ignored; without ETX nothing is done and peso stays 0.
    QTest::newRow("toledo frame not yet ended")
        << int(balToledo) << QList<QByteArray>{"xx\x02" "0125"} << false << 0.0;
    QTest::newRow("toledo zero weight") << int(balToledo) << QList<QByteArray>{"\x02" "00000\x03"}
                                        << true << 0.0;
    // An all-I frame means unstable: not done, with peso -1.
    QTest::newRow("filizola unstable waits")
        << int(balFilizola) << QList<QByteArray>{"\x02IIIII\x03"} << false << -1.0;
    QTest::newRow("toledo digits with a decimal point: kilograms")
        << int(balToledo) << QList<QByteArray>{"\x02" "1.250\x03"} << true << 1.25;
    QTest::newRow("filizola decimal point: kilograms")
        << int(balFilizola) << QList<QByteArray>{"\x02" "02.500\x03"} << true << 2.5;
    // The frame may end with CR instead of ETX, and a comma counts as the decimal separator.
    QTest::newRow("filizola decimal comma: kilograms")
        << int(balFilizola) << QList<QByteArray>{"\x02" "0,350\r"} << true << 0.35;
    QTest::newRow("filizola no separator: grams")
        << int(balFilizola) << QList<QByteArray>{"\x02" "00350\x03"} << true << 0.35;
    QTest::newRow("filizola unstable, then settled") << int(balFilizola)
                                                     << QList<QByteArray>{"\x02IIIII\x03",
                                                                          "\x02"
                                                                          "02000\r"}
                                                     << true << 2.0;

    // The 2180 needs three consecutive frames that agree; two leave it not done.
    QTest::newRow("2180 two agreeing frames are not enough")
        << int(balToledo2180)
        << QList<QByteArray>{frame2180(5, kKg, "001250"), frame2180(5, kKg, "001250")} << false
        << 0.0;
    QTest::newRow("2180 three agreeing frames, parity bits set")
        << int(balToledo2180)
        << QList<QByteArray>{frame2180(5, kKg, "001250", true), frame2180(5, kKg, "001250", true),
                             frame2180(5, kKg, "001250", true)}
        << true << 1.25;
    // 1.250 then 1.300 twice: the change restarts the count, so only two frames agree.
    QTest::newRow("2180 a changed weight starts the count again")
        << int(balToledo2180)
        << QList<QByteArray>{frame2180(5, kKg, "001250"), frame2180(5, kKg, "001300"),
                             frame2180(5, kKg, "001300")}
        << false << 0.0;
    // A frame with the motion flag ends the run of agreeing frames and reports unstable.
    QTest::newRow("2180 motion leaves unstable")
        << int(balToledo2180)
        << QList<QByteArray>{frame2180(5, kKg, "001250"), frame2180(5, kKg, "001250"),
                             frame2180(5, kKg | kMotion, "001250")}
        << false << -1.0;
    // The decimal code sets the scale: code 5 reads 001250 as 1.25, code 2 reads 000012 as whole
    // kilograms, 12, and code 0 reads 000003 as hundreds, 300.
    QTest::newRow("2180 whole kilograms")
        << int(balToledo2180) << QList<QByteArray>{frame2180(2, kKg, "000012").repeated(3)} << true
        << 12.0;
    QTest::newRow("2180 hundreds")
        << int(balToledo2180) << QList<QByteArray>{frame2180(0, kKg, "000003").repeated(3)} << true
        << 300.0;
    // Without the kilogram flag, code 2 digits 000350 are grams, giving 0.35.
    QTest::newRow("2180 no kilogram flag: grams")
        << int(balToledo2180) << QList<QByteArray>{frame2180(2, 0, "000350").repeated(3)} << true
        << 0.35;
    // Negative and overload readings finish on a single frame, without waiting for three.
    QTest::newRow("2180 negative")
        << int(balToledo2180) << QList<QByteArray>{frame2180(5, kKg | kNeg, "000100")} << true
        << -2.0;
    QTest::newRow("2180 overload")
        << int(balToledo2180) << QList<QByteArray>{frame2180(5, kKg | kOver, "999999")} << true
        << -10.0;
    // Splits three whole frames into one-byte pieces, so every field boundary is crossed between
    // feeds.
    QTest::newRow("2180 frame split byte by byte") << int(balToledo2180) << [] {
        QList<QByteArray> bytes;
        for (char c : frame2180(5, kKg, "000350").repeated(3)) bytes << QByteArray(1, c);
        return bytes;
    }() << true << 0.35;

    // The reading completes only when the kg unit arrives, after PESO has been split across
    // pieces.
    QTest::newRow("urano PESO split") << int(balUrano)
                                      << QList<QByteArray>{"\x1b" "E* PE", "SO", ": 0,35", "0kg"}
                                      << true << 0.35;
    // A blank in place of the star before PESO still completes the reading, but as unstable.
    QTest::newRow("urano blank before PESO: unstable")
        << int(balUrano) << QList<QByteArray>{"\x1b" "E  PESO: 1,000kg"} << true << -1.0;
    QTest::newRow("urano decimal point")
        << int(balUrano) << QList<QByteArray>{"* PESO: 5.100kg"} << true << 5.1;
    QTest::newRow("urano negative")
        << int(balUrano) << QList<QByteArray>{"* PESO: -0,500kg"} << true << -2.0;
    QTest::newRow("urano without unit yet")
        << int(balUrano) << QList<QByteArray>{"* PESO: 1,000"} << false << 0.0;

    // A LucasTec line carries a gross weight marked B, a tare marked T and a net marked L; with
    // net 0 the gross is reported.
    const QByteArray line = "0000 000001 20/06/05 1.00 kg B 0.00 kg T 0.00 kg L\r";
    QTest::newRow("lucastec net 0: gross")
        << int(balLucasTec) << QList<QByteArray>{line + line} << true << 1.0;
    // A single line is not enough; the reading needs the next line to agree with it.
    QTest::newRow("lucastec one line waits for the next")
        << int(balLucasTec) << QList<QByteArray>{line} << false << 0.0;
    const QByteArray net = "0000 000001 20/06/05 50.00 kg B  0.60 kg T  49.40 kg L\r";
    QTest::newRow("lucastec decimal point: net")
        << int(balLucasTec) << QList<QByteArray>{net + net} << true << 49.4;
    const QByteArray commas = "0000 000002 20/06/05 2,5KG b 0,5 Kg t 2,0 kgL\r";
    QTest::newRow("lucastec decimal comma, letter case and blanks")
        << int(balLucasTec) << QList<QByteArray>{commas, commas} << true << 2.0;
    const QByteArray tareOver = "0000 000003 20/06/05 0.50 kg B 0.60 kg T -0.10 kg L\r";
    QTest::newRow("lucastec tare over gross: negative")
        << int(balLucasTec) << QList<QByteArray>{tareOver + tareOver} << true << -2.0;
    QTest::newRow("lucastec lines differ: unstable")
        << int(balLucasTec) << QList<QByteArray>{line, net} << false << -1.0;
    // The first kg B has no number before it and is passed over; the 3.5 kg B after it, repeated
    // on the next line, is the reading.
    QTest::newRow("lucastec kg B without a number before it: the next one")
        << int(balLucasTec) << QList<QByteArray>{"x kg B 3.5 kg B\r3.5 kg B\r"} << true << 3.5;
    const QByteArray below = "0000 000004 20/06/05 -1.00 kg B\r";
    QTest::newRow("lucastec negative gross, no tare: negative")
        << int(balLucasTec) << QList<QByteArray>{below + below} << true << -2.0;
    const QByteArray belowNet = "0000 000004 20/06/05 -1.00 kg B 0.00 kg T 2.00 kg L\r";
    QTest::newRow("lucastec negative gross beside a net: negative")
        << int(balLucasTec) << QList<QByteArray>{belowNet + belowNet} << true << -2.0;
    // Lines without a gross weight marked B never count, however many agree.
    QTest::newRow("lucastec line without gross ignored")
        << int(balLucasTec) << QList<QByteArray>{"0000 1.00 kg T\r0000 1.00 kg T\r"} << false
        << 0.0;
    // A Magna line must start with a blank; 1,250kg is ignored and the next line gives 2.5.
    QTest::newRow("magna line without blank ignored, next read")
        << int(balMagna) << QList<QByteArray>{"1,250kg\n 2,5kg\n"} << true << 2.5;
    QTest::newRow("magna decimal point: kilograms")
        << int(balMagna) << QList<QByteArray>{" 1.250kg\r\n"} << true << 1.25;
    // Without a separator the digits are grams, so 1250 gives 1.25.
    QTest::newRow("magna no separator: grams")
        << int(balMagna) << QList<QByteArray>{" 1250 kg\n"} << true << 1.25;
}

void TestDrivers::parse() {
    QFETCH(int, modelo);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, done);
    QFETCH(double, peso);
    auto driver = makeDriver(modelo);
    // reset() before feeding starts the driver from the same state each row assumes.
    driver->reset();
    for (const QByteArray& piece : pieces) driver->feed(piece);
    QCOMPARE(driver->done(), done);
    QCOMPARE(driver->peso(), peso);

    // A new reading forgets everything before it.
    driver->reset();
    QVERIFY(!driver->done());
    QCOMPARE(driver->peso(), 0.0);
}

// Whole byte strings, each read again below whole, byte by byte and in random pieces.
void TestDrivers::sameReadingHoweverSplit_data() {
    QTest::addColumn<int>("modelo");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("done");
    QTest::addColumn<double>("peso");

    // Noise that holds no start, end, unit or mark of any model.
    auto noise = [](int n) { return QByteArray("#@!?=%&xyz_+").repeated(n / 12 + 1).left(n); };
    const QByteArray stx = "\x02", etx = "\x03";
    QTest::newRow("urano noise between the sign and the unit: no weight")
        << int(balUrano) << "PESO:-" + noise(40) + " kg\r\n"
        << false << 0.0;
    QTest::newRow("urano after a cut-off text") << int(balUrano)
                                                << "* PESO:" + noise(40) +
                                                       "\x1b"
                                                       "E* PESO: 1,500kg"
                                                << true << 1.5;
    // Ten blanks between PESO and the colon keep the text from being read as a weight.
    QTest::newRow("urano blanks before the colon: no weight")
        << int(balUrano) << "* PESO" + QByteArray(10, ' ') + ": 1,0kg" << false << 0.0;
    QTest::newRow("urano printer text") << int(balUrano)
                                        << QByteArray(
                                               "\x1b@URANO UDC\r\n\x1b"
                                               "E* PESO: 5,100kg\x1b"
                                               "F\r\n")
                                        << true << 5.1;
    QTest::newRow("urano unstable")
        << int(balUrano) << QByteArray("xy  PESO: 5,100kg") << true << -1.0;
    // The N prefix marks a negative Magna reading, but with 300 noise bytes before the newline the
    // line exceeds the frame length and is dropped.
    QTest::newRow("magna line longer than a frame: no weight")
        << int(balMagna) << "N" + noise(300) + " 1,250 kg\n"
        << false << 0.0;
    QTest::newRow("magna long line skipped, next read")
        << int(balMagna) << "N" + noise(300) + "\n 1,250 kg\n"
        << true << 1.25;
    QTest::newRow("magna negative") << int(balMagna) << QByteArray("N 0.500kg\r\n") << true << -2.0;
    // With 44 digits between STX and ETX the frame is too long and gives no weight.
    QTest::newRow("toledo digits past a frame's length: no weight")
        << int(balToledo) << stx + QByteArray(40, '0') + "1250" + etx << false << 0.0;
    QTest::newRow("filizola digits past a frame's length: no weight")
        << int(balFilizola) << stx + QByteArray(40, '0') + "1250" + etx << false << 0.0;
    QTest::newRow("filizola kilograms past a frame's length, CR-ended: no weight")
        << int(balFilizola) << stx + QByteArray(40, ' ') + "1,250\r" << false << 0.0;
    QTest::newRow("toledo noise, then a frame")
        << int(balToledo) << stx + noise(100) + stx + "01250" + etx << true << 1.25;
    QTest::newRow("filizola unstable, then settled")
        << int(balFilizola) << stx + "IIIII" + etx + noise(20) + stx + "02000\r" << true << 2.0;
    QTest::newRow("2180 three frames among noise")
        << int(balToledo2180) << noise(30) + frame2180(5, kKg, "000350").repeated(3) << true
        << 0.35;
    const QByteArray gross = "0000 000001 20/06/05 1.00 kg B 0.00 kg T 0.00 kg L\r";
    // The noise has no CR, so the first line is noise plus gross and is skipped whole; the 40-byte
    // tail that follows is only part of a line, so nothing completes.
    QTest::newRow("lucastec line longer than a frame skipped whole")
        << int(balLucasTec) << noise(300) + gross + gross.right(40) << false << 0.0;
    // The CR ends the long line, and the two whole lines that follow agree on 1.0.
    QTest::newRow("lucastec two lines after a long one")
        << int(balLucasTec) << noise(300) + "\r" + gross + gross << true << 1.0;
}

// The same bytes give the same reading whole, byte by byte and in random pieces.
void TestDrivers::sameReadingHoweverSplit() {
    QFETCH(int, modelo);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, done);
    QFETCH(double, peso);
    // The cuts are ascending offsets: each feed gets the bytes between consecutive cuts, and the
    // last gets the rest. Done and peso are packed into one string so a single QCOMPARE reports
    // both.
    auto read = [&](const QList<qsizetype>& cuts) {
        auto d = makeDriver(modelo);
        d->reset();
        qsizetype from = 0;
        for (qsizetype cut : cuts) {
            d->feed(bytes.mid(from, cut - from));
            from = cut;
        }
        d->feed(bytes.mid(from));
        return QString("%1 %2").arg(d->done()).arg(d->peso());
    };
    const QString expected = QString("%1 %2").arg(done).arg(peso);
    QCOMPARE(read({}), expected);
    QList<qsizetype> everyByte;
    // Cutting at every offset from 1 to size-1 gives one-byte pieces.
    for (qsizetype i = 1; i < bytes.size(); ++i) everyByte << i;
    QCOMPARE(read(everyByte), expected);
    // The fixed seed makes the random cuts the same on every run. The first cut falls at offset 1
    // to 8 and each step is 1 to 39 bytes, because bounded() excludes its upper limit.
    QRandomGenerator random(19);
    for (int run = 0; run < 20; ++run) {
        QList<qsizetype> cuts;
        for (qsizetype i = random.bounded(1, 9); i < bytes.size(); i += random.bounded(1, 40))
            cuts << i;
        QCOMPARE(read(cuts), expected);
    }
}

void TestDrivers::requests() {
    QCOMPARE(makeDriver(balToledo)->request(), QByteArray("\x05"));
    QCOMPARE(makeDriver(balFilizola)->request(), QByteArray("\x05"));
    QCOMPARE(makeDriver(balUrano)->request(), QByteArray("\x05"));
    QCOMPARE(makeDriver(balLucasTec)->request(), QByteArray("\x05"));
    QCOMPARE(makeDriver(balMagna)->request(), QByteArray("P"));
    // The 2180 gets no request bytes, since its readings arrive as continuous frames.
    QVERIFY(makeDriver(balToledo2180)->request().isEmpty());
    // No driver exists for balNenhum or for the unknown model number 7.
    QVERIFY(!makeDriver(balNenhum));
    QVERIFY(!makeDriver(7));
}

void TestDrivers::filizolaAsksAgainWhileUnstable() {
    FilizolaDriver d;
    d.reset();
    // -1 means no new request is pending.
    QCOMPARE(d.reaskAfterMs(), -1);
    d.feed("\x02IIIII\x03");
    // After an unstable frame the driver asks for another request after kReaskMs; reasked() clears
    // it.
    QCOMPARE(d.reaskAfterMs(), FilizolaDriver::kReaskMs);
    d.reasked();
    QCOMPARE(d.reaskAfterMs(), -1);
}

// Megabytes of noise, then a frame: still read (the buffer keeps only a bounded tail).
void TestDrivers::noiseWithoutEnd() {
    // Each model gets 500 chunks of 4600 noise bytes, about 2.3 MB, and feed must return false for
    // every chunk.
    for (int modelo : {balToledo, balUrano, balMagna}) {
        auto d = makeDriver(modelo);
        d->reset();
        const QByteArray noise = QByteArray("#@!?=%&0123456789xyz \r\n").repeated(200);
        for (int i = 0; i < 500; ++i) QVERIFY(!d->feed(noise));
        // Each model's frame encodes 1.0 kg, and feed must return true as it completes.
        const QByteArray frame = modelo == balToledo ? QByteArray(
                                                           "\x02"
                                                           "01000\x03")
                                 : modelo == balUrano ? QByteArray("* PESO: 1,000kg")
                                                      : QByteArray(" 1.000kg\n");
        QVERIFY(d->feed(frame));
        QCOMPARE(d->peso(), 1.0);
    }
}

// No GUI application is created, as the drivers only parse bytes.
QTEST_GUILESS_MAIN(TestDrivers)
#include "tst_drivers.moc"
