// The hand-over message and the queue file's format: what a later start writes is read back
// whole, a message cut short waits for more, and counts in the bytes are not trusted.

#include <QtEndian>
#include <QtTest>

#include "core/HandOverMessage.h"

class TestHandOverMessage : public QObject {
    Q_OBJECT

    static QByteArray u32(quint32 value) {
        // Writes the value as four big-endian bytes: u32(1) is 00 00 00 01, the form the crafted
        // rows use for counts and lengths.
        QByteArray bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    }

  private slots:
    // Columns are the parse result, the paths read and the bytes consumed; the rows expect no
    // paths and zero bytes unless the result is Complete.
    void messages_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("used");
        const QStringList two = {"/tmp/José/etiqueta.qrx", "/tmp/ar.qrx"};
        const QByteArray whole = core::encodeHandOver(two);
        const int complete = int(core::HandOverParse::Complete);
        const int incomplete = int(core::HandOverParse::Incomplete);
        QTest::newRow("two paths") << whole << complete << two << int(whole.size());
        // The trailing "k" is not consumed, so took equals the message size and the caller keeps
        // the rest.
        QTest::newRow("followed by more") << whole + "k" << complete << two << int(whole.size());
        QTest::newRow("no paths") << u32(0) << complete << QStringList() << 4;
        // A length of 0xffffffff reads as a null QString and uses only the 8 header bytes.
        QTest::newRow("null path")
            << u32(1) + u32(0xffffffffu) << complete << QStringList{QString()} << 8;
        QTest::newRow("cut in a path")
            << whole.left(whole.size() - 1) << incomplete << QStringList() << 0;
        QTest::newRow("cut in the count") << whole.left(3) << incomplete << QStringList() << 0;
        // A huge count with only a few bytes behind it must give Incomplete, not fail or allocate
        // for the count.
        QTest::newRow("count far beyond the bytes")
            << u32(0xfffffffeu) + u32(2) + QByteArray("\0a", 2) << incomplete << QStringList() << 0;
        QTest::newRow("length far beyond the bytes")
            << u32(1) + u32(0x7ffffffe) + QByteArray("\0a", 2) << incomplete << QStringList() << 0;
        // A length of 3 bytes is not a whole number of the two-byte units the paths are stored in,
        // so this row expects Invalid rather than Incomplete.
        QTest::newRow("odd length") << u32(1) + u32(3) + QByteArray("\0a\0", 3)
                                    << int(core::HandOverParse::Invalid) << QStringList() << 0;
    }
    void messages() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        QFETCH(QStringList, files);
        QFETCH(int, used);
        QStringList read;
        qsizetype took = 0;
        QCOMPARE(int(core::parseHandOver(bytes, &read, &took)), result);
        QCOMPARE(read, files);
        QCOMPARE(int(took), used);
    }

    // The queue file: whole jobs in order, from the first not yet started.
    void queueFileReadsBackWhatWasWritten() {
        const QList<QStringList> jobs = {{"/a.qrx"}, {"/b.qrx", "/c.qrx"}, {"/José.qrx"}};
        QByteArray data = core::encodeJobQueue(jobs);
        QCOMPARE(core::parseJobQueue(data), std::optional(jobs));
        // Overwrites the 10-byte started field so that jobs 0 and 1 count as started; parsing then
        // returns only the third job and reports started as 2.
        data.replace(core::jobQueueStartedOffset(), 10, core::jobQueueStartedField(2));
        int started = -1;
        QCOMPARE(core::parseJobQueue(data, &started), std::optional(jobs.mid(2)));
        QCOMPARE(started, 2);
    }

    // Anything but a whole queue within the limits reads as nothing: no empty jobs from zeros, no
    // allocation from counts.
    void damagedQueueFilesReadAsNothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray whole = core::encodeJobQueue({{"/a.qrx"}, {"/b.qrx"}});
        QByteArray altered = whole;
        // Flips the lowest bit of the last byte, a change that parseJobQueue must detect.
        altered[altered.size() - 1] = char(altered.back() ^ 1);
        QByteArray pastTheJobs = whole;
        // A started value of 3 with only two jobs points past the end of the list.
        pastTheJobs.replace(core::jobQueueStartedOffset(), 10, core::jobQueueStartedField(3));
        QTest::newRow("zero bytes") << QByteArray();
        QTest::newRow("16 KiB of zeros") << QByteArray(16384, '\0');
        QTest::newRow("cut short") << whole.chopped(1);
        QTest::newRow("a byte altered") << altered;
        QTest::newRow("started past the jobs") << pastTheJobs;
        QTest::newRow("an empty job") << core::encodeJobQueue({{"/a.qrx"}, {}});
        QTest::newRow("a message of the old kind") << core::encodeHandOver({"/a.qrx"});
        QList<QStringList> many;
        // The loop runs to <=, so the queue holds kJobQueueMaxJobs + 1 jobs.
        for (int i = 0; i <= core::kJobQueueMaxJobs; ++i) many << QStringList{"/j"};
        QTest::newRow("one job past the limit") << core::encodeJobQueue(many);
    }
    void damagedQueueFilesReadAsNothing() {
        QFETCH(QByteArray, bytes);
        QCOMPARE(core::parseJobQueue(bytes), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestHandOverMessage)
#include "tst_handovermessage.moc"
