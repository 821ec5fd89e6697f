// The settings file: reading rules, writes that keep everything else byte for byte, and errors.

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <future>
#include <thread>

#include "common/TempProgramDir.h"
#include "core/Error.h"
#include "core/IniFile.h"
#include "core/ProgramDir.h"

namespace {

// Permissions stop a user, not root: a root test acts as this user (file-system ids of the
// calling thread only) who owns the settings file but not its directory.
constexpr uid_t kNobody = 65534;
// Only an effective user id of 0 lets permission bits be ignored, so the helpers below switch
// identities or hand files over only in that case and do nothing otherwise.
bool isRoot() { return ::geteuid() == 0; }

// Scoped switch of the calling thread's file-system ids to the unprivileged user. The group is
// changed first and restored last, so each group change is made while the file-system user id is
// still 0.
struct ActAsNobody {
    // Set only when the ids were really switched, so the destructor undoes exactly what the
    // constructor did; in a non-root run both are no-ops.
    const bool on;
    // A false argument keeps the current ids; the kill test passes whether it saves in place, so
    // only that path reads as the other user.
    explicit ActAsNobody(bool when = true) : on(when && isRoot()) {
        if (!on) return;
        ::setfsgid(kNobody);
        ::setfsuid(kNobody);
    }
    ~ActAsNobody() {
        if (!on) return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
};

// Makes the ini directory read-only for whoever saves, leaving the file writable.
bool makeIniDirReadOnly(const TempProgramDir& dir) {
    // For root, the settings file is given to the unprivileged user and the program directory set
    // to 0755 so that user can reach it. If either step fails, false comes back before the ini
    // directory is touched.
    if (isRoot() && (::chown(qPrintable(dir.iniPath()), kNobody, kNobody) != 0 ||
                     ::chmod(qPrintable(dir.path()), 0755) != 0))
        return false;
    // 0555 removes write permission on the ini directory for everyone root is not. Callers must
    // set it back to 0755, or the temporary directory could not be emptied.
    return ::chmod(qPrintable(dir.path() + "/ini"), 0555) == 0;
}

// A missing or unopenable file gives a marker instead of empty bytes, so it is never taken for an
// empty file.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The settings file with [Triagem] Dado holding this value, as the kill test's helper writes it.
QByteArray withDado(const QByteArray& value) {
    // The two contents used by the kill test differ in length (40,000 against 25,000 bytes of
    // Dado). A file cut short or mixed from both therefore equals neither.
    return "[Balanca]\nModelo=TOLEDO\n\n[Triagem]\nUsaBalanca=1\nDado=" + value +
           "\nImprime=2\n\n[ImpressaoAR]\nUsuario=u\n";
}

// A journal in its stored form: magic, body length, body SHA-256, then the body (the settings
// file's path, a line break, the new content).
QByteArray journalOf(const QByteArray& path, const QByteArray& content) {
    // For path "/p/QRX.ini" (10 bytes) and content "[S]\nk=new\n" (10 bytes), the body is 21 bytes
    // long, so the second line reads 21. The damage cases below edit that number, the hash-covered
    // content, or drop the header altogether.
    const QByteArray body = path + '\n' + content;
    // The length and the SHA-256 cover only the body, not the magic line. A journal cut short or
    // with a changed byte fails one of the two checks.
    return "printcenter-settings-journal 2\n" + QByteArray::number(body.size()) + '\n' +
           QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + '\n' + body;
}

}  // namespace

// Each test function, and each data row, runs against a fresh program directory made in init and
// removed in cleanup. The state directory is shared by the whole test case.
class TestIniFile : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProgramDir> dir;
    // Points XDG_STATE_HOME away from the real user's state, so journals of in-place saves land in
    // a directory that is removed at the end.
    QTemporaryDir state;  // the user's state directory, for the journals of in-place saves

  private slots:
    // The environment variable is set here, before any settings object exists, since the journal
    // location comes from it.
    void initTestCase() {
        QVERIFY(state.isValid());
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        // A non-root run owns the temporary state directory already and can make the journal
        // directories itself.
        if (!isRoot()) return;
        // The user that root's saves act as keeps its journals there.
        QVERIFY(QDir().mkpath(state.path() + "/printcenter/settings-journal"));
        // The empty entry stands for the state directory itself. Every level down to the journal
        // directory must belong to the unprivileged user, or its in-place saves could not write a
        // journal.
        for (const char* sub : {"", "/printcenter", "/printcenter/settings-journal"})
            QVERIFY(::chown(qPrintable(state.path() + sub), kNobody, kNobody) == 0);
    }
    // A new program directory per test, so files left by one row cannot change the next one's
    // outcome.
    void init() { dir = std::make_unique<TempProgramDir>(); }
    void cleanup() { dir.reset(); }

    void pathFollowsTheProgramDirectoryAtEachOperation() {
        QCOMPARE(core::IniFile().path(), dir->path() + "/ini/QRX.ini");
        QTemporaryDir other;
        // After the override, a newly made object writes under the other directory and creates its
        // ini subdirectory there. The first directory gets no file.
        core::setProgramDirOverride(other.path());
        core::IniFile().writeString("A", "k", "v");
        QVERIFY(QFile::exists(other.path() + "/ini/QRX.ini"));
        QVERIFY(!QFile::exists(dir->iniPath()));
    }

    void missingFileReadsEmptyAndCreatesNothing() {
        // Reading a missing file gives empty bytes or the given default, and neither the
        // constructor nor the reads create the ini directory.
        const core::IniFile ini;
        QCOMPARE(ini.readValue("Impressora", "PrtZebra"), QByteArray());
        QCOMPARE(ini.readString("ImpressaoAR", "URL", "0"), QString("0"));
        QVERIFY(!QDir(dir->path() + "/ini").exists());
    }

    void reading_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        // The reading test passes "<def>" as the default, so an empty value that was found ("empty
        // value is a value") can be told apart from a key that was not.
        QTest::addColumn<QByteArray>("expected");  // "<def>": the default came back
        QTest::newRow("plain") << QByteArray("[S]\nk=v\n") << QByteArray("S") << QByteArray("k")
                               << QByteArray("v");
        // The length 20 keeps the NUL byte, at which a plain C string would end, and leaves off
        // the final line break. Trimming turns " \t\x01k \x1f" into "k" and " \t v w\x02\x00\x0b"
        // into "v w", keeping the inner blank.
        QTest::newRow("bytes 0-32 trimmed at both ends of key and value")
            << QByteArray("[S]\n \t\x01k \x1f= \t v w\x02\x00\x0b\n", 20) << QByteArray("S")
            << QByteArray("k") << QByteArray("v w");
        QTest::newRow("letter case of section and key ignored")
            << QByteArray("[impressora]\nprtzebra=Z\n") << QByteArray("Impressora")
            << QByteArray("PrtZebra") << QByteArray("Z");
        // With CR as the only line end, "two" is a line of its own and not part of the value.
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
        // With duplicate keys, the first one in the section wins.
        QTest::newRow("first of two equal keys") << QByteArray("[S]\nk=1\nk=2\n") << QByteArray("S")
                                                 << QByteArray("k") << QByteArray("1");
        QTest::newRow("key of another section")
            << QByteArray("[T]\nk=1\n[S]\nj=2\n") << QByteArray("S") << QByteArray("k")
            << QByteArray("<def>");
        // The key exists only in a later section, so the read gives the default. The write test
        // below uses the same file and leaves that later key untouched.
        QTest::newRow("same key only in a later section")
            << QByteArray("[ImpressaoAR]\nUsuario=u\n\n[Triagem]\nURL=x\n")
            << QByteArray("ImpressaoAR") << QByteArray("URL") << QByteArray("<def>");
        // The byte-order mark must not turn the first section header into an unknown line.
        QTest::newRow("UTF-8 byte-order mark before the first section")
            << QByteArray("\xEF\xBB\xBF[Triagem]\nImprime=2\n") << QByteArray("Triagem")
            << QByteArray("Imprime") << QByteArray("2");
        QTest::newRow("missing section") << QByteArray("[T]\nk=1\n") << QByteArray("S")
                                         << QByteArray("k") << QByteArray("<def>");
        QTest::newRow("comment line is no key") << QByteArray("[S]\n;k=1\n") << QByteArray("S")
                                                << QByteArray("k") << QByteArray("<def>");
        // Values come back as raw bytes, with no decoding, so invalid UTF-8 survives unchanged.
        QTest::newRow("raw bytes, not UTF-8")
            << QByteArray("[S]\nk=\xe9\xff\x80!\n") << QByteArray("S") << QByteArray("k")
            << QByteArray("\xe9\xff\x80!");
        // Blanks outside the brackets and inside them, around the name, are both trimmed.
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
        // Shared by several rows: a comment line, a value that is not valid UTF-8 and a key with
        // blanks around it. All of them must survive a write elsewhere byte for byte.
        const QByteArray foreign =
            "; comment\n[ImpressaoAR]\nImprimeTres=1\nSenha=\xf0\x81\xfe\n\n[Balanca]\n  Porta = "
            "COM1 \n\n";
        // The existing key is found regardless of letter case and keeps its lower-case spelling;
        // only the bytes after "=" change.
        QTest::newRow("changed key keeps its place and spelling")
            << QByteArray(foreign + "[Impressora]\nprtzebra=Old\nImpZebra=0\n")
            << QByteArray("Impressora") << QByteArray("PrtZebra") << QByteArray("New")
            << QByteArray(foreign + "[Impressora]\nprtzebra=New\nImpZebra=0\n");
        // The new key goes after the section's last key, so the blank line still separates it from
        // [Balanca].
        QTest::newRow("new key after the section's last key, before its blank line")
            << QByteArray("[Impressora]\nPrtZebra=Z\n\n[Balanca]\nPorta=COM1\n")
            << QByteArray("Impressora") << QByteArray("ImpZebra") << QByteArray("1")
            << QByteArray("[Impressora]\nPrtZebra=Z\nImpZebra=1\n\n[Balanca]\nPorta=COM1\n");
        // The input ends with a single line break. The write adds one more to make a blank line,
        // then the new section.
        QTest::newRow("new section at the end after a blank line")
            << QByteArray(foreign.chopped(1)) << QByteArray("Impressao")
            << QByteArray("ImprimeData") << QByteArray("0")
            << QByteArray(foreign + "[Impressao]\nImprimeData=0\n");
        // The line-break style is taken from the file. The unterminated "x=1" gets its CR LF
        // before the blank line and the new section.
        QTest::newRow("CR LF file stays CR LF; last line gets its break")
            << QByteArray("[A]\r\nx=1") << QByteArray("B") << QByteArray("y") << QByteArray("2")
            << QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
        // The write goes into the earlier section, after its last key. The [Triagem] URL, which
        // matches the key by name, stays as it was.
        QTest::newRow("key of an earlier section: the later section's same key untouched")
            << QByteArray("[ImpressaoAR]\nUsuario=u\n\n[Triagem]\nURL=x\n")
            << QByteArray("ImpressaoAR") << QByteArray("URL") << QByteArray("0")
            << QByteArray("[ImpressaoAR]\nUsuario=u\nURL=0\n\n[Triagem]\nURL=x\n");
        // The byte-order mark stays the first bytes, [Triagem] is still found behind it and is
        // written in place, and no second mark is added.
        QTest::newRow("byte-order mark kept, its first section written, not added again")
            << QByteArray("\xEF\xBB\xBF[Triagem]\r\nImprime=2\r\n\r\n[Balanca]\r\nModelo=X\r\n")
            << QByteArray("Triagem") << QByteArray("Imprime") << QByteArray("3")
            << QByteArray("\xEF\xBB\xBF[Triagem]\r\nImprime=3\r\n\r\n[Balanca]\r\nModelo=X\r\n");
        // No file exists beforehand. The expected 25 bytes are "[ImpressaoAR]" (13), the line
        // break, "Senha=" (6), the 4 raw value bytes and the final line break.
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
        // A null before, unlike an empty one, means no file is created, so the write has to create
        // the file.
        if (!before.isNull()) dir->putIni(before);
        core::IniFile().writeValue(section, key, value);
        QCOMPARE(dir->iniContents(), after);
    }

    void eachWriteReachesTheDiskAtOnce() {
        core::IniFile ini;
        // The non-ASCII value is checked in the file after the call returns, so each write is
        // saved without any explicit flush or close.
        ini.writeString("Impressora", "PrtZebra", "Zebra ZD220 ção");
        QCOMPARE(dir->iniContents(), QByteArray("[Impressora]\nPrtZebra=Zebra ZD220 ção\n"));
        ini.writeString("Impressora", "PrtLaser", "");
        QCOMPARE(dir->iniContents(),
                 QByteArray("[Impressora]\nPrtZebra=Zebra ZD220 ção\nPrtLaser=\n"));
        QCOMPARE(core::IniFile().readString("Impressora", "PrtZebra"), QString("Zebra ZD220 ção"));
        QCOMPARE(core::IniFile().readString("Impressora", "PrtLaser", "x"), QString());
        // Only the settings file remains in the directory: the saves leave no temporary or backup
        // file beside it.
        QCOMPARE(QDir(dir->path() + "/ini").entryList(QDir::Files), QStringList{"QRX.ini"});
    }

    void unreadableWritesAreRefusedAndChangeNothing_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        // A line break in the value would let it start a new line, here a section header, when the
        // file is read back.
        QTest::newRow("LF in value") << QByteArray("Senha") << QByteArray("a\n[Impressora]");
        QTest::newRow("CR in value") << QByteArray("Senha") << QByteArray("a\rb");
        // An "=" in the key would make the read split at the wrong place. The blank key trims to
        // nothing, and " ;k" and "[k]" would be read back as a comment and a section header.
        QTest::newRow("= in key") << QByteArray("a=b") << QByteArray("v");
        QTest::newRow("empty key") << QByteArray(" ") << QByteArray("v");
        QTest::newRow("key read back as a comment") << QByteArray(" ;k") << QByteArray("v");
        QTest::newRow("key read back as a section") << QByteArray("[k]") << QByteArray("v");
    }
    void unreadableWritesAreRefusedAndChangeNothing() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        dir->putIni("[ImpressaoAR]\nSenha=x\n");
        // Each of these must throw before anything is written; the next line checks the file byte
        // for byte.
        QVERIFY_THROWS_EXCEPTION(core::Error,
                                 core::IniFile().writeValue("ImpressaoAR", key, value));
        QCOMPARE(dir->iniContents(), QByteArray("[ImpressaoAR]\nSenha=x\n"));
    }

    // Only the file is writable, not its directory: the save cannot put a temporary file
    // beside it and writes the file in place, behind a journal that is gone afterwards.
    void fileWritableInAReadOnlyDirectoryIsWrittenInPlace() {
        dir->putIni("[ImpressaoAR]\nSenha=x\n");
        const QString ini = dir->path() + "/ini";
        // From here on, no temporary file can be created beside the settings file, for the
        // unprivileged user in a root run or for the test user otherwise.
        QVERIFY(makeIniDirReadOnly(*dir));
        QString error;
        {
            // The scope closes before the directory mode is restored, so the restore runs with the
            // test's own ids.
            ActAsNobody nobody;
            try {
                core::IniFile().writeValue("Impressora", "PrtZebra", "Z");
            } catch (const core::Error& e) {
                error = e.message();
            }
        }
        ::chmod(qPrintable(ini), 0755);
        // An empty message means no exception was thrown: the in-place path counts as a successful
        // save.
        QCOMPARE(error, QString());
        QCOMPARE(dir->iniContents(),
                 QByteArray("[ImpressaoAR]\nSenha=x\n\n[Impressora]\nPrtZebra=Z\n"));
        // After a successful in-place save, its journal has been removed.
        QVERIFY(!QFile::exists(core::IniFile::journalPath(dir->iniPath())));
        // No temporary file was left in the ini directory either.
        QCOMPARE(QDir(ini).entryList(QDir::Files), QStringList{"QRX.ini"});
    }

    // The file read-only for the operator in a directory the operator cannot write: the save
    // fails with the write error and leaves no journal, so neither the next start nor a start
    // after the file has become writable again sees the rejected value.
    void aSaveThatFailsLeavesNothingBehind() {
        const QByteArray admin = "[Impressora]\nPrtZebra=Admin\n";
        dir->putIni(admin);
        const QString ini = dir->path() + "/ini";
        // Modes are restored on every exit, including a failed check, so the temporary directory
        // can still be removed.
        const auto restore = qScopeGuard([&] {
            ::chmod(qPrintable(ini), 0755);
            ::chmod(qPrintable(dir->iniPath()), 0644);
        });
        // Root's saves act as another user: root keeps the directory and the file.
        QVERIFY(::chmod(qPrintable(dir->path()), 0755) == 0);
        // In a root run, the directory stays root's own and writable only by root, which the
        // unprivileged user cannot use. Otherwise it is made read-only outright.
        QVERIFY(::chmod(qPrintable(ini), isRoot() ? 0755 : 0555) == 0);
        // With the file read-only as well, neither the replace-beside path nor the in-place path
        // can succeed.
        QVERIFY(::chmod(qPrintable(dir->iniPath()), 0444) == 0);
        const QString journal = core::IniFile::journalPath(dir->iniPath());
        QString error;
        {
            ActAsNobody nobody;
            try {
                core::IniFile().writeString("Impressora", "PrtZebra", "Rejected");
            } catch (const core::Error& e) {
                error = e.message();
            }
            // The save must fail with the write error, not any other error.
            QVERIFY2(error.startsWith("Não foi possível gravar o arquivo de configurações"),
                     qPrintable(error));
            // A journal left after the failure could be replayed later and bring back the rejected
            // value.
            QVERIFY(!QFile::exists(journal));
            QCOMPARE(core::IniFile().readValue("Impressora", "PrtZebra"), QByteArray("Admin"));
        }
        // Making the file writable again is what would let a stray journal be applied on the next
        // start; the read below shows none is.
        QVERIFY(::chmod(qPrintable(dir->iniPath()), 0666) == 0);
        {
            ActAsNobody nobody;
            QCOMPARE(core::IniFile().readValue("Impressora", "PrtZebra"), QByteArray("Admin"));
        }
        QCOMPARE(dir->iniContents(), admin);
    }

    // A FIFO, a link or an oversized file as the settings file or its journal is unreadable,
    // with the settings file's read error, and is never waited on. Such a journal is set aside,
    // not replayed, and the next object reads the file.
    void specialFilesAreUnreadableAndNeverWaitedOn_data() {
        // In the journal rows, the settings file is an ordinary file and the journal is the odd
        // one.
        QTest::addColumn<bool>("journal");  // the journal is the odd file, not the settings file
        QTest::addColumn<QString>("kind");  // "fifo", "link" or "huge"
        QTest::newRow("settings file is a FIFO") << false << "fifo";
        QTest::newRow("settings file is a link") << false << "link";
        QTest::newRow("settings file of 1 GiB") << false << "huge";
        QTest::newRow("journal is a FIFO") << true << "fifo";
        QTest::newRow("journal is a link to a whole journal") << true << "link";
    }
    void specialFilesAreUnreadableAndNeverWaitedOn() {
        QFETCH(bool, journal);
        QFETCH(QString, kind);
        const QByteArray settings = "[S]\nk=old\n";
        const QString journalPath = core::IniFile::journalPath(dir->iniPath());
        // The journal directory may not exist yet; the FIFO or link must be created inside it.
        QVERIFY(QDir().mkpath(QFileInfo(journalPath).absolutePath()));
        // Removing the journal and its aside copy on any exit keeps the shared state directory
        // clean for the next row.
        const auto cleanUp = qScopeGuard([&] {
            for (const QString& f : {journalPath, journalPath + ".damaged"}) QFile::remove(f);
        });
        QString odd = dir->iniPath();
        if (journal) {
            dir->putIni(settings);
            odd = journalPath;
        } else {
            // For settings-file rows, only the ini directory is made, so the odd file can be
            // created at the settings path.
            QVERIFY(QDir(dir->path()).mkpath("ini"));
        }
        const QString elsewhere = state.filePath("elsewhere");
        if (kind == "fifo") QVERIFY(::mkfifo(qPrintable(odd), 0600) == 0);
        if (kind == "link") {
            // A target that the old object would read: a whole journal of this file, or
            // settings of its own.
            QFile target(elsewhere);
            QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The linked journal is whole and valid but holds "planted". If it were followed and
            // replayed, the read below would give that value instead of "old".
            target.write(journal ? journalOf(QFileInfo(dir->iniPath()).absoluteFilePath().toUtf8(),
                                             "[S]\nk=planted\n")
                                 : settings);
            target.close();
            QVERIFY(QFile::link(elsewhere, odd));
        }
        if (kind == "huge") {
            QFile huge(odd);
            QVERIFY(huge.open(QIODevice::WriteOnly));
            // resize gives a 1 GiB length without writing the data, so the size alone has to make
            // the file unreadable.
            QVERIFY(huge.resize(qint64(1) << 30));  // sparse
        }

        // Made on another thread: a FIFO opened to read waits for a writer, which this thread
        // then plays once, so that a hang fails the test instead of stopping the suite.
        auto made = std::async(std::launch::async, [&]() -> QString {
            try {
                core::IniFile ini(dir->iniPath());
                return "read: " + ini.readString("S", "k");
            } catch (const core::Error& e) {
                return e.message();
            }
        });
        // Sixty seconds separates a blocked open from a slow machine.
        if (made.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Opening the FIFO for writing without blocking releases a reader stuck in open. If no
            // reader is waiting, the open fails and nothing needs closing.
            const int w = ::open(qPrintable(odd), O_WRONLY | O_NONBLOCK);
            if (w >= 0) ::close(w);
            made.wait();
            QFAIL("making the object waited on the FIFO");
        }
        const QString message = made.get();
        // The message names the odd file itself, in native separators, even when that file is the
        // journal rather than the settings file.
        QVERIFY2(message.startsWith("Não foi possível ler o arquivo de configurações \"" +
                                    QDir::toNativeSeparators(odd) + "\""),
                 qPrintable(message));
        if (!journal) return;
        // exists follows links and reports false for a dangling one, so the link case is also
        // checked with isSymLink.
        QVERIFY(!QFileInfo::exists(journalPath) && !QFileInfo(journalPath).isSymLink());
        struct stat aside {};
        // lstat inspects the aside entry itself rather than what a link points to, so it must
        // still be the same FIFO or link, moved and not copied.
        QVERIFY(::lstat(qPrintable(journalPath + ".damaged"), &aside) == 0);
        QVERIFY(kind == "link" ? S_ISLNK(aside.st_mode) : S_ISFIFO(aside.st_mode));
        // A new object reads the untouched settings file, so the set-aside journal was never
        // replayed.
        QCOMPARE(core::IniFile().readValue("S", "k"), QByteArray("old"));
        QCOMPARE(dir->iniContents(), settings);
    }

    // An in-place save cut short after its journal was complete: the next object finishes
    // it, whatever the file held then; a journal of another file, or of a file removed
    // since, is not applied. A journal that its header does not prove whole (cut short,
    // changed, or of the first format, which had no check) is never replayed: the file stays
    // as it is and the journal is put aside, byte for byte.
    void aJournalLeftBehindIsCompletedOnlyWhenWhole_data() {
        QTest::addColumn<QByteArray>("file");  // "<missing>": no settings file
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("journalAfter");  // "gone", "kept" or "aside"
        // cut is the new content missing its last two bytes: a file that the in-place write left
        // cut short.
        const QByteArray cut = "[S]\nk=ne", old = "[S]\nk=old\n", now = "[S]\nk=new\n";
        QTest::newRow("file cut short") << cut << "" << now << "gone";
        QTest::newRow("file emptied") << QByteArray("") << "" << now << "gone";
        QTest::newRow("file already written") << now << "" << now << "gone";
        // A journal naming another path is neither applied nor set aside; it stays where it is.
        QTest::newRow("journal of another file") << old << "other file" << old << "kept";
        // The journal is dropped and the settings file is not created again from it.
        QTest::newRow("file removed since")
            << QByteArray("<missing>") << "" << QByteArray("<missing>") << "gone";
        QTest::newRow("journal cut short") << old << "cut" << old << "aside";
        QTest::newRow("a content byte changed") << old << "flip" << old << "aside";
        QTest::newRow("length says more") << old << "length" << old << "aside";
        // The bare body with no header: it cannot be proved whole, so it is set aside.
        QTest::newRow("journal of the first format, no check")
            << old << "first format" << old << "aside";
        QTest::newRow("damaged journal, file removed since")
            << QByteArray("<missing>") << "cut" << QByteArray("<missing>") << "aside";
    }
    void aJournalLeftBehindIsCompletedOnlyWhenWhole() {
        QFETCH(QByteArray, file);
        QFETCH(QString, damage);
        QFETCH(QByteArray, expected);
        QFETCH(QString, journalAfter);
        if (file != "<missing>") dir->putIni(file);
        const QString journalPath = core::IniFile::journalPath(dir->iniPath());
        QVERIFY(QDir().mkpath(QFileInfo(journalPath).absolutePath()));
        // The journal names the file by its absolute path in UTF-8; the same form is used here, so
        // only the "other file" row differs.
        const QByteArray path = QFileInfo(dir->iniPath()).absoluteFilePath().toUtf8();
        const QByteArray content = "[S]\nk=new\n";
        QByteArray journal =
            journalOf(damage == "other file" ? "/elsewhere/QRX.ini" : path, content);
        // Drops "ew\n" from the end of the content, so the body is shorter than its stated length.
        if (damage == "cut") journal.chop(3);
        // In "new\n", size minus 3 is the "e", so the content becomes "nNw\n". The length still
        // matches but the SHA-256 does not.
        if (damage == "flip") journal[journal.size() - 3] = 'N';
        // The second line holds the body length. It is raised by one, for instance 21 to 22, while
        // the body stays the same.
        if (damage == "length") {
            const qsizetype at = journal.indexOf('\n') + 1;
            const qsizetype end = journal.indexOf('\n', at);
            journal.replace(at, end - at,
                            QByteArray::number(journal.mid(at, end - at).toInt() + 1));
        }
        if (damage == "first format") journal = path + '\n' + content;
        // A lambda, so the same damaged journal can be put back for the second round below.
        auto putJournal = [&] {
            QFile j(journalPath);
            QVERIFY(j.open(QIODevice::WriteOnly));
            j.write(journal);
        };
        putJournal();
        const auto cleanUp = qScopeGuard([&] {
            for (const QString& f :
                 {journalPath, journalPath + ".damaged", journalPath + ".damaged.2"})
                QFile::remove(f);
        });

        // Constructing the object is enough to handle the journal; nothing is written afterwards.
        const core::IniFile ini;
        QCOMPARE(dir->iniContents(), expected);
        // Both contents have the shape "[S]\nk=xxx\n", so bytes 6 to 8 are the value: "new" or
        // "old".
        QCOMPARE(ini.readValue("S", "k"),
                 expected == "<missing>" ? QByteArray() : expected.mid(6, 3));
        QCOMPARE(QFile::exists(journalPath), journalAfter == "kept");
        QCOMPARE(QFile::exists(journalPath + ".damaged"), journalAfter == "aside");
        if (journalAfter != "aside") return;
        QCOMPARE(fileBytes(journalPath + ".damaged"), journal);
        // A second damaged journal does not take the place of the first.
        putJournal();
        core::IniFile again;
        QCOMPARE(fileBytes(journalPath + ".damaged"), journal);
        QCOMPARE(fileBytes(journalPath + ".damaged.2"), journal);
        QCOMPARE(dir->iniContents(), expected);
    }

    // A helper program saves in a loop and is killed at a random moment, 1,000 times per path;
    // after the next start has read the file, it holds the old or the new content, whole.
    void aKillDuringASaveLeavesTheOldOrTheNewSettings_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("file replaced beside") << false;
        QTest::newRow("file written in place (read-only directory)") << true;
    }
    void aKillDuringASaveLeavesTheOldOrTheNewSettings() {
        QFETCH(bool, inPlace);
        // A thousand kills per path make it likely that some land inside a save.
        constexpr int kKills = 1000;
        const QByteArray a = withDado(QByteArray(40000, 'a')), b = withDado(QByteArray(25000, 'b'));
        dir->putIni(a);
        const QString ini = dir->path() + "/ini";
        const auto restore = qScopeGuard([&] { ::chmod(qPrintable(ini), 0755); });
        // The saver's phase: 1 while it is inside a save.
        const QString phasePath = state.filePath("saver-phase");
        // Only the first byte counts: the helper sets it to 1 inside a save.
        auto phase = [&] { return fileBytes(phasePath).left(1); };
        {
            QFile f(phasePath);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Starts at 0, so a kill before the helper's first save does not count as inside one.
            f.write(QByteArray(1, '\0'));
        }
        QStringList args{dir->iniPath(), phasePath};
        if (inPlace) {
            QVERIFY(makeIniDirReadOnly(*dir));
            // In a root run, the helper is given the unprivileged user's id, so its saves meet the
            // read-only directory as that user.
            if (isRoot()) args << QString::number(kNobody);
        }
        const QString journal = core::IniFile::journalPath(dir->iniPath());
        int cutShort = 0, journalsLeft = 0, newContent = 0, insideSave = 0;
        for (int kill = 0; kill < kKills; ++kill) {
            QProcess saver;
            saver.start(INIFILE_SAVER, args);
            QVERIFY2(saver.waitForStarted(60000), "the saver did not start");
            // The kill is timed only after the helper's first output, so every process has begun
            // saving before it is killed.
            QVERIFY2(saver.waitForReadyRead(60000),
                     qPrintable("the saver did not save: " + saver.readAllStandardError()));
            // A random delay of 0 to 2,999 microseconds spreads the kills over the save's steps.
            std::this_thread::sleep_for(
                std::chrono::microseconds(QRandomGenerator::global()->bounded(3000)));
            saver.kill();
            QVERIFY2(saver.waitForFinished(60000), "the saver did not end");
            // A crash exit shows the kill ended the helper, not the helper's own return.
            QVERIFY2(saver.exitStatus() == QProcess::CrashExit,
                     qPrintable("the saver ended by itself: " + saver.readAllStandardError()));

            insideSave += phase() == QByteArray(1, '\1');
            // The raw state before the next start, counted only for the report; a cut-short file
            // here is allowed if the read repairs it.
            const QByteArray raw = fileBytes(dir->iniPath());
            cutShort += raw != a && raw != b;
            journalsLeft += QFile::exists(journal);
            QByteArray value;
            {
                // The in-place path's journal can only be replayed by a user who can write the
                // file, so the read runs as that user.
                ActAsNobody nobody(inPlace);  // the next start, as the same user
                value = core::IniFile(dir->iniPath()).readValue("Triagem", "Dado");
            }
            const QByteArray now = fileBytes(dir->iniPath());
            // The check follows the read, since constructing the object completes or drops any
            // journal first.
            QVERIFY2(now == a || now == b,
                     qPrintable(QString("kill %1: %2 bytes, neither the old nor the new content")
                                    .arg(kill)
                                    .arg(now.size())));
            QCOMPARE(value, now == a ? QByteArray(40000, 'a') : QByteArray(25000, 'b'));
            // After the read, no journal may remain for the next kill to find.
            QVERIFY(!QFile::exists(journal));
            newContent += now == b;
        }
        qInfo(
            "%d kills: %d inside a save, %d left the file itself cut short, %d a journal; all "
            "read whole (%d with the content of the other value)",
            kKills, insideSave, cutShort, journalsLeft, newContent);
        // Kills that all land between saves would prove nothing.
        QVERIFY2(insideSave > 0, "no kill landed inside a save");
    }

    void aSaveRemovesLeftoverTemporaryFilesOfEarlierSaves() {
        dir->putIni("[S]\nk=1\n");
        const QString ini = dir->path() + "/ini/";
        // Leftovers are "QRX.ini." plus exactly six letters or digits. The other names miss that
        // by length, by a hyphen, by a suffix or by base name, and must survive.
        const QStringList leftovers = {"QRX.ini.Ab12Cd", "QRX.ini.zzzzzz"};
        const QStringList others = {"QRX.ini.bak", "QRX.ini.Ab12Cd7", "QRX.ini.ab-cde",
                                    "QRX.ini.abcdef.tmp", "OUTRO.ini.abcdef"};
        for (const QString& name : leftovers + others) {
            QFile f(ini + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Half-written content, so the leftovers look like temporary files from an interrupted
            // save.
            f.write("[S]\nk=half");
        }
        core::IniFile().writeValue("S", "k", "2");
        QStringList expected = others;
        expected << "QRX.ini";
        expected.sort();
        // Sorting both lists by name makes the comparison independent of directory order.
        QCOMPARE(QDir(ini).entryList(QDir::Files, QDir::Name), expected);
        QCOMPARE(dir->iniContents(), QByteArray("[S]\nk=2\n"));
    }

    void unreadableFileThrows() {
        // A directory at the file's path makes the constructor's read fail, and the message must
        // name the file.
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
            // A plain file at the ini directory's path, so no directory can be created there.
            QFile blocker(dir->path() + "/ini");  // a file where the directory should be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // Construction succeeds because there is nothing to read; only the write must fail, naming
        // the path.
        core::IniFile ini;  // nothing to read: the path is no file
        try {
            ini.writeString("Impressora", "PrtZebra", "Z");
            QFAIL("no error");
        } catch (const core::Error& e) {
            QVERIFY2(e.message().contains("ini"), qPrintable(e.message()));
        }
    }
};

// The tests need an event loop but no GUI, so the application is made without one.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
