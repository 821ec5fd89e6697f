#pragma once

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>
#include <QtGlobal>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The text of a job table: the one description that its writer, its reader and the check of a
// prepared report's records follow. A record is its values joined by ';' and ended by a line
// break (LF as written; the reader also ends a line at CR and at CR LF). Before a value the
// reader skips blanks: codes 1..32 but CR and LF. A value whose first byte after them is '"'
// is quoted: it runs to a quote followed by ';', a line break or the end of the text, and ""
// inside stands for one quote. Any other value is plain: it runs to the next ';' or line
// break, and a quote inside it is an ordinary byte. The writer quotes exactly the values that
// would not read back as plain, doubling every quote inside, and writes the others as they
// stand. Only ASCII bytes decide, so the rules are the same on UTF-8 and on UTF-16 text.
namespace jobtext {

constexpr char kSeparator = ';';
constexpr char kQuote = '"';
constexpr char kLineEnd = '\n';  // what the writer ends a record with

namespace detail {
constexpr quint64 codeBit(char c) { return quint64(1) << c; }  // for codes below 64
constexpr quint64 kPlainEnds = codeBit(kSeparator) | codeBit('\n') | codeBit('\r');
}  // namespace detail

constexpr bool isLineBreak(unsigned char c) { return c == '\n' || c == '\r'; }
constexpr bool isBlank(unsigned char c) { return c >= 1 && c <= 32 && !isLineBreak(c); }
// The bytes that end a plain value.
constexpr bool endsPlain(unsigned char c) { return c < 64 && (detail::kPlainEnds >> c) & 1; }
// The bytes at which the reading of a record can change course: those that end a plain value,
// and the quote.
constexpr bool isMark(unsigned char c) {
    return c < 64 && ((detail::kPlainEnds | detail::codeBit(kQuote)) >> c) & 1;
}

// Marks among up to 64 bytes, as bit masks: bit i is set when byte i is such a mark.
struct Marks {
    quint64 separators = 0;
    quint64 others = 0;  // quotes and line breaks
};

// The marks among the first min(n, 64) bytes from p. Compares 16 bytes at a time where the
// processor can: the scans that use it run over every byte of a table.
inline Marks marksIn(const char* p, std::size_t n) {
    Marks m;
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i separator = _mm_set1_epi8(kSeparator), quote = _mm_set1_epi8(kQuote);
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    const auto lane = [&](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i others = _mm_or_si128(
            _mm_cmpeq_epi8(v, quote), _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        m.separators |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, separator)))) << at;
        m.others |= quint64(unsigned(_mm_movemask_epi8(others))) << at;
    };
    if (n >= 64) {  // a whole block, the common case: no loop
        lane(0);
        lane(16);
        lane(32);
        lane(48);
        return m;
    }
    for (; i + 16 <= n; i += 16) lane(i);
#endif
    for (; i < n && i < 64; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c == kSeparator)
            m.separators |= quint64(1) << i;
        else if (isMark(c))
            m.others |= quint64(1) << i;
    }
    return m;
}

}  // namespace jobtext

// The one writer of a job-table value (see jobtext): appends a UTF-8 value to a UTF-8 line
// being built; the caller writes the separators.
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
