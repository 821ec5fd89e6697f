#pragma once

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The columns of a job record in line order: the one list of their names and positions.
// clang-format off
#define PRINTCENTER_JOB_COLUMNS(X)                                                              \
    X(tip_rel) X(rem_nom) X(rem_log) X(rem_nro) X(rem_cpl) X(rem_brr) X(rem_cid) X(rem_cep)     \
    X(rem_uf) X(rem_pais) X(des_nom) X(des_log) X(des_nro) X(des_cpl) X(des_brr) X(des_cid)     \
    X(des_uf) X(des_cep) X(des_pais) X(ect_reg) X(ect_ARD) X(ect_sigep) X(ect_adc) X(ect_vdc)   \
    X(ect_acb) X(vol_pes) X(vol_obs1) X(vol_obs2) X(vol_obs3) X(vol_pos) X(vol_qtd) X(not_ser)  \
    X(not_num) X(not_vlr) X(ctt_nro) X(ctt_car) X(ctt_adm) X(ctt_der) X(ctt_cbo) X(lot_nom)     \
    X(nom_acf) X(ser_dsc) X(pnet) X(nomechancela) X(exe_ver) X(vol_dim) X(vol_dim2) X(vol_dim3) \
    X(conteudo) X(cto_sms) X(des_tel) X(des_eml) X(urllumo) X(EtqSigla) X(Italico) X(MP)
// clang-format on

namespace core {

class JobTableSource;
class LineFile;

// Positions of the columns by name: JobColumn::des_cep is the index of "des_cep".
struct JobColumn {
#define PRINTCENTER_JOB_COLUMN_POSITION(name) name,
    enum : int { PRINTCENTER_JOB_COLUMNS(PRINTCENTER_JOB_COLUMN_POSITION) kCount };
#undef PRINTCENTER_JOB_COLUMN_POSITION
};

// The 56 columns of a job record, in line order.
const QStringList& jobColumns();
constexpr int kJobColumnCount = 56;
static_assert(JobColumn::kCount == kJobColumnCount);

// Index of a column by its exact name, -1 when it is not one of the 56.
int jobColumnIndex(const QString& name);

// The one writer of a job-table value: appends a UTF-8 value to a UTF-8 line being built (the
// caller writes the separators). A value that the reader would not give back unchanged (holding
// ';', CR or LF anywhere, or whose first character after the reader's skip of codes 1..32 is
// '"') is written quoted, whole, with inner quotes doubled; every other value is written as it
// stands. Only ASCII bytes decide, so the rule is the same on UTF-8 and on UTF-16 text.
void appendJobValueUtf8(std::string& line, std::string_view utf8Value);

// As appendJobValueUtf8, for a line held as QString (goes through the UTF-8 writer).
void appendJobValue(QString& line, QStringView value);

// True when the writer quotes the value.
bool jobValueNeedsQuotes(std::string_view utf8Value);
bool jobValueNeedsQuotes(QStringView value);

// Joins the values of one record with ';' (no separator after the last), each by the writer.
QString formatJobLine(const QStringList& values);

// Writes lines as UTF-8, each followed by LF. Throws core::Error when the file cannot be written.
void saveJobLines(const QString& path, const QStringList& lines);

// The lines of one conversion (the main window's line buffer): UTF-8 job-table lines, each
// followed by LF, kept in a temporary file without a name (gone with the process, however it
// ends) so that a large job never sits in memory.
class JobLines {
  public:
    JobLines();
    ~JobLines();
    JobLines(JobLines&&) noexcept;
    JobLines& operator=(JobLines&&) noexcept;

    void clear();
    qint64 count() const { return count_; }
    bool isEmpty() const { return count_ == 0; }

    // Writes the lines as a job table file, byte for byte (a hard link when the file system
    // allows it, else a copy). Throws core::Error when the file cannot be written.
    void saveTo(const QString& path) const;
    // The lines as text; meant for small jobs (tests, diagnostics).
    QStringList toStringList() const;

    // Builds the lines of a conversion: the result holds them only once commit() is called,
    // so a conversion that fails half-way leaves nothing visible.
    class Builder {
      public:
        Builder();
        ~Builder();
        // Appends one line (UTF-8, without its LF). Throws core::Error on a write failure.
        void append(std::string_view utf8Line);
        qint64 count() const { return count_; }
        // Hands the lines over to `lines`, replacing what it held.
        void commit(JobLines& lines);
        // Hands the lines over to `lines`, after the lines it holds.
        void commitAppend(JobLines& lines);

      private:
        void flush();
        std::unique_ptr<LineFile> file_;
        std::string buffer_;
        qint64 count_ = 0;
    };

  private:
    // The lines in order, in one or more files (one per piece of a parallel conversion).
    std::vector<std::unique_ptr<LineFile>> files_;
    qint64 count_ = 0;
};

// The job dataset: the delimited-text table of a job file. Opening scans the file once for the
// record count and a sparse index of record positions; a record is decoded from the file when
// it is read, so memory does not grow with the job. The file stays open while the dataset is
// active, so its records stay readable after the file is deleted.
// Records are numbered from 1 (RecNo); after open the first record is current.
class JobDataset {
  public:
    JobDataset();
    ~JobDataset();

    void setFileName(const QString& path) { fileName_ = path; }
    const QString& fileName() const { return fileName_; }

    // Throws core::Error when the file does not exist or cannot be read.
    void open();
    void close();
    bool active() const { return active_; }

    int recordCount() const { return recordCount_; }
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
    // Changes a value of the current record in memory only (the file is not written).
    void setFieldValue(const QString& name, const QString& value);

    // Values of record i (0-based), 56 entries, as read (before the trailing-blank drop). The
    // reference stays valid until the next call. Throws core::Error when the file can no
    // longer be read.
    const QStringList& record(int index) const;

    // Parses table text into records by the reader's rules (for tests).
    // A line break ends a record, except inside a quoted value that is closed later on (the
    // writer quotes values holding line breaks); a quoted value that is never closed ends at
    // the end of its first line.
    static QVector<QStringList> parse(const QString& text);

  private:
    int checkedColumn(const QString& name) const;

    // Every kIndexStep-th record's offset is kept; others are found by reading on from there.
    static constexpr int kIndexStep = 64;

    QString fileName_;
    bool active_ = false;
    int current_ = 0;
    int recordCount_ = 0;
    qint64 fileSize_ = 0;
    std::unique_ptr<QFile> file_;
    mutable std::unique_ptr<JobTableSource> source_;
    std::vector<qint64> index_;
    qint64 failedOpen_ = -1;  // earliest quoted value never closed, -1 when none
    // A cursor after the last decoded record, for reading on in order.
    mutable int cursorIndex_ = -1;
    mutable qint64 cursorOffset_ = 0;
    mutable int cachedIndex_ = -1;
    mutable QStringList cached_;
    // Values changed in memory: record * kJobColumnCount + column.
    QHash<qint64, QString> edits_;
};

}  // namespace core
