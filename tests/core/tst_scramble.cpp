// The stored-password scrambling pair and its round trip through the real settings file.

#include <QTemporaryDir>
#include <QtTest>

#include "core/IniFile.h"
#include "core/ProgramDir.h"
#include "core/Scramble.h"

// Checks the byte mapping, both directions of the scramble, the keys that keep every UTF-8 byte in
// a range the settings file holds, and a stored password read back from a settings file in a
// temporary program directory.
class TestScramble : public QObject {
    Q_OBJECT

  private slots:
    // Bytes below 32 count as 255, as does 255 itself; 32 to 254 keep their own value.
    void characterIndex_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("index");
        QTest::newRow("0") << 0 << 255;
        QTest::newRow("31") << 31 << 255;
        QTest::newRow("32") << 32 << 32;
        QTest::newRow("127") << 127 << 127;
        QTest::newRow("254") << 254 << 254;
        QTest::newRow("255") << 255 << 255;
    }
    void characterIndex() {
        QFETCH(int, byte);
        QFETCH(int, index);
        QCOMPARE(core::characterIndex(static_cast<quint8>(byte)), index);
    }

    // Each byte's index plus the key, taken mod 256, is the scrambled byte. For example, 'a' 97 +
    // 7 = 104 'h'; 0xFA 250 + 7 = 257, which wraps to 1; and key -1 sends 'a' to 96 '`'. A text
    // made only of blanks and control bytes passes unchanged, yet the same blanks among other
    // bytes shift: 32 + 7 = 39 gives the quotes of " a b ".
    void scramble_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("key");
        QTest::addColumn<QByteArray>("scrambled");
        QTest::newRow("ascii") << QByteArray("abc") << 7 << QByteArray("hij");
        QTest::newRow("key 0 passes") << QByteArray("a\x01 b") << 0 << QByteArray("a\x01 b");
        QTest::newRow("blanks pass untrimmed")
            << QByteArray(" \t\r\n ") << 7 << QByteArray(" \t\r\n ");
        QTest::newRow("empty") << QByteArray() << 7 << QByteArray();
        // Bytes below 32 and 255 count as 255: (255 + 7) mod 256 = 6.
        QTest::newRow("control and 255") << QByteArray(
                                                "a\x01\xFF"
                                                "b")
                                         << 7 << QByteArray("h\x06\x06i");
        QTest::newRow("inner and outer blanks kept")
            << QByteArray(" a b ") << 7 << QByteArray("'h'i'");
        QTest::newRow("wraps past 255") << QByteArray("\xFA") << 7 << QByteArray("\x01");
        QTest::newRow("only the low 8 bits of the key")
            << QByteArray("abc") << 256 + 7 << QByteArray("hij");
        QTest::newRow("negative key") << QByteArray("abc") << -1 << QByteArray("`ab");
        QTest::newRow("utf-8 byte by byte")
            << QByteArray("\xC3\xA7") << 7 << QByteArray("\xCA\xAE");
    }
    void scramble() {
        QFETCH(QByteArray, text);
        QFETCH(int, key);
        QFETCH(QByteArray, scrambled);
        QCOMPARE(core::scramble(text, key), scrambled);
        // The output keeps one byte per input byte.
        QCOMPARE(core::scramble(text, key).size(), text.size());
    }

    void unscrambleSubtractsTheKey() {
        QCOMPARE(core::unscramble("hij", 7), QByteArray("abc"));
        // '!' is 33, and 33 - 7 = 26.
        QCOMPARE(core::unscramble("!", 7), QByteArray("\x1A"));
        // A stored byte below 32 counts as 255 here too, so 0xFA (scrambled to 0x01) does not
        // come back; a text of blanks and control bytes only passes unchanged.
        QCOMPARE(core::unscramble("h\x01", 7), QByteArray("a\xF8"));
        QCOMPARE(core::unscramble("\x01", 7), QByteArray("\x01"));
        QCOMPARE(core::unscramble("a\x01", 0), QByteArray("a\x01"));
    }

    // With a key of 1..10, every byte a UTF-8 text without control characters can hold
    // (32..126, 128..244) scrambles into 33..254 and comes back: nothing the settings reader
    // trims, no line break, and an exact round trip.
    void keysOneToTenKeepEveryUtf8ByteSafe() {
        // The 'x' on each side keeps a lone blank from forming a text of blanks only, which would
        // pass unscrambled and fail the range check; 127 is skipped as a control character. The
        // extremes are 32 + 1 = 33 and 244 + 10 = 254.
        for (int key = 1; key <= 10; ++key) {
            for (int b = 32; b <= 244; ++b) {
                if (b == 127) continue;
                const QByteArray one(1, static_cast<char>(b));
                const QByteArray s = core::scramble("x" + one + "x", key);
                const auto sb = static_cast<quint8>(s[1]);
                QVERIFY2(sb >= 33 && sb <= 254,
                         qPrintable(QString("key %1 byte %2").arg(key).arg(b)));
                QCOMPARE(core::unscramble(s, key), "x" + one + "x");
            }
        }
        // Ties the loop to the real key: only its low 8 bits act, and they must lie in 1..10.
        QVERIFY((core::kScrambleKey & 0xFF) >= 1 && (core::kScrambleKey & 0xFF) <= 10);
    }

    void passwordRoundTripsThroughTheSettingsFile_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("ascii") << QString("s3nh@Forte");
        QTest::newRow("inner blanks") << QString("duas palavras aqui");
        QTest::newRow("form characters") << QString("a&b=c+d%e;f#g[h]");
        QTest::newRow("accents") << QString("çãéÜñ");
        QTest::newRow("three and four byte utf-8") << QString("€✓\U0001F600");
        QTest::newRow("tilde and quote ends") << QString("~'\"`");
        QTest::newRow("highest printable ascii") << QString("}~~~");
    }
    void passwordRoundTripsThroughTheSettingsFile() {
        QFETCH(QString, password);
        QTemporaryDir dir;
        // Points the program directory at the empty temporary one, so IniFile works on a settings
        // file of its own.
        core::setProgramDirOverride(dir.path());
        const QByteArray stored = core::scramble(password.toUtf8(), core::kScrambleKey);
        {
            core::IniFile ini;
            // Writing another value after the password means Senha is not the file's last entry.
            // The block closes the writer before a new IniFile reads the file back.
            ini.writeValue("ImpressaoAR", "Senha", stored);
            ini.writeValue("ImpressaoAR", "Usuario", "depois");
        }
        const QByteArray read = core::IniFile().readValue("ImpressaoAR", "Senha");
        // The override is cleared before the checks, since a failing QCOMPARE returns at once and
        // would leave it set for later tests.
        core::setProgramDirOverride({});
        QCOMPARE(read, stored);
        QCOMPARE(QString::fromUtf8(core::unscramble(read, core::kScrambleKey)), password);
    }
};

QTEST_GUILESS_MAIN(TestScramble)
#include "tst_scramble.moc"
