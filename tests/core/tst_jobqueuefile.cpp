// The queue file on disk: what was kept reads back; a damaged file, a link or a FIFO under its
// name is set aside without being followed, opened for blocking or read unbounded; a save that
// cannot reach the disk keeps the jobs that wait, and a started job is not listed again.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <future>

#include "common/FileSizeLimit.h"
#include "core/HandOverMessage.h"
#include "core/JobQueueFile.h"

class TestJobQueueFile : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString path;

    static QByteArray bytes(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void put(const QString& file, const QByteArray& data) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(data), data.size());
    }
    // What a new instance finds in the file now.
    QList<QStringList> reread() const { return core::JobQueueFile(path).load(); }
    QStringList entries() const {
        return QDir(dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    }

  private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        path = dir->filePath("printcenter-queue");
    }

    void keptJobsReadBackAndAnEmptyQueueRemovesTheFile() {
        const QList<QStringList> jobs = {{"/j/a.qrx"}, {"/j/b.qrx", "/j/c.qrx"}};
        core::JobQueueFile file(path);
        QCOMPARE(file.load(), QList<QStringList>());
        QVERIFY(file.save(jobs + QList<QStringList>{{}}));  // an empty job is not kept
        QCOMPARE(reread(), jobs);
        QCOMPARE(QFileInfo(path).permissions() & 0x0077, 0);  // this user's only
        QVERIFY(file.takeFirst(jobs[0], jobs.mid(1)));
        QCOMPARE(reread(), jobs.mid(1));
        QVERIFY(file.save({}));
        QCOMPARE(entries(), QStringList());
    }

    // What no save of ours leaves: set aside (nothing lost, never read again), no jobs, and a
    // later save writes a good file under the name.
    void damagedFilesAreSetAside_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("zero bytes") << "empty";
        QTest::newRow("16 KiB of zeros") << "zeros";
        QTest::newRow("1 GiB sparse") << "sparse";
        QTest::newRow("cut short") << "cut";
        QTest::newRow("a directory") << "directory";
    }
    void damagedFilesAreSetAside() {
        QFETCH(QString, kind);
        QByteArray content;
        if (kind == "empty") put(path, {});
        if (kind == "zeros") put(path, QByteArray(16384, '\0'));
        if (kind == "sparse") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(1) << 30));
        }
        if (kind == "cut") put(path, core::encodeJobQueue({{"/a.qrx"}}).chopped(2));
        if (kind == "directory") QVERIFY(QDir().mkdir(path));
        const QStringList before = {QFileInfo(path).fileName()};
        QCOMPARE(entries(), before);
        core::JobQueueFile file(path);
        QCOMPARE(file.load(), QList<QStringList>());
        QCOMPARE(entries(), QStringList{"printcenter-queue.damaged"});
        QVERIFY(file.save({{"/a.qrx"}}));
        QCOMPARE(reread(), (QList<QStringList>{{"/a.qrx"}}));
        // A second damaged file does not replace the first one set aside.
        put(path, "x");
        QCOMPARE(reread(), QList<QStringList>());
        QCOMPARE(entries(),
                 (QStringList{"printcenter-queue.damaged", "printcenter-queue.damaged.2"}));
    }

    // A link planted under the name, dangling or not, is never followed: not when reading, not
    // when writing (nothing appears at its target), and the target keeps its bytes.
    void aPlantedLinkIsNotFollowed_data() {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("dangling") << true;
        QTest::newRow("to a queue file") << false;
    }
    void aPlantedLinkIsNotFollowed() {
        QFETCH(bool, dangling);
        const QString target = dir->filePath("chosen-by-someone");
        const QByteArray queue = core::encodeJobQueue({{"/planted.qrx"}});
        if (!dangling) put(target, queue);
        QVERIFY(QFile::link(target, path));
        core::JobQueueFile file(path);
        QCOMPARE(file.load(), QList<QStringList>());
        QVERIFY(file.save({{"/a.qrx"}}));
        QCOMPARE(QFileInfo::exists(target), !dangling);
        if (!dangling) QCOMPARE(bytes(target), queue);
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(reread(), (QList<QStringList>{{"/a.qrx"}}));
        // A link planted after a save is replaced, not written through, by the next one.
        QVERIFY(QFile::remove(path) && QFile::link(target, path));
        QVERIFY(file.save({{"/b.qrx"}}));
        QCOMPARE(QFileInfo::exists(target), !dangling);
        QVERIFY(!QFileInfo(path).isSymLink());
    }

    // A FIFO under the name would hold the start in open() for ever: the read ends at once
    // (bounded here, so that a hang fails the test instead of blocking the run).
    void aFifoDoesNotHangTheStart() {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        auto read =
            std::async(std::launch::async, [p = path] { return core::JobQueueFile(p).load(); });
        if (read.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Unblock the reader so that the test can end.
            QFile writer(path);
            writer.open(QIODevice::WriteOnly);
            read.wait();
            QFAIL("reading a FIFO under the queue file's name blocks");
        }
        QCOMPARE(read.get(), QList<QStringList>());
        QCOMPARE(entries(), QStringList{"printcenter-queue.damaged"});
    }

    // The disk is full: a save fails and leaves the previous file whole; taking a job still
    // keeps the others on disk, and the job taken is not listed again for a new instance.
    void aFullDiskKeepsTheWaitingJobs() {
        const QList<QStringList> jobs = {{"/j/1.qrx"}, {"/j/2.qrx"}, {"/j/3.qrx"}};
        core::JobQueueFile file(path);
        QVERIFY(file.save(jobs));
        const QByteArray saved = bytes(path);
        {
            const FileSizeLimit full(64);
            QVERIFY(!file.save(jobs + QList<QStringList>{{"/j/4.qrx"}}));
            QCOMPARE(reread(), jobs);
            QVERIFY(file.takeFirst(jobs[0], jobs.mid(1)));
            QCOMPARE(reread(), jobs.mid(1));
            QVERIFY(file.takeFirst(jobs[1], jobs.mid(2)));
            QCOMPARE(reread(), jobs.mid(2));
            QCOMPARE(bytes(path).size(), saved.size());  // written in place, no new space
        }
        QCOMPARE(entries().filter(".damaged"), QStringList());
        // With room again, the next save writes the file whole.
        QVERIFY(file.save(jobs.mid(1)));
        QCOMPARE(reread(), jobs.mid(1));
        QCOMPARE(bytes(path).size(), core::encodeJobQueue(jobs.mid(1)).size());
        QCOMPARE(entries(), QStringList{"printcenter-queue"});  // no temporary file left
    }

    // A file that this process did not write (replaced by someone) is not written in place.
    void aReplacedFileIsNotMarked() {
        const QList<QStringList> jobs = {{"/j/1.qrx"}, {"/j/2.qrx"}};
        core::JobQueueFile file(path);
        QVERIFY(file.save(jobs));
        const QByteArray other = core::encodeJobQueue({{"/x.qrx"}, {"/y.qrx"}});
        QVERIFY(QFile::remove(path));
        put(path, other);
        const FileSizeLimit full(64);
        QVERIFY(!file.takeFirst(jobs[0], jobs.mid(1)));
        QCOMPARE(bytes(path), other);
    }
};

QTEST_GUILESS_MAIN(TestJobQueueFile)
#include "tst_jobqueuefile.moc"
