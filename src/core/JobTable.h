#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace core {

// The 56 columns of a job record, in line order.
const QStringList& jobColumns();
constexpr int kJobColumnCount = 56;

// Index of a column by its exact name, -1 when it is not one of the 56.
int jobColumnIndex(const QString& name);

// Joins the values of one record with ';' (no separator after the last). A value that the
// reader would not give back unchanged (holding ';', CR or LF, or starting with '"') is written
// quoted, with inner quotes doubled.
QString formatJobLine(const QStringList& values);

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
    static QVector<QStringList> parse(const QString& text);

private:
    int checkedColumn(const QString& name) const;

    QString fileName_;
    bool active_ = false;
    QVector<QStringList> records_;
    int current_ = 0;
};

}  // namespace core
