// The settings file: reading rules, writes that keep everything else byte for byte, and errors.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "common/TempProgramDir.h"
#include "core/Error.h"
#include "core/IniFile.h"
#include "core/ProgramDir.h"

class TestIniFile : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProgramDir> dir;

  private slots:
    void init() { dir = std::make_unique<TempProgramDir>(); }
    void cleanup() { dir.reset(); }

    void pathFollowsTheProgramDirectoryAtEachOperation() {
        QCOMPARE(core::IniFile().path(), dir->path() + "/ini/QRX.ini");
        QTemporaryDir other;
        core::setProgramDirOverride(other.path());
        core::IniFile().writeString("A", "k", "v");
        QVERIFY(QFile::exists(other.path() + "/ini/QRX.ini"));
        QVERIFY(!QFile::exists(dir->iniPath()));
    }

    void missingFileReadsEmptyAndCreatesNothing() {
        const core::IniFile ini;
        QCOMPARE(ini.readValue("Impressora", "PrtZebra"), QByteArray());
        QCOMPARE(ini.readString("ImpressaoAR", "URL", "0"), QString("0"));
        QVERIFY(!QDir(dir->path() + "/ini").exists());
    }

    void reading_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("expected");  // "<def>": the default came back
        QTest::newRow("plain") << QByteArray("[S]\nk=v\n") << QByteArray("S") << QByteArray("k")
                               << QByteArray("v");
        QTest::newRow("bytes 0-32 trimmed at both ends of key and value")
            << QByteArray("[S]\n \t\x01k \x1f= \t v w\x02\x00\x0b\n", 20) << QByteArray("S")
            << QByteArray("k") << QByteArray("v w");
        QTest::newRow("letter case of section and key ignored")
            << QByteArray("[impressora]\nprtzebra=Z\n") << QByteArray("Impressora")
            << QByteArray("PrtZebra") << QByteArray("Z");
        QTest::newRow("value ends at its line end (CR)")
            << QByteArray("[S]\rk=one\rtwo\r") << QByteArray("S") << QByteArray("k")
            << QByteArray("one");
        QTest::newRow("CR LF file") << QByteArray("[S]\r\nk=v\r\n") << QByteArray("S")
                                    << QByteArray("k") << QByteArray("v");
        QTest::newRow("no line break at the end")
            << QByteArray("[S]\nk=v") << QByteArray("S") << QByteArray("k") << QByteArray("v");
        QTest::newRow("empty value is a value")
            << QByteArray("[S]\nk=\n") << QByteArray("S") << QByteArray("k") << QByteArray("");
        QTest::newRow("only the first = splits") << QByteArray("[S]\nk=a=b\n") << QByteArray("S")
                                                 << QByteArray("k") << QByteArray("a=b");
        QTest::newRow("first of two equal keys") << QByteArray("[S]\nk=1\nk=2\n") << QByteArray("S")
                                                 << QByteArray("k") << QByteArray("1");
        QTest::newRow("key of another section")
            << QByteArray("[T]\nk=1\n[S]\nj=2\n") << QByteArray("S") << QByteArray("k")
            << QByteArray("<def>");
        QTest::newRow("missing section") << QByteArray("[T]\nk=1\n") << QByteArray("S")
                                         << QByteArray("k") << QByteArray("<def>");
        QTest::newRow("comment line is no key") << QByteArray("[S]\n;k=1\n") << QByteArray("S")
                                                << QByteArray("k") << QByteArray("<def>");
        QTest::newRow("raw bytes, not UTF-8")
            << QByteArray("[S]\nk=\xe9\xff\x80!\n") << QByteArray("S") << QByteArray("k")
            << QByteArray("\xe9\xff\x80!");
        QTest::newRow("blanks around the section name")
            << QByteArray("  [ S ]  \nk=v\n") << QByteArray("S") << QByteArray("k")
            << QByteArray("v");
    }
    void reading() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, expected);
        dir->putIni(file);
        QCOMPARE(core::IniFile().readValue(section, key, "<def>"), expected);
    }

    void writesKeepEveryOtherByte_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("after");
        const QByteArray foreign =
            "; comment\n[ImpressaoAR]\nImprimeTres=1\nSenha=\xf0\x81\xfe\n\n[Balanca]\n  Porta = "
            "COM1 \n\n";
        QTest::newRow("changed key keeps its place and spelling")
            << QByteArray(foreign + "[Impressora]\nprtzebra=Old\nImpZebra=0\n")
            << QByteArray("Impressora") << QByteArray("PrtZebra") << QByteArray("New")
            << QByteArray(foreign + "[Impressora]\nprtzebra=New\nImpZebra=0\n");
        QTest::newRow("new key after the section's last key, before its blank line")
            << QByteArray("[Impressora]\nPrtZebra=Z\n\n[Balanca]\nPorta=COM1\n")
            << QByteArray("Impressora") << QByteArray("ImpZebra") << QByteArray("1")
            << QByteArray("[Impressora]\nPrtZebra=Z\nImpZebra=1\n\n[Balanca]\nPorta=COM1\n");
        QTest::newRow("new section at the end after a blank line")
            << QByteArray(foreign.chopped(1)) << QByteArray("Impressao")
            << QByteArray("ImprimeData") << QByteArray("0")
            << QByteArray(foreign + "[Impressao]\nImprimeData=0\n");
        QTest::newRow("CR LF file stays CR LF; last line gets its break")
            << QByteArray("[A]\r\nx=1") << QByteArray("B") << QByteArray("y") << QByteArray("2")
            << QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
        QTest::newRow("raw bytes written as they are")
            << QByteArray() << QByteArray("ImpressaoAR") << QByteArray("Senha")
            << QByteArray("\x01\xe9\x7f\xff", 4)
            << QByteArray("[ImpressaoAR]\nSenha=\x01\xe9\x7f\xff\n", 25);
    }
    void writesKeepEveryOtherByte() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, after);
        if (!before.isNull()) dir->putIni(before);
        core::IniFile().writeValue(section, key, value);
        QCOMPARE(dir->iniContents(), after);
    }

    void eachWriteReachesTheDiskAtOnce() {
        core::IniFile ini;
        ini.writeString("Impressora", "PrtZebra", "Zebra ZD220 ção");
        QCOMPARE(dir->iniContents(), QByteArray("[Impressora]\nPrtZebra=Zebra ZD220 ção\n"));
        ini.writeString("Impressora", "PrtLaser", "");
        QCOMPARE(dir->iniContents(),
                 QByteArray("[Impressora]\nPrtZebra=Zebra ZD220 ção\nPrtLaser=\n"));
        QCOMPARE(core::IniFile().readString("Impressora", "PrtZebra"), QString("Zebra ZD220 ção"));
        QCOMPARE(core::IniFile().readString("Impressora", "PrtLaser", "x"), QString());
        QCOMPARE(QDir(dir->path() + "/ini").entryList(QDir::Files), QStringList{"QRX.ini"});
    }

    void lineBreaksInAWriteAreRefusedAndChangeNothing_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("LF in value") << QByteArray("Senha") << QByteArray("a\n[Impressora]");
        QTest::newRow("CR in value") << QByteArray("Senha") << QByteArray("a\rb");
        QTest::newRow("= in key") << QByteArray("a=b") << QByteArray("v");
        QTest::newRow("empty key") << QByteArray(" ") << QByteArray("v");
        QTest::newRow("key read as a comment") << QByteArray(" ;x") << QByteArray("v");
        QTest::newRow("key read as a section") << QByteArray("[x") << QByteArray("y]");
    }
    void lineBreaksInAWriteAreRefusedAndChangeNothing() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        dir->putIni("[ImpressaoAR]\nSenha=x\n");
        QVERIFY_THROWS_EXCEPTION(core::Error,
                                 core::IniFile().writeValue("ImpressaoAR", key, value));
        QCOMPARE(dir->iniContents(), QByteArray("[ImpressaoAR]\nSenha=x\n"));
    }

    void unreadableFileThrows() {
        QVERIFY(QDir(dir->path()).mkpath("ini/QRX.ini"));  // a directory where the file should be
        try {
            core::IniFile ini;
            QFAIL("no error");
        } catch (const core::Error& e) {
            QVERIFY2(e.message().contains("QRX.ini"), qPrintable(e.message()));
        }
    }

    void unwritableDirectoryThrows() {
        {
            QFile blocker(dir->path() + "/ini");  // a file where the directory should be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        core::IniFile ini;  // nothing to read: the path is no file
        try {
            ini.writeString("Impressora", "PrtZebra", "Z");
            QFAIL("no error");
        } catch (const core::Error& e) {
            QVERIFY2(e.message().contains("ini"), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
