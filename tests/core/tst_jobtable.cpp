/*
 * Tests the job table: the 56 named columns, the semicolon-separated lines written for them, and
 * JobDataset, which opens such a file, moves between records and hands out values by exact column
 * name. JobDataset::parse reads a whole text at once and is the reference here: records reached
 * through an opened dataset, by any route, must equal what parse gives for the same bytes. Writing
 * goes through formatJobLine and saveJobLines, so the round-trip tests hold the writer's quoting
 * and the reader's rules to each other. Misuse (unknown column, closed dataset, missing file, bad
 * integer) must throw core::Error.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/Error.h"
#include "core/JobTable.h"

using core::JobDataset;

namespace {

// 56 values, value i being "v<i+1>", with some columns replaced.
QStringList values56(const QMap<int, QString>& replaced = {}) {
    QStringList v;
    for (int i = 0; i < core::kJobColumnCount; ++i) v << QString("v%1").arg(i + 1);
    // Keys are 1-based column numbers, so {{56, "MP"}} replaces v[55], the last value, and {{1,
    // "5"}} replaces v[0].
    for (auto it = replaced.begin(); it != replaced.end(); ++it) v[it.key() - 1] = it.value();
    return v;
}

// Gives empty bytes for a file that cannot be opened, so a missing file shows up as a failed
// comparison in the caller instead of stopping here.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace

// Each test with a _data companion runs once per data row. dir_ lives as long as this object, so
// every test and every row writes into the same directory, and a file name reused across rows is
// overwritten.
class TestJobTable : public QObject {
    Q_OBJECT

  private slots:
    void columns();
    void writesTwoLineFileAndReadsItBack();
    void readsValuesByTheDatasetRules_data();
    void readsValuesByTheDatasetRules();
    void fewerOrMoreThan56Values();
    void fieldErrors_data();
    void fieldErrors();
    void asInteger_data();
    void asInteger();
    void openingAMissingFileFails();
    void unsafeValuesAreQuotedAndReadBackExactly_data();
    void unsafeValuesAreQuotedAndReadBackExactly();
    void plainValuesAreWrittenUnchanged();
    void readsRecordsInAnyOrder();
    void unclosedQuotesOnManyLines();
    void recordEndsAcrossTheReadWindow_data();
    void recordEndsAcrossTheReadWindow();

  private:
    QTemporaryDir dir_;
};

// Positions are 0-based: jobColumnIndex("EtqSigla") gives 53, the 54th column, and -1 when no name
// matches exactly.
void TestJobTable::columns() {
    const QStringList& c = core::jobColumns();
    QCOMPARE(c.size(), 56);
    QCOMPARE(c.first(), QString("tip_rel"));
    QCOMPARE(c[11], QString("des_log"));
    QCOMPARE(c[38], QString("ctt_cbo"));
    QCOMPARE(c[42], QString("pnet"));
    QCOMPARE(c[52], QString("urllumo"));
    QCOMPARE(c.last(), QString("MP"));
    QCOMPARE(core::jobColumnIndex("EtqSigla"), 53);
    QCOMPARE(core::jobColumnIndex("etqsigla"), -1);  // names are exact
}

// Checks the written bytes before reading them back: LF line ends only, no header, and 55
// separators per line, which is 56 values.
void TestJobTable::writesTwoLineFileAndReadsItBack() {
    const QString path = dir_.filePath("ImpQrx.csv");
    const QStringList first = values56({{1, "1"}, {2, "Livraria Pôr do Sol"}, {55, "1"}, {56, ""}});
    const QStringList second = values56({{1, "5"}, {55, "0"}, {56, "MP"}});
    core::saveJobLines(path, {core::formatJobLine(first), core::formatJobLine(second)});

    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.endsWith('\n'));
    QVERIFY(!bytes.contains('\r'));
    const QList<QByteArray> lines = bytes.chopped(1).split('\n');
    QCOMPARE(lines.size(), 2);  // no header line
    for (const QByteArray& line : lines) QCOMPARE(line.count(';'), 55);
    // The 'ô' must be stored as its two UTF-8 bytes C3 B4.
    QVERIFY(lines[0].startsWith("1;Livraria P\xc3\xb4r do Sol;"));  // UTF-8
    // An empty last value leaves the line ending at its last separator.
    QVERIFY(lines[0].endsWith(";v54;1;"));                          // empty MP: nothing after
    QVERIFY(lines[1].endsWith(";v54;0;MP"));

    // Opening loads every record and stands on record 1; record numbers are 1-based.
    JobDataset ds;
    ds.setFileName(path);
    ds.open();
    QVERIFY(ds.active());
    QCOMPARE(ds.recordCount(), 2);
    QCOMPARE(ds.recNo(), 1);
    QCOMPARE(ds.fieldAsString("rem_nom"), QString("Livraria Pôr do Sol"));
    QCOMPARE(ds.fieldAsString("Italico"), QString("1"));
    QCOMPARE(ds.fieldAsInteger("tip_rel"), 1);
    ds.setRecNo(2);
    QCOMPARE(ds.fieldAsInteger("tip_rel"), 5);
    QCOMPARE(ds.fieldAsString("Italico"), QString("0"));
    QCOMPARE(ds.fieldAsString("MP"), QString("MP"));
    // Moving past the last record sets eof.
    ds.next();
    QVERIFY(ds.eof());
    // The records stay loaded after the file is gone, until the dataset closes.
    QVERIFY(QFile::remove(path));
    // Record 1 is still readable after the file was removed; des_nom is column 11, so it holds
    // "v11".
    ds.first();
    QCOMPARE(ds.fieldAsString("des_nom"), QString("v11"));
    ds.close();
    QVERIFY(!ds.active());
}

void TestJobTable::readsValuesByTheDatasetRules_data() {
    QTest::addColumn<QString>("text");
    // The record number is 1-based, as setRecNo takes it.
    QTest::addColumn<int>("record");  // 1-based
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("expected");

    QTest::newRow("blanks and controls before a value skipped")
        << "1; \t\x01Rua A;x" << 1 << "rem_nom"
        << "Rua A";
    QTest::newRow("blanks at the end dropped") << "1;Rua A   ;x" << 1 << "rem_nom"
                                               << "Rua A";
    QTest::newRow("inner blanks stay") << "1;Rua  A  B ;x" << 1 << "rem_nom"
                                       << "Rua  A  B";
    // Twenty-two separators put the value in column 23, ect_adc.
    QTest::newRow("GF after a value keeps its inner blank")
        << QString(22, ';') + "MP GF;x" << 1 << "ect_adc"
        << "MP GF";
    QTest::newRow("GF alone loses its blank") << QString(22, ';') + " GF;x" << 1 << "ect_adc"
                                              << "GF";
    // rem_log is the third column, so "c" here shows that the quoted ';' did not shift the columns
    // after it.
    QTest::newRow("quoted value holds separators") << "1;\"a;b\";c" << 1 << "rem_log"
                                                   << "c";
    QTest::newRow("quoted value") << "1;\"a;b\";c" << 1 << "rem_nom"
                                  << "a;b";
    // Reads as `say "hi";`: each doubled quote gives one quote, and the ';' inside the quotes is
    // text.
    QTest::newRow("doubled quote stands for one") << "1;\"say \"\"hi\"\";\";c" << 1 << "rem_nom"
                                                  << "say \"hi\";";
    QTest::newRow("quoted value at the end of the line") << "1;\"a;b\"" << 1 << "rem_nom"
                                                         << "a;b";
    QTest::newRow("quote inside an unquoted value is text") << "1;5\" tela;c" << 1 << "rem_nom"
                                                            << "5\" tela";
    // With no closing quote the value stops at the line break, so "2;x" is still read as record 2.
    QTest::newRow("unclosed quote runs to the end of its line") << "1;\"a;b\n2;x" << 1 << "rem_nom"
                                                                << "a;b";
    QTest::newRow("unclosed quote leaves the next line a record")
        << "1;\"a;b\n2;x" << 2 << "rem_nom"
        << "x";
    QTest::newRow("quoted value over a line break") << "1;\"a\nb\";c\n2;y" << 1 << "rem_nom"
                                                    << "a\nb";
    QTest::newRow("record after a multi-line value") << "1;\"a\nb\";c\n2;y" << 2 << "rem_nom"
                                                     << "y";
    QTest::newRow("CRLF line ends") << "1;a\r\n2;b\r\n"
                                    << 2 << "rem_nom"
                                    << "b";
    // "1" plus 13 separators puts the 200 x's in column 14, des_cpl, which must come back without
    // being cut.
    QTest::newRow("long value whole")
        << "1" + QString(13, ';') + QString(200, 'x') + ";b" << 1 << "des_cpl" << QString(200, 'x');
}

void TestJobTable::readsValuesByTheDatasetRules() {
    QFETCH(QString, text);
    QFETCH(int, record);
    QFETCH(QString, column);
    QFETCH(QString, expected);
    const QString path = dir_.filePath("rules.csv");
    {
        QFile f(path);
        // Truncate matters because every row writes rules.csv: without it, a shorter row would
        // keep the tail of a longer one.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    JobDataset ds;
    ds.setFileName(path);
    ds.open();
    ds.setRecNo(record);
    // Confirms the requested record exists, so the value comes from that record and not from
    // another one.
    QCOMPARE(ds.recNo(), record);
    QCOMPARE(ds.fieldAsString(column), expected);
}

void TestJobTable::fewerOrMoreThan56Values() {
    // The printer tests' sample: 44 values.
    QStringList sample = values56().mid(0, 44);
    // Column 1 holds a record kind, which the sample sets to 1 rather than leaving "v1".
    sample[0] = "1";
    const QStringList more = values56() + QStringList{"v57", "v58"};
    // The short record is filled up to 56 with empty values, and the long one is cut to 56,
    // dropping v57 and v58.
    const auto records = JobDataset::parse(sample.join(';') + "\n" + more.join(';') + "\n");
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].size(), 56);
    QCOMPARE(records[0][43], QString("v44"));
    for (int i = 44; i < 56; ++i) QVERIFY(records[0][i].isEmpty());
    QCOMPARE(records[1].size(), 56);
    QCOMPARE(records[1][55], QString("v56"));
}

void TestJobTable::fieldErrors_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("field");
    // Unknown names, wrong case and a dataset that was never opened must all throw instead of
    // returning an empty value.
    QTest::newRow("not a column") << true << "des_numero";
    QTest::newRow("case counts") << true << "TIP_REL";
    QTest::newRow("closed dataset") << false << "tip_rel";
}

void TestJobTable::fieldErrors() {
    QFETCH(bool, open);
    QFETCH(QString, field);
    const QString path = dir_.filePath("errors.csv");
    core::saveJobLines(path, {core::formatJobLine(values56())});
    JobDataset ds;
    ds.setFileName(path);
    // With open false only the file name is set, so reading a field on a closed dataset is what is
    // tested.
    if (open) ds.open();
    QVERIFY_THROWS_EXCEPTION(core::Error, ds.fieldAsString(field));
}

void TestJobTable::asInteger_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("expected");
    QTest::newRow("digits") << "5" << true << 5;
    QTest::newRow("negative") << "-12" << true << -12;
    // Only whole numbers that fit in 32 bits pass; 2147483648 is one past the largest and must
    // throw like empty, text or decimal values.
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("text") << "A" << false << 0;
    QTest::newRow("decimal") << "1.5" << false << 0;
    QTest::newRow("beyond 32 bits") << "2147483648" << false << 0;
}

void TestJobTable::asInteger() {
    QFETCH(QString, value);
    QFETCH(bool, valid);
    QFETCH(int, expected);
    const QString path = dir_.filePath("integer.csv");
    // Column 1 is tip_rel, the column that fieldAsInteger reads below.
    core::saveJobLines(path, {core::formatJobLine(values56({{1, value}}))});
    JobDataset ds;
    ds.setFileName(path);
    ds.open();
    if (valid)
        QCOMPARE(ds.fieldAsInteger("tip_rel"), expected);
    else
        QVERIFY_THROWS_EXCEPTION(core::Error, ds.fieldAsInteger("tip_rel"));
}

void TestJobTable::openingAMissingFileFails() {
    JobDataset ds;
    ds.setFileName(dir_.filePath("absent.csv"));
    // A failed open throws and must leave the dataset inactive.
    QVERIFY_THROWS_EXCEPTION(core::Error, ds.open());
    QVERIFY(!ds.active());
}

// Values that could split a record, shift columns or lose characters unless written quoted.
void TestJobTable::unsafeValuesAreQuotedAndReadBackExactly_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("separator") << "Rua A; fundos";
    QTest::newRow("line feed") << "linha 1\nlinha 2";
    QTest::newRow("CR LF") << "linha 1\r\nlinha 2";
    QTest::newRow("lone CR") << "linha 1\rlinha 2";
    QTest::newRow("starts with a quote") << "\"Ed. Central\" sala 4";
    QTest::newRow("quote after leading blanks") << "  \"x\"";
    QTest::newRow("only a quote") << "\"";
    QTest::newRow("quote then separator at the end") << "a\";";
    QTest::newRow("quotes and separators") << "\"\";\"\";";
    QTest::newRow("line break at the end") << "fim\n";
    QTest::newRow("blank before a separator") << " a;b";
    // The ';' sits at offset 131, after 100 x's, a quote and 30 y's, so it lies past the first 64
    // bytes of the value.
    QTest::newRow("separator after a quote, past 64 bytes")
        << QString(100, 'x') + "\"" + QString(30, 'y') + ";";
}

void TestJobTable::unsafeValuesAreQuotedAndReadBackExactly() {
    QFETCH(QString, value);
    // The value in three columns of the first of two records, the last column among them.
    const QStringList first = values56({{11, value}, {14, value}, {56, value}});
    const QStringList second = values56({{1, "2"}});
    const QString path = dir_.filePath("mend.csv");
    core::saveJobLines(path, {core::formatJobLine(first), core::formatJobLine(second)});

    // The whole file, decoded as UTF-8, goes through the reference parser.
    const auto records = JobDataset::parse(QString::fromUtf8(readAll(path)));
    QCOMPARE(records.size(), 2);  // no record split
    QCOMPARE(records[0], first);  // no value lost or shifted
    QCOMPARE(records[1], second);

    // The same through the dataset and the UTF-8 line builder.
    std::string utf8;
    // toStdString gives UTF-8, so the std::string builder and the QString builder must produce the
    // same text for the same value.
    core::appendJobValueUtf8(utf8, value.toStdString());
    QString line;
    core::appendJobValue(line, value);
    QCOMPARE(QString::fromStdString(utf8), line);
}

void TestJobTable::plainValuesAreWrittenUnchanged() {
    // Blanks, quotes inside and non-Latin text need no quoting: the line is the plain join.
    const QStringList v = values56({{2, "  Rua A  "}, {3, "5\" tela"}, {4, "東京"}, {23, " GF"}});
    // None of these values is quoted, so formatJobLine gives exactly the plain join.
    QCOMPARE(core::formatJobLine(v), v.join(';'));
    QVERIFY(!core::jobValueNeedsQuotes(u" GF"));
    // The reader skips blanks and control characters before a value, so a quote after a tab would
    // open a quoted value; a leading blank before plain text is harmless.
    QVERIFY(core::jobValueNeedsQuotes(u"\t\"x"));
}

void TestJobTable::readsRecordsInAnyOrder() {
    // More records than one step of the dataset's sparse index, some over several lines: every
    // way of moving gives the record that a whole parse gives, and a value changed in memory
    // stays changed until the dataset closes.
    QStringList lines;
    // Every fifth record (i % 5 == 0) puts a line break, a ';' and quotes in column 27, vol_obs1,
    // so that record spans two lines.
    for (int i = 0; i < 300; ++i)
        lines << core::formatJobLine(
            values56({{1, QString::number(i)}, {27, i % 5 ? "obs" : "linha\nsegunda; \"x\""}}));
    const QString path = dir_.filePath("many.csv");
    core::saveJobLines(path, lines);
    const auto whole = JobDataset::parse(QString::fromUtf8(readAll(path)));
    QCOMPARE(whole.size(), 300);

    JobDataset ds;
    ds.setFileName(path);
    ds.open();
    QCOMPARE(ds.recordCount(), 300);
    for (int i = 0; i < 300; ++i) QCOMPARE(ds.record(i), whole[i]);
    // Steps backwards by 13 (299, 286, …), so records are reached out of file order.
    for (int i = 299; i >= 0; i -= 13) QCOMPARE(ds.record(i), whole[i]);
    for (const int recNo : {200, 64, 65, 1, 300, 129, 128}) {
        ds.setRecNo(recNo);
        // tip_rel holds i, one less than the 1-based record number: record 200 holds 199.
        QCOMPARE(ds.fieldAsInteger("tip_rel"), recNo - 1);
        QCOMPARE(ds.fieldAsString("vol_obs1"), whole[recNo - 1][26]);
    }
    ds.setRecNo(70);
    // The change is made on record 70 in memory only; record 250 keeps its value and record 70,
    // read again, shows the change.
    ds.setFieldValue("MP", "MP");
    ds.setRecNo(250);
    QCOMPARE(ds.fieldAsString("MP"), QString("v56"));
    ds.setRecNo(70);
    QCOMPARE(ds.fieldAsString("MP"), QString("MP"));
    // record() is 0-based, so index 69 is record 70 and must show the changed value too.
    QCOMPARE(ds.record(69)[55], QString("MP"));
    ds.close();
    // Closing and reopening reloads from the file, where the change was never written.
    ds.open();
    ds.setRecNo(70);
    QCOMPARE(ds.fieldAsString("MP"), QString("v56"));
}

void TestJobTable::unclosedQuotesOnManyLines() {
    // Every line opens a quote that is never closed: each value runs to the end of its line and
    // each line stays a record (the dataset does not rescan the rest of the file per quote).
    QByteArray text;
    // Each line reads as `i;"a;""b`: the quote opens, the doubled quote stands for one, and
    // nothing closes it, so column 2 becomes `a;"b`.
    for (int i = 0; i < 2000; ++i) text += QByteArray::number(i) + ";\"a;\"\"b\n";
    const QString path = dir_.filePath("unclosed.csv");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    const auto whole = JobDataset::parse(QString::fromUtf8(text));
    QCOMPARE(whole.size(), 2000);
    JobDataset ds;
    ds.setFileName(path);
    ds.open();
    QCOMPARE(ds.recordCount(), 2000);
    // First, second, middle and last records, checked both against parse and against their
    // expected values.
    for (const int i : {0, 1, 999, 1999}) {
        QCOMPARE(ds.record(i), whole[i]);
        QCOMPARE(ds.record(i)[0], QString::number(i));
        QCOMPARE(ds.record(i)[1], QString("a;\"b"));
    }
}

void TestJobTable::recordEndsAcrossTheReadWindow_data() {
    // The dataset reads its file in windows of 64 KiB: each piece is placed after a plain line
    // so that its byte `at` is the first byte of the second window.
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<int>("at");
    QTest::newRow("CR last, LF first") << QByteArray("1;a\r\n2;b\n") << 4;
    QTest::newRow("lone CR last") << QByteArray("1;a\r2;b\n") << 4;
    QTest::newRow("quoted line break first") << QByteArray("1;\"a\nb\";c\n2;y\n") << 4;
    QTest::newRow("opening quote first") << QByteArray("1;abc;\"d\ne\";f\n2;g\n") << 6;
    QTest::newRow("quoted value further on in the line")
        << QByteArray("1;zzzzzzzzzz;\"q;r\nt\";s\n2;t\n") << 5;
    QTest::newRow("unclosed quote over the edge") << QByteArray("1;\"a;b\n2;x\n") << 3;
    QTest::newRow("line longer than a window")
        << QByteArray("1;") + QByteArray(70000, 'w') + ";\"u\nv\"\n2;x\n"
        << 10;
}

void TestJobTable::recordEndsAcrossTheReadWindow() {
    QFETCH(QByteArray, piece);
    QFETCH(int, at);
    // The lead line is "f;", plain - 3 y's and a line feed, which is plain bytes long, so the
    // piece starts at offset 65536 - at and its byte at lands on offset 65536. For "CR last, LF
    // first" with at 4, the '\r' is at 65535 and the '\n' at 65536.
    const int plain = 65536 - at;
    const QByteArray text = "f;" + QByteArray(plain - 3, 'y') + "\n" + piece;
    const QString path = dir_.filePath("edge.csv");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    const auto whole = JobDataset::parse(QString::fromUtf8(text));
    JobDataset ds;
    ds.setFileName(path);
    ds.open();
    QCOMPARE(ds.recordCount(), whole.size());
    // Walks from the last record down, so each record is reached without first stepping through
    // the ones before it.
    for (int i = whole.size() - 1; i >= 0; --i) QCOMPARE(ds.record(i), whole[i]);
}

QTEST_APPLESS_MAIN(TestJobTable)
#include "tst_jobtable.moc"
