// Opening a prepared report from disk: a whole file opens and saves back byte for byte; a file
// cut short, one that is no report, one whose paper no printer has, and anything but a regular
// file are refused with a message, promptly and in bounded memory.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QtTest>
#include <chrono>
#include <future>

#include "ReportFixture.h"
#include "core/Error.h"
#include "reports/PreparedReportFile.h"

using fixture::Job;
using reports::Report;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The message of the error that copying the file's records to a job table throws; "" when
// they are copied.
QString copyError(const QString& path, const QString& table) {
    try {
        reports::readPreparedReport(path, table);
    } catch (const core::Error& e) {
        return e.message();
    }
    return QString();
}

// The message of the error that loading the file throws; "" when it opens.
QString loadError(const QString& path) {
    try {
        Report::loadPrepared(path);
    } catch (const core::Error& e) {
        return e.message();
    }
    return QString();
}

long statusKiB(const char* field) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ')[0].toLong();
    return -1;
}

// Starts peak-memory accounting afresh (the kernel's peak resident size).
void resetPeakMemory() {
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

}  // namespace

class tst_PreparedReportFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QByteArray saved_;  // a prepared address-label report of four records
    QByteArray header_;
    QList<QStringList> records_;
    int fifoWriter_ = -1;

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        return writeFile(path, bytes) ? path : QString();
    }
    // The header line, counting n records.
    QByteArray headerOf(int n) const {
        return QByteArray(header_).replace("\"registros\":4",
                                           "\"registros\":" + QByteArray::number(n));
    }
    // A file of one record: these bytes as its first value, 55 empty ones, the line end.
    QString oneRecord(const QByteArray& firstValue) {
        return write("one.rpr", headerOf(1) + firstValue + QByteArray(55, ';') + '\n');
    }
    // The file opened (no error), or was refused as no prepared report.
    static void check(const QString& error, bool opens) {
        if (opens)
            QCOMPARE(error, QString());
        else
            QVERIFY2(error.contains("não é um relatório preparado"), qPrintable(error));
    }

  private slots:
    void initTestCase() {
        for (int i = 1; i <= 3; ++i)
            records_ << fixture::record({{"des_nom", QString("Destinatario%1").arg(i)}});
        // The last record holds a value that the job table quotes across a line break.
        records_ << fixture::record({{"des_nom", "Destinatario4; \"aspas\""},
                                     {"des_log", "Rua A\nBloco B"},
                                     {"des_cep", "40140130"}});
        Job job(records_);
        Report report("Zebra");
        report.setDataset(&job.dataset);
        QVERIFY(report.PrepareReport());
        const QString path = dir_.filePath("whole.rpr");
        report.savePrepared(path);
        saved_ = readFile(path);
        header_ = saved_.left(saved_.indexOf('\n') + 1);
        QVERIFY(header_.contains("\"registros\":4"));
    }

    // The file as saved opens with its records, and saves back byte for byte.
    void wholeFileRoundTrips() {
        std::unique_ptr<Report> loaded = Report::loadPrepared(write("whole.rpr", saved_));
        QCOMPARE(loaded->pageCount(), 4);
        const QString again = dir_.filePath("again.rpr");
        loaded->savePrepared(again);
        QCOMPARE(readFile(again), saved_);
    }

    // Cut anywhere after its header, the file is refused as incomplete: a record cut inside
    // its postal code, or after the line break inside a quoted value, never opens damaged.
    void cutShort_data() {
        QTest::addColumn<int>("cut");  // bytes kept
        const int lastRecord = int(saved_.lastIndexOf('\n', saved_.indexOf("Destinatario4"))) + 1;
        const int cep = int(saved_.indexOf("40140130", lastRecord));
        QTest::newRow("inside the last record's postal code") << cep + 4;
        QTest::newRow("the last line feed only") << int(saved_.size()) - 1;
        QTest::newRow("after the line break of a quoted value")
            << int(saved_.indexOf("Rua A\n", lastRecord)) + 6;
        QTest::newRow("a whole record missing") << lastRecord;
        QTest::newRow("inside the first record") << int(header_.size()) + 10;
        QTest::newRow("no record left") << int(header_.size());
    }
    void cutShort() {
        QFETCH(int, cut);
        const QString error = loadError(write("cut.rpr", saved_.left(cut)));
        QVERIFY2(error.contains("não é um relatório preparado completo"), qPrintable(error));
    }

    // Bytes that are no prepared report of ours: refused, not opened as records.
    void notAReport_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray records = saved_.mid(header_.size());
        const QByteArray first = records.left(records.indexOf('\n') + 1);
        QTest::newRow("a record more than counted") << saved_ + first;
        QByteArray fewer = first;
        fewer.remove(fewer.lastIndexOf(';'), fewer.size() - 1 - fewer.lastIndexOf(';'));
        QTest::newRow("a record of 55 values") << header_ + fewer + records.mid(first.size());
        QByteArray cr = saved_;
        cr.replace("Destinatario1", "Destinat\rrio1");
        QTest::newRow("a carriage return in a plain value") << cr;
        QTest::newRow("no header") << records;
    }
    void notAReport() {
        QFETCH(QByteArray, bytes);
        const QString error = loadError(write("bad.rpr", bytes));
        QVERIFY2(error.contains("não é um relatório preparado"), qPrintable(error));
    }

    // Every form the writer gives a value is taken, copied byte for byte, and read back.
    void writersFormsOpen_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << "";
        QTest::newRow("separator") << "a;b";
        QTest::newRow("line breaks") << "a\r\nb\rc\n";
        QTest::newRow("a quote first") << "\"x";
        QTest::newRow("a quote after blanks") << " \t\"x\"";
        QTest::newRow("quotes inside") << "x\"y\"\"z\"";
        QTest::newRow("quotes only") << "\"\"";
        QTest::newRow("blanks only") << " \t ";
        // Code 0 is no blank: the value is plain, the quote in it ordinary.
        QTest::newRow("a quote after a blank and code 0") << QString::fromLatin1(" \0\"x", 4);
        QTest::newRow("UTF-8 and a separator") << "Conceição; \"Ltda\"";
    }
    void writersFormsOpen() {
        QFETCH(QString, value);
        QList<QStringList> records = records_;
        records[1][core::JobColumn::des_nom] = value;
        reports::PreparedReportHeader header;
        header.templateName = "Zebra";
        header.paperMm = QSizeF(101.6, 152.4);
        header.records = int(records.size());
        const QString path = dir_.filePath("forms.rpr");
        reports::writePreparedReport(path, header,
                                     [&](int i) -> const QStringList& { return records[i]; });
        const QString table = dir_.filePath("forms.csv");
        QCOMPARE(copyError(path, table), QString());
        const QByteArray file = readFile(path);
        QCOMPARE(readFile(table), file.mid(file.indexOf('\n') + 1));
        core::JobDataset dataset;
        dataset.setFileName(table);
        dataset.open();
        QCOMPARE(dataset.recordCount(), int(records.size()));
        if (core::jobValueNeedsQuotes(value))
            QCOMPARE(dataset.record(1)[core::JobColumn::des_nom], value);
    }

    // Records in no form the writer gives: refused, also where the bytes that decide lie on
    // both sides of the end of one read (reads take 64 KiB).
    void notTheWritersForm_data() {
        QTest::addColumn<QByteArray>("firstValue");
        QTest::addColumn<bool>("opens");
        QTest::newRow("a quote after blanks, unquoted") << QByteArray(" \t\"x") << false;
        QTest::newRow("a closing quote followed by more") << QByteArray("\"a\"b") << false;
        QTest::newRow("a closing quote followed by CR") << QByteArray("\"a\"\r") << false;
        QTest::newRow("a quote after text, unquoted") << QByteArray("a \"b\"") << true;
        QTest::newRow("57 values") << QByteArray(";") << false;
        const QByteArray blanks(70000, ' ');
        QTest::newRow("a quote after 70,000 blanks") << blanks + "\"x" << false;
        QTest::newRow("a quote after a letter and 70,000 blanks") << "x" + blanks + "\"" << true;
        // The two quotes of a pair, or a quote and the byte after it, around byte 65,536.
        for (int at = 65534; at <= 65537; ++at) {
            const QByteArray head = '"' + QByteArray(at - 1, 'a') + '"';
            QTest::addRow("doubled quote at byte %d", at) << head + "\"b\"" << true;
            QTest::addRow("quote and more at byte %d", at) << head + "b\"" << false;
        }
    }
    void notTheWritersForm() {
        QFETCH(QByteArray, firstValue);
        QFETCH(bool, opens);
        check(copyError(oneRecord(firstValue), dir_.filePath("form.csv")), opens);
    }

    // A record takes 4 MiB at most, its separators and line end included.
    void largestRecord_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("opens");
        QTest::newRow("4 MiB") << (qint64(4) << 20) << true;
        QTest::newRow("4 MiB and a byte") << (qint64(4) << 20) + 1 << false;
    }
    void largestRecord() {
        QFETCH(qint64, bytes);
        QFETCH(bool, opens);
        const QString table = dir_.filePath("largest.csv");
        const QString error = copyError(oneRecord(QByteArray(bytes - 56, 'x')), table);
        if (opens) {
            QCOMPARE(error, QString());
            QCOMPARE(QFileInfo(table).size(), bytes);
        } else {
            QVERIFY2(error.contains("passa de 4 MB"), qPrintable(error));
        }
    }

    // Papers far beyond any printer's (over 2 m), or of no size, are refused.
    void paperSize_data() {
        QTest::addColumn<QByteArray>("paper");
        QTest::addColumn<bool>("opens");
        QTest::newRow("1e308 mm") << QByteArray("[1e308,1e308]") << false;
        QTest::newRow("2001 mm tall") << QByteArray("[101.6,2001]") << false;
        QTest::newRow("2001 mm wide") << QByteArray("[2001,101.6]") << false;
        QTest::newRow("no width") << QByteArray("[0,101.6]") << false;
        QTest::newRow("negative") << QByteArray("[-5,101.6]") << false;
        QTest::newRow("a text") << QByteArray("[\"100\",101.6]") << false;
        QTest::newRow("2 m") << QByteArray("[2000,2000]") << true;
    }
    void paperSize() {
        QFETCH(QByteArray, paper);
        QFETCH(bool, opens);
        const int at = int(saved_.indexOf("\"papel\":")) + 8;
        QByteArray bytes = saved_;
        bytes.replace(at, bytes.indexOf(']', at) + 1 - at, paper);
        check(loadError(write("paper.rpr", bytes)), opens);
    }

    // A record without a line break of any length is refused after a bounded read: memory
    // stays flat, and the records are never handed on for the preview to paint.
    void endlessRecord_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<qint64>("size");
        // A header that counts one record: only the record's length is wrong.
        QTest::newRow("8 MiB record") << headerOf(1) << (qint64(8) << 20);
        QTest::newRow("2 GiB record") << headerOf(1) << (qint64(2) << 30);
        // A first-format file is one JSON document: a large one is not read whole.
        QTest::newRow("first format, 100 MiB")
            << QByteArray(R"({"data":"01/01/2026","formato":"relatorio-preparado",)")
            << (qint64(100) << 20);
    }
    void endlessRecord() {
        QFETCH(QByteArray, start);
        QFETCH(qint64, size);
        const QString path = dir_.filePath("endless.rpr");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(f.write(start) == start.size());
            f.close();
            QVERIFY(f.resize(size));  // holes read as zero bytes, taking no disk
        }
        const long before = statusKiB("VmRSS:");
        resetPeakMemory();
        const QString error = loadError(path);
        const long grown = statusKiB("VmHWM:") - before;
        QFile::remove(path);
        QVERIFY2(error.contains("não é um relatório preparado"), qPrintable(error));
        QVERIFY2(grown < 48 * 1024, qPrintable(QString("peak grew by %1 KiB").arg(grown)));
    }

    // Devices, FIFOs and directories are no reports: refused at once as such, never read or
    // waited on; also a FIFO whose writer has put a whole report in it.
    void notARegularFile_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("/dev/zero") << QString("/dev/zero");
        const QString fifo = dir_.filePath("fifo.rpr");
        QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QTest::newRow("FIFO") << fifo;
        const QString full = dir_.filePath("full-fifo.rpr");
        QVERIFY(mkfifo(QFile::encodeName(full).constData(), 0600) == 0);
        // Held open for reading and writing, so it opens without waiting and holds the bytes.
        fifoWriter_ = ::open(QFile::encodeName(full).constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(fifoWriter_ >= 0);
        const QByteArray none = headerOf(0);
        QCOMPARE(::write(fifoWriter_, none.constData(), std::size_t(none.size())),
                 ssize_t(none.size()));
        QTest::newRow("FIFO holding a report") << full;
        QTest::newRow("directory") << dir_.path();
    }
    void notARegularFile() {
        QFETCH(QString, path);
        std::future<QString> load =
            std::async(std::launch::async, [path] { return loadError(path); });
        if (load.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Stuck on a FIFO: a writer that opens and leaves releases it.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            load.wait();
            QFAIL("opening waited on the file");
        }
        const QString error = load.get();
        QVERIFY2(error.contains("não é um arquivo comum"), qPrintable(error));
    }
    void cleanupTestCase() {
        if (fifoWriter_ >= 0) ::close(fifoWriter_);
    }
};

QTEST_MAIN(tst_PreparedReportFile)
#include "tst_PreparedReportFile.moc"
