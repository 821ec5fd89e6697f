#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>
#include <string>
#include <string_view>

namespace core {

// The 56 columns of a job record, in line order.
const QStringList& jobColumns();
constexpr int kJobColumnCount = 56;

// Index of a column by its exact name, -1 when it is not one of the 56.
int jobColumnIndex(const QString& name);

// Joins the values of one record with ';' (no separator after the last). A value that the
// reader would not give back unchanged (holding ';', CR or LF, or whose first character after
// the reader's skip of codes 1..32 is '"') is written quoted, whole, with inner quotes doubled;
// every other value is written unchanged.
QString formatJobLine(const QStringList& values);

// Appends one value to a line being built, by the rules of formatJobLine; the caller writes
// the separators. Lets the converter build a line without a list of 56 strings.
void appendJobValue(QString& line, QStringView value);

// As appendJobValue, for a line built as UTF-8 bytes (the rule only looks at ASCII bytes).
void appendJobValueUtf8(std::string& line, std::string_view utf8Value);

// True when formatJobLine writes the value quoted.
bool jobValueNeedsQuotes(QStringView value);

// Writes lines as UTF-8, each followed by LF. Throws core::Error when the file cannot be written.
void saveJobLines(const QString& path, const QStringList& lines);

// The job dataset: the delimited-text table of a job file, read whole at open.
// Records are numbered from 1 (RecNo); after open the first record is current.
class JobDataset {
  public:
    void setFileName(const QString& path) { fileName_ = path; }
    const QString& fileName() const { return fileName_; }

    // Throws core::Error when the file does not exist or cannot be read.
    void open();
    void close();
    bool active() const { return active_; }

    int recordCount() const { return static_cast<int>(records_.size()); }
    int recNo() const { return current_ + 1; }
    void setRecNo(int recNo);
    void first() { current_ = 0; }
    void next();
    bool eof() const { return current_ >= recordCount(); }

    // The current record's value of a column, blanks at the end dropped.
    // Throws core::Error for a name that is not a column, or when the dataset is closed/empty.
    QString fieldAsString(const QString& name) const;
    // As fieldAsString, converted to a 32-bit integer; throws core::Error when it is not one.
    int fieldAsInteger(const QString& name) const;
    // Changes a value of the current record in memory only.
    void setFieldValue(const QString& name, const QString& value);

    // Values of record i (0-based), 56 entries, as read (before the trailing-blank drop).
    const QStringList& record(int index) const { return records_.at(index); }

    // Parses table text into records by the reader's rules (exposed for tests and benchmarks).
    // A line break ends a record, except inside a quoted value that is closed later on (the
    // writer quotes values holding line breaks); a quoted value that is never closed ends at
    // the end of its first line.
    static QVector<QStringList> parse(const QString& text);

  private:
    int checkedColumn(const QString& name) const;

    QString fileName_;
    bool active_ = false;
    QVector<QStringList> records_;
    int current_ = 0;
};

}  // namespace core
