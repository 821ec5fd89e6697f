// The running instance's lock, socket and queue file, in one process: the lock is refused at
// once when it is not this user's, a job is on disk before its start hears that it was taken (and
// one that cannot be kept gets no word), and a start that never finishes its message is dropped.

#include <unistd.h>

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "common/FileSizeLimit.h"
#include "common/TempProgramDir.h"
#include "core/HandOverMessage.h"
#include "ui/Application.h"
#include "ui/SingleInstance.h"

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;
    std::unique_ptr<TempProgramDir> dir;

    static QByteArray fileBytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

  private slots:
    void initTestCase() {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        dir = std::make_unique<TempProgramDir>();
    }

    // A link planted under the lock's name is not followed (nothing is created at its target),
    // and another user's file there (a shared temporary directory) is refused without waiting.
    void lockFileOfAnotherUserIsRefused() {
        QVERIFY(QFile::link(runtime.path() + "/elsewhere", runtime.path() + "/link.lock"));
        QCOMPARE(ui::instance::tryLock(runtime.path() + "/link.lock"),
                 ui::instance::LockState::Unusable);
        QVERIFY(!QFileInfo::exists(runtime.path() + "/elsewhere"));

        const QString foreign = runtime.path() + "/foreign.lock";
        QFile f(foreign);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        if (::geteuid() != 0) QSKIP("giving a file to another user needs root");
        QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        QCOMPARE(ui::instance::tryLock(foreign), ui::instance::LockState::Unusable);
    }

    // This process becomes the instance. A handed-over job is in the queue file before the word
    // "k" reaches its start; a start that sends half a message is dropped after a while.
    void aHandedOverJobIsOnDiskBeforeItsWord() {
        QVERIFY(!ui::handOverToRunningInstance({}));
        const QString name = ui::instanceServerName();
        QCOMPARE(ui::instance::tryLock(name + ".lock"), ui::instance::LockState::HeldByOther);

        QLocalSocket start;
        start.connectToServer(name);
        QVERIFY(start.waitForConnected(10000));
        const QStringList job = {"/tmp/José/etiqueta.qrx"};
        start.write(core::encodeHandOver(job));
        QTRY_VERIFY_WITH_TIMEOUT(start.bytesAvailable() > 0, 60000);
        QCOMPARE(start.readAll(), QByteArray("k"));
        const std::optional<QList<QStringList>> kept{{job}};
        QCOMPARE(core::parseJobQueue(fileBytes(name + ".queue")), kept);

        // A job that cannot be kept (the disk is full) gets no word: its start asks again.
        {
            const FileSizeLimit full(64);
            QLocalSocket refused;
            refused.connectToServer(name);
            QVERIFY(refused.waitForConnected(10000));
            refused.write(core::encodeHandOver({"/tmp/second.qrx"}));
            QTRY_COMPARE_WITH_TIMEOUT(refused.state(), QLocalSocket::UnconnectedState, 60000);
            QCOMPARE(refused.readAll(), QByteArray());
            QCOMPARE(core::parseJobQueue(fileBytes(name + ".queue")), kept);
        }

        QLocalSocket stuck;
        stuck.connectToServer(name);
        QVERIFY(stuck.waitForConnected(10000));
        stuck.write(core::encodeHandOver(job).left(6));
        QTRY_COMPARE_WITH_TIMEOUT(stuck.state(), QLocalSocket::UnconnectedState, 60000);
        QCOMPARE(stuck.bytesAvailable(), 0);
        QCOMPARE(core::parseJobQueue(fileBytes(name + ".queue")), kept);
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
