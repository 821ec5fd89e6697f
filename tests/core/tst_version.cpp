// The version record the program carries, its reader on damaged records, and the comparison
// of version texts.

#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

#include "core/Error.h"
#include "core/Version.h"
#include "core/VersionInfo.h"

namespace {

// Returns the message of the core::Error that Load throws, or an empty QString when the record
// loads, so callers test for failure with isEmpty; any other exception type is not caught here.
QString loadError(const QByteArray& record) {
    TVersionInfo info;
    try {
        info.Load(record);
    } catch (const core::Error& e) {
        return e.message();
    }
    return QString();
}

// Takes the record by value, so the caller's bytes stay as they were. It writes the value
// little-endian over the two bytes at offset at, which must both lie inside the record.
QByteArray withU16(QByteArray record, int at, quint16 value) {
    qToLittleEndian<quint16>(value, record.data() + at);
    return record;
}

// Offset of a UTF-16 key inside the record (the key's first character).
int keyAt(const QByteArray& record, const QString& key) {
    QByteArray utf16;
    // Forms UTF-16LE by putting each character's low byte before a zero byte, so "VS" becomes
    // 'V',0,'S',0. This matches real UTF-16 only for characters below 256, which covers the ASCII
    // keys searched here.
    for (QChar c : key) utf16 += QByteArray(1, char(c.unicode())) + '\0';
    // The offset is -1 when the key is absent.
    return int(record.indexOf(utf16));
}

}  // namespace

class TestVersion : public QObject {
    Q_OBJECT

  private slots:
    // Pins the fixed part of the record the program carries. The expected numbers are the exact
    // field values of this release's record.
    void ownRecordHoldsThisRelease() {
        TVersionInfo info;
        info.Load(TVersionInfo::ownRecord());
        const TVersionFixedInfo& f = info.GetFixedInfo();
        QCOMPARE(f.Signature, 0xFEEF04BDu);
        QCOMPARE(f.FileVersion, (std::array<quint16, 4>{2, 3, 0, 0}));
        QCOMPARE(f.ProductVersion, (std::array<quint16, 4>{0, 0, 0, 0}));
        QCOMPARE(f.FileFlagsMask, 0x3Fu);
        QCOMPARE(f.FileFlags, 0u);
        QCOMPARE(f.FileOS, 0x40004u);
        QCOMPARE(f.FileType, 1u);
        QCOMPARE(f.FileSubtype, 0u);
        QCOMPARE(core::versionText(f.FileVersion), QString("2.3.0.0"));

        QCOMPARE(info.StringTables().size(), 1);
        const TVersionStringTable& table = info.StringTables().first();
        QCOMPARE(table.Name, QString("041604E4"));
        QStringList keys;
        // Structured binding over table.Strings: every value must be empty except FileVersion, and
        // extra keys beyond the standard eight are allowed.
        for (const auto& [key, value] : table.Strings) {
            keys << key;
            QCOMPARE(value, key == "FileVersion" ? QString("2.3.0.0") : QString());
        }
        for (const char* standard :
             {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
              "OriginalFilename", "ProductName", "ProductVersion"})
            QVERIFY2(keys.contains(standard), standard);
        // The string table name lists 0416 before 04E4, while the translation value holds 04E4 in
        // its high half and 0416 in its low half.
        QCOMPARE(info.Translations(), QList<quint32>{0x04E40416u});

        // The record's own length field covers the whole record.
        const QByteArray record = TVersionInfo::ownRecord();
        // Offset 0 is the record's 16-bit length field, read little-endian.
        QCOMPARE(int(qFromLittleEndian<quint16>(record.constData())), int(record.size()));
    }

    // Offsets follow the record layout used below. 0 is the total length, 2 is the fixed part's
    // length, and 6 starts the key. The 15-character key plus its terminator spans 32 bytes, so it
    // ends at 38 and is padded to 40, where the signature sits. That is why the signature is
    // written at the key offset plus 34.
    void damagedRecordsFailWithAnError_data() {
        const QByteArray good = TVersionInfo::ownRecord();
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << QString("não encontrado");
        QTest::newRow("header only")
            << good.left(6) << QString("mais longo do que o seu contêiner");
        QTest::newRow("cut inside the fixed part")
            << good.left(60) << QString("mais longo do que o seu contêiner");
        QTest::newRow("cut inside the string table")
            << good.left(300) << QString("mais longo do que o seu contêiner");
        QTest::newRow("length beyond the data") << withU16(good, 0, quint16(good.size() + 2))
                                                << QString("mais longo do que o seu contêiner");
        QTest::newRow("length shorter than a header")
            << withU16(good, 0, 4) << QString("curto demais");
        QTest::newRow("length that cuts the fixed part")
            << withU16(good, 0, 60) << QString("mais longo do que o seu bloco");
        QTest::newRow("fixed part of the wrong size")
            << withU16(good, 2, 40) << QString("tamanho errado");
        QTest::newRow("wrong key") << withU16(good, 6, 'X') << QString("chave desconhecida");
        QTest::newRow("bad signature") << withU16(good, keyAt(good, "VS_VERSION_INFO") + 34, 0x1234)
                                       << QString("assinatura inválida");
        // A child block's header starts 6 bytes before its key, so this is the StringFileInfo
        // block's length field.
        const int stringInfo = keyAt(good, "StringFileInfo") - 6;
        QTest::newRow("child longer than its parent")
            << withU16(good, stringInfo, 0xFFF0) << QString("mais longo do que o seu contêiner");
        QTest::newRow("child too short") << withU16(good, stringInfo, 2) << QString("curto demais");
        const int fileVersion = keyAt(good, "FileVersion") - 6;
        // fileVersion + 2 is the value-length field of the FileVersion string block.
        QTest::newRow("string value longer than its block")
            << withU16(good, fileVersion + 2, 200)
            << QString("\"FileVersion\" é mais longo do que o seu bloco");
        QByteArray unterminated = good;
        // Overwrites bytes 6 to 39 with 'A' characters, removing the key's terminator. A total
        // length of 38 then ends the record before any terminator could appear.
        for (int at = 6; at < 40; at += 2) unterminated = withU16(unterminated, at, 'A');
        QTest::newRow("key without its end")
            << withU16(unterminated, 0, 38) << QString("não tem fim");
    }
    void damagedRecordsFailWithAnError() {
        QFETCH(QByteArray, record);
        QFETCH(QString, reason);
        const QString error = loadError(record);
        // "egistro de versão" matches whether the first letter is upper or lower case. Each
        // message must carry both this phrase and the row's reason.
        QVERIFY2(error.contains("egistro de versão") && error.contains(reason), qPrintable(error));
    }

    // Every cut and many random damages: an error or a result, never a read outside the data.
    void noDamageCrashes() {
        const QByteArray good = TVersionInfo::ownRecord();
        // Every strict prefix, from empty to one byte short, must be refused with a message.
        for (int n = 0; n < good.size(); ++n) QVERIFY(!loadError(good.left(n)).isEmpty());
        // The fixed seed makes every run damage the same bytes, so a crash can be reproduced.
        QRandomGenerator random(2014);
        for (int round = 0; round < 20000; ++round) {
            // A fresh copy each round keeps one round's damage out of the next.
            QByteArray bad(good.constData(), good.size());
            // bounded(1, 4) excludes 4, so one to three bytes change each round.
            for (int i = random.bounded(1, 4); i > 0; --i)
                bad[random.bounded(int(bad.size()))] = char(random.bounded(256));
            // The result is ignored. Only a crash or a sanitizer report fails this test.
            loadError(bad);
        }
    }

    // A successful load comes first, so the final check shows that a failing Load clears the fixed
    // part rather than keeping the earlier one.
    void failedLoadLeavesNoFixedPart() {
        TVersionInfo info;
        info.Load(TVersionInfo::ownRecord());
        QVERIFY(!loadError(TVersionInfo::ownRecord().left(100)).isEmpty());
        QVERIFY_THROWS_EXCEPTION(core::Error, info.Load(TVersionInfo::ownRecord().left(100)));
        QCOMPARE(info.GetFixedInfo().Signature, 0u);
    }

    void newerVersion_data() {
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("own");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same") << "2.3.0.0"
                              << "2.3.0.0" << false;
        QTest::newRow("build") << "2.3.0.1"
                               << "2.3.0.0" << true;
        QTest::newRow("release") << "2.3.1.0"
                                 << "2.3.0.0" << true;
        QTest::newRow("older") << "2.2.0.0"
                               << "2.3.0.0" << false;
        // Field by field, not as one joined number.
        QTest::newRow("two-digit minor") << "2.10.0.0"
                                         << "2.3.0.0" << true;
        // The minor field 2 is below 3 and decides the result before the larger third field is
        // looked at.
        QTest::newRow("two-digit release is older") << "2.2.10.0"
                                                    << "2.3.0.0" << false;
        QTest::newRow("fewer fields, newer") << "3.0"
                                             << "2.3.0.0" << true;
        // Together with "3.0", this shows that fewer fields still compare field by field from the
        // left, and that "2.3" does not count as newer than 2.3.0.0.
        QTest::newRow("fewer fields, same") << "2.3"
                                            << "2.3.0.0" << false;
        QTest::newRow("more fields") << "2.3.0.0.1"
                                     << "2.3.0.0" << true;
        QTest::newRow("leading zeros") << "02.03.00.01"
                                       << "2.3.0.0" << true;
        // A leading blank is accepted, whereas a trailing one fails (see "blank after the
        // digits").
        QTest::newRow("leading blank") << " 2.4.0.0"
                                       << "2.3.0.0" << true;
        QTest::newRow("own newer than other") << "2.3.0.0"
                                              << "2.4.0.0" << false;
    }
    void newerVersion() {
        QFETCH(QString, other);
        QFETCH(QString, own);
        QFETCH(bool, newer);
        QCOMPARE(core::isNewerVersion(other, own), newer);
    }

    void badVersionTextsFailLikeTheirDotlessNumber_data() {
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "2.3.0.0"
                               << "\"\" is an invalid integer";
        QTest::newRow("blank after the digits") << "2.3.0.1 "
                                                << "2.3.0.0"
                                                << "\"2301 \" is an invalid integer";
        QTest::newRow("letters") << "2.3.0.1b"
                                 << "2.3.0.0"
                                 << "\"2301b\" is an invalid integer";
        QTest::newRow("error page") << "<html>"
                                    << "2.3.0.0"
                                    << "\"<html>\" is an invalid integer";
        // The dotless number 23012345678 does not fit in 32 bits, so it fails like a malformed
        // one.
        QTest::newRow("beyond 32 bits") << "2.3.0.12345678"
                                        << "2.3.0.0"
                                        << "\"23012345678\" is an invalid integer";
        // The own version is converted first.
        QTest::newRow("own first") << "x.y"
                                   << "a.b"
                                   << "\"ab\" is an invalid integer";
    }
    void badVersionTextsFailLikeTheirDotlessNumber() {
        QFETCH(QString, other);
        QFETCH(QString, own);
        QFETCH(QString, message);
        try {
            core::isNewerVersion(other, own);
            // Reached only when isNewerVersion returns instead of throwing.
            QFAIL("no error");
        } catch (const core::Error& e) {
            QCOMPARE(e.message(), message);
        }
    }

    // Lines are separated by '\r' alone, with an empty line before the question.
    void offerText() {
        QCOMPARE(
            core::newerVersionOfferText("2.3.0.0", "2.4.0.0"),
            QString("Existe uma Versão Mais nova deste Executável.\rEste exe: 2.3.0.0 - Atual: "
                    "2.4.0.0\r\rDeseja Baixar o instalador Agora? Execute-o como administrador "
                    "para atualização"));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
