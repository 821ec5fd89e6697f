// Registration of the program with the desktop, in a throwaway home: the desktop entry is valid
// and opening a .qrx file through the desktop's openers runs the program with the file's path.
// A stub stands in for the program and records its arguments.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "app/E2eHarness.h"

namespace {

const QString scripts = QStringLiteral(TESTS_DIR "/../packaging");

bool writeExecutable(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(text);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

class TestPackaging : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    QString home, job, record;
    QProcessEnvironment env;

    // A stub program at path: writes each argument on a line of the record file.
    void stubAt(const QString& path) {
        QVERIFY(writeExecutable(path,
                                "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + "'\n"));
    }
    QString recorded() {
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(record) && !deadline.hasExpired()) QThread::msleep(50);
        QThread::msleep(100);
        QFile f(record);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : "<none>";
    }
    void opensWithTheStub(const QString& entry) {
        QByteArray out;
        QCOMPARE(e2e::run("desktop-file-validate", {entry}, env, &out), 0);
        QCOMPARE(out, QByteArray());
        QFile::remove(record);
        QCOMPARE(e2e::run("gio", {"open", job}, env), 0);
        QCOMPARE(recorded(), job);
    }

  private slots:
    void init() {
        root = std::make_unique<QTemporaryDir>();
        home = root->path() + "/home";
        QDir().mkpath(home);
        job = root->path() + "/trabalho.qrx";
        QFile f(job);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?>\n<qrx/>\n");
        f.close();
        record = root->path() + "/ran.txt";
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP",
                              "DESKTOP_SESSION", "DBUS_SESSION_BUS_ADDRESS", "BROWSER"})
            env.remove(v);
        env.insert("XDG_DATA_DIRS", "/usr/share");
    }

    void registeredProgramOpensJobFiles_data() {
        QTest::addColumn<QString>("dir");
        QTest::newRow("plain path") << "prog";
        QTest::newRow("blanks and accents") << "Central de Impressão";
        QTest::newRow("quote, dollar, backquote, backslash") << "a\"b$c`d\\e";
    }
    void registeredProgramOpensJobFiles() {
        QFETCH(QString, dir);
        const QString program = root->path() + "/" + dir + "/printcenter";
        stubAt(program);
        QCOMPARE(e2e::run("bash", {scripts + "/install.sh", program}, env), 0);
        opensWithTheStub(home + "/.local/share/applications/printcenter.desktop");
    }

    // xdg-open without a desktop environment reads the Exec key with a plain shell split, so it
    // runs the program of a path without reserved characters. It learns a file's type from the
    // `mimetype` tool, which the install script provides; without it the job is plain XML and
    // nothing opens it.
    void xdgOpenWithoutADesktopEnvironment() {
        const QString program = root->path() + "/prog/printcenter";
        stubAt(program);
        QCOMPARE(e2e::run("bash", {scripts + "/install.sh", program}, env), 0);
        // Looked at, not needed: a display number that no server uses.
        env.insert("DISPLAY", ":9731");
        QFile::remove(record);
        QCOMPARE(e2e::run("xdg-open", {job}, env), 0);
        QCOMPARE(recorded(), job);
    }

    // `make install`: the program in its own directory with img/, the desktop entry naming
    // it, and the .qrx type.
    void installRulesRegisterTheInstalledProgram() {
        const QString build = QFileInfo(QStringLiteral(PROGRAM_PATH)).absolutePath() + "/../..";
        const QString prefix = root->path() + "/prefixo com espaço";
        QByteArray out;
        QCOMPARE(e2e::run("cmake", {"--install", build, "--prefix", prefix}, env, &out), 0);
        const QString program = prefix + "/lib/printcenter/printcenter";
        QVERIFY(QFileInfo(program).isExecutable());
        QVERIFY(QFileInfo(prefix + "/lib/printcenter/img").isDir());
        QVERIFY(QFile::exists(prefix + "/share/mime/packages/printcenter-qrx.xml"));

        // Registered as the user's data directory, with the stub in the program's place.
        QFile::remove(program);
        stubAt(program);
        env.insert("XDG_DATA_HOME", prefix + "/share");
        QCOMPARE(e2e::run("update-mime-database", {prefix + "/share/mime"}, env), 0);
        QCOMPARE(e2e::run("update-desktop-database", {prefix + "/share/applications"}, env), 0);
        opensWithTheStub(prefix + "/share/applications/printcenter.desktop");
    }
};

QTEST_GUILESS_MAIN(TestPackaging)
#include "tst_packaging.moc"
