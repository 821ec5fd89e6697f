#include "reports/PreparedReportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>
#include <cstring>

#include "core/Error.h"
#include "core/JobTable.h"

namespace reports {

namespace {

constexpr const char* kFormat = "relatorio-preparado";
constexpr int kVersion = 2;
constexpr int kFirstVersion = 1;
constexpr qint64 kMaxHeaderBytes = 1 << 20;
constexpr qint64 kChunkBytes = 1 << 16;

QString notPrepared(const QString& path) {
    return QString("O arquivo %1 não é um relatório preparado.").arg(path);
}

QString notPrepared(const QString& path, const QString& why) {
    return QString("O arquivo %1 não é um relatório preparado: %2.").arg(path, why);
}

// The set bits of x. The processor's own count is beyond the baseline instruction set, and
// the library's call costs twice this.
int bitCount(quint64 x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return int((x * 0x0101010101010101u) >> 56);
}

// Checks record bytes, fed in pieces of any size, against the form in which the job table's
// writer leaves them (core::jobtext): 56 values joined by the separator and ended by the
// writer's line end; a quoted value holds its inner quotes doubled and is followed by a
// separator or the line end; a plain value holds no CR, and no quote after leading blanks
// only (the writer quotes such values). Only the marks can change the course of a record, so
// the check visits those, found 64 bytes at a time, and passes over the bytes between them.
class RecordChecker {
  public:
    enum class Verdict { Good, Malformed, TooLong };

    Verdict feed(const char* p, qint64 n) {
        piece_ = p;
        pieceStart_ = fed_;
        for (qint64 block = 0; block < n; block += 64) {
            const core::jobtext::Marks m =
                core::jobtext::marksIn(p + block, std::size_t(n - block));
            quint64 separators = m.separators, others = m.others;
            while (separators | others) {
                if (state_ == State::Plain) {
                    // The separators before the next other mark each end a plain value: they
                    // are counted at once.
                    const quint64 before = others ? (others & (~others + 1)) - 1 : ~quint64(0);
                    if (const quint64 ends = separators & before) {
                        column_ += bitCount(ends);
                        if (column_ >= core::kJobColumnCount) return Verdict::Malformed;
                        valueStart_ = pieceStart_ + block + 64 - __builtin_clzll(ends);
                        separators &= ~before;
                        if (!others) break;
                    }
                }
                const quint64 marks = separators | others;
                const quint64 next = marks & (~marks + 1);
                separators &= ~next;
                others &= ~next;
                const qint64 at = block + __builtin_ctzll(next);
                const Verdict v = mark(static_cast<unsigned char>(p[at]), pieceStart_ + at);
                if (v != Verdict::Good) return v;
            }
        }
        fed_ = pieceStart_ + n;
        if (fed_ - recordStart_ > kMaxPreparedRecordBytes) return Verdict::TooLong;
        // A plain value that goes on in the next piece: whether it is blanks so far.
        if (state_ == State::Plain) blanksSoFar_ = onlyBlanks(valueStart_, fed_);
        return Verdict::Good;
    }
    // Whole records fed so far.
    qint64 records() const { return records_; }
    // True between records: nothing of a record was fed after the last line end.
    bool betweenRecords() const { return state_ == State::Plain && recordStart_ == fed_; }

  private:
    // Plain: in a plain value from valueStart_, or at its start; Quoted: in a quoted value;
    // AfterQuote: a quote was met in a quoted value, at quoteAt_.
    enum class State { Plain, Quoted, AfterQuote };

    static constexpr char kSeparator = core::jobtext::kSeparator;
    static constexpr char kQuote = core::jobtext::kQuote;
    static constexpr char kLineEnd = core::jobtext::kLineEnd;

    // The mark c at offset `at` of the records' text.
    Verdict mark(unsigned char c, qint64 at) {
        switch (state_) {
            case State::Plain:
                if (c != kQuote) return endValue(c, at);
                if (at == valueStart_) {
                    state_ = State::Quoted;
                    return Verdict::Good;
                }
                // Else an ordinary byte of the value.
                return onlyBlanks(valueStart_, at) ? Verdict::Malformed : Verdict::Good;
            case State::Quoted:
                if (c == kQuote) {
                    state_ = State::AfterQuote;
                    quoteAt_ = at;
                }
                return Verdict::Good;
            case State::AfterQuote:
                // The quote must be followed by its double, or end the value.
                if (at != quoteAt_ + 1) return Verdict::Malformed;
                if (c == kQuote) {
                    state_ = State::Quoted;
                    return Verdict::Good;
                }
                state_ = State::Plain;
                return endValue(c, at);
        }
        return Verdict::Malformed;
    }

    Verdict endValue(unsigned char c, qint64 at) {
        valueStart_ = at + 1;
        if (c == kSeparator)
            return ++column_ < core::kJobColumnCount ? Verdict::Good : Verdict::Malformed;
        if (c != kLineEnd || column_ != core::kJobColumnCount - 1) return Verdict::Malformed;
        if (at + 1 - recordStart_ > kMaxPreparedRecordBytes) return Verdict::TooLong;
        column_ = 0;
        recordStart_ = at + 1;
        ++records_;
        return Verdict::Good;
    }

    // True when the value's bytes from offset `from` to `to` are all blanks; those before the
    // piece being fed are known by blanksSoFar_.
    bool onlyBlanks(qint64 from, qint64 to) const {
        if (from < pieceStart_ && !blanksSoFar_) return false;
        for (qint64 i = std::max(from, pieceStart_); i < to; ++i)
            if (!core::jobtext::isBlank(static_cast<unsigned char>(piece_[i - pieceStart_])))
                return false;
        return true;
    }

    State state_ = State::Plain;
    int column_ = 0;
    qint64 fed_ = 0;               // bytes fed so far
    const char* piece_ = nullptr;  // the piece being fed, at offset pieceStart_
    qint64 pieceStart_ = 0;
    qint64 recordStart_ = 0;  // offset of the record being fed
    qint64 valueStart_ = 0;   // offset of the plain value being fed
    qint64 quoteAt_ = 0;
    bool blanksSoFar_ = true;  // the plain value's bytes before the piece being fed are blanks
    qint64 records_ = 0;
};

// Opens a regular file for reading; anything else (a device, a FIFO, a directory) is refused
// without being read, and a FIFO is never waited on.
int openRegularFile(const QString& path, qint64* size) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw core::Error(QString("Não foi possível abrir o arquivo %1.").arg(path));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw core::Error(notPrepared(path, "não é um arquivo comum"));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *size = st.st_size;
    return fd;
}

PreparedReportHeader headerFrom(const QString& path, const QJsonObject& root) {
    const QJsonArray paper = root["papel"].toArray();
    if (root["formato"].toString() != kFormat || root["versao"].toInt() != kVersion ||
        !root["modelo"].isString() || !root["data"].isString() || paper.size() != 2 ||
        !paper[0].isDouble() || !paper[1].isDouble() || !root["visiveis"].isArray() ||
        !root["registros"].isDouble() || root["registros"].toInt(-1) < 0)
        throw core::Error(notPrepared(path));
    PreparedReportHeader h;
    h.templateName = root["modelo"].toString();
    h.date = root["data"].toString();
    h.paperMm = QSizeF(paper[0].toDouble(), paper[1].toDouble());
    auto paperSide = [](double mm) {
        return std::isfinite(mm) && mm > 0 && mm <= kMaxPreparedPaperMm;
    };
    if (!paperSide(h.paperMm.width()) || !paperSide(h.paperMm.height()))
        throw core::Error(notPrepared(
            path, QString("papel de %1 x %2 mm").arg(h.paperMm.width()).arg(h.paperMm.height())));
    for (const QJsonValue& v : root["visiveis"].toArray()) {
        const QJsonArray pair = v.toArray();
        if (pair.size() != 2 || !pair[0].isString() || !pair[1].isBool())
            throw core::Error(notPrepared(path));
        h.visibility.append({pair[0].toString(), pair[1].toBool()});
    }
    h.records = root["registros"].toInt();
    return h;
}

// Copies checked record bytes to the job table file.
class TableWriter {
  public:
    TableWriter(const QString& source, const QString& table) : source_(source), out_(table) {
        if (!out_.open(QIODevice::WriteOnly | QIODevice::Truncate)) failed();
    }
    void write(const char* p, qint64 n, qint64 expected) {
        switch (checker_.feed(p, n)) {
            case RecordChecker::Verdict::Good:
                break;
            case RecordChecker::Verdict::Malformed:
                throw core::Error(notPrepared(source_));
            case RecordChecker::Verdict::TooLong:
                throw core::Error(notPrepared(source_, QString("o registro %1 passa de %2 MB")
                                                           .arg(checker_.records() + 1)
                                                           .arg(kMaxPreparedRecordBytes >> 20)));
        }
        if (checker_.records() > expected)
            throw core::Error(
                notPrepared(source_, QString("tem mais de %1 registros").arg(expected)));
        if (out_.write(p, n) != n) failed();
    }
    // After the last bytes: the records must be all there and whole.
    void finish(qint64 expected) {
        if (!checker_.betweenRecords())
            throw core::Error(
                QString("O arquivo %1 não é um relatório preparado completo: termina antes do "
                        "fim do registro %2.")
                    .arg(source_)
                    .arg(checker_.records() + 1));
        if (checker_.records() != expected)
            throw core::Error(QString("O arquivo %1 não é um relatório preparado completo: tem "
                                      "%2 de %3 registros.")
                                  .arg(source_)
                                  .arg(checker_.records())
                                  .arg(expected));
        if (!out_.flush()) failed();
        out_.close();
    }

  private:
    [[noreturn]] void failed() {
        throw core::Error(QString("Não foi possível copiar os registros de %1: %2")
                              .arg(source_, out_.errorString()));
    }
    QString source_;
    QFile out_;
    RecordChecker checker_;
};

}  // namespace

void writePreparedReport(const QString& path, const PreparedReportHeader& header,
                         const std::function<const QStringList&(int)>& record) {
    QJsonObject root;
    root["formato"] = kFormat;
    root["versao"] = kVersion;
    root["modelo"] = header.templateName;
    root["data"] = header.date;
    root["papel"] = QJsonArray{header.paperMm.width(), header.paperMm.height()};
    QJsonArray visible;
    for (const auto& v : header.visibility) visible.append(QJsonArray{v.first, v.second});
    root["visiveis"] = visible;
    root["registros"] = header.records;

    const QString failed = QString("Não foi possível gravar o arquivo %1.").arg(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw core::Error(failed);
    // The file device buffers the writes.
    if (file.write(QJsonDocument(root).toJson(QJsonDocument::Compact) + '\n') < 0)
        throw core::Error(failed);
    for (int i = 0; i < header.records; ++i)
        if (file.write(core::formatJobLine(record(i)).toUtf8() + core::jobtext::kLineEnd) < 0)
            throw core::Error(failed);
    if (!file.commit()) throw core::Error(failed);
}

PreparedReportHeader readPreparedReport(const QString& path, const QString& tablePath) {
    qint64 size = 0;
    const int fd = openRegularFile(path, &size);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw core::Error(QString("Não foi possível abrir o arquivo %1.").arg(path));
    }
    const QByteArray headerLine = file.readLine(kMaxHeaderBytes);
    if (!headerLine.endsWith('\n')) {
        // The first format: one JSON document, read whole, so only up to a size.
        if (size > kMaxFirstFormatBytes || !file.seek(0)) throw core::Error(notPrepared(path));
        QJsonObject root = QJsonDocument::fromJson(file.read(size)).object();
        if (root["versao"].toInt() != kFirstVersion || !root["registros"].isArray())
            throw core::Error(notPrepared(path));
        const QJsonArray lines = root["registros"].toArray();
        root["registros"] = static_cast<int>(lines.size());
        root["versao"] = kVersion;
        const PreparedReportHeader header = headerFrom(path, root);
        TableWriter table(path, tablePath);
        for (const QJsonValue& v : lines) {
            if (!v.isString()) throw core::Error(notPrepared(path));
            const QByteArray line = v.toString().toUtf8() + '\n';
            table.write(line.constData(), line.size(), header.records);
        }
        table.finish(header.records);
        return header;
    }

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(headerLine, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw core::Error(notPrepared(path));
    const PreparedReportHeader header = headerFrom(path, document.object());
    TableWriter table(path, tablePath);
    // The records as they were at open: bytes appended meanwhile are not read.
    char chunk[kChunkBytes];
    for (qint64 left = size - file.pos(); left > 0;) {
        const qint64 got = file.read(chunk, std::min(left, kChunkBytes));
        if (got < 0)
            throw core::Error(
                QString("Não foi possível ler o arquivo %1: %2").arg(path, file.errorString()));
        if (got == 0) break;  // cut short while being read: finish() says so
        table.write(chunk, got, header.records);
        left -= got;
    }
    table.finish(header.records);
    return header;
}

}  // namespace reports
