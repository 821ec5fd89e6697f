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

// Checks record bytes, fed in pieces of any size, against the form in which the job table's
// writer leaves them: 56 values joined by ';' and ended by LF; a value that the writer quotes
// begins with '"', holds its quotes doubled and ends with a quote; any other value holds no ';',
// CR or LF and does not begin with blanks followed by '"'.
class RecordChecker {
  public:
    enum class Verdict { Good, Malformed, TooLong };

    Verdict feed(const char* p, qint64 n) {
        for (qint64 i = 0; i < n;) {
            // The inside of a value is passed over in one run (it does not change the state).
            const qint64 run = state_ == State::Plain    ? plainRun(p + i, n - i)
                               : state_ == State::Quoted ? quotedRun(p + i, n - i)
                                                         : 0;
            recordBytes_ += run > 0 ? run : 1;
            if (recordBytes_ > kMaxPreparedRecordBytes) return Verdict::TooLong;
            if (run > 0) {
                i += run;
                continue;
            }
            if (!step(static_cast<unsigned char>(p[i]))) return Verdict::Malformed;
            ++i;
        }
        return Verdict::Good;
    }
    // Whole records fed so far.
    qint64 records() const { return records_; }
    // True between records: nothing of a record was fed after the last LF.
    bool betweenRecords() const { return state_ == State::ValueStart && column_ == 0; }

  private:
    enum class State { ValueStart, Blanks, Plain, Quoted, QuoteInQuoted };

    static qint64 plainRun(const char* p, qint64 n) {
        qint64 k = 0;
        while (k < n && p[k] != ';' && p[k] != '\n' && p[k] != '\r') ++k;
        return k;
    }
    static qint64 quotedRun(const char* p, qint64 n) {
        const void* quote = std::memchr(p, '"', std::size_t(n));
        return quote ? static_cast<const char*>(quote) - p : n;
    }

    bool endValue(unsigned char c) {
        state_ = State::ValueStart;
        if (c == ';') return ++column_ < core::kJobColumnCount;
        if (column_ != core::kJobColumnCount - 1) return false;
        column_ = 0;
        recordBytes_ = 0;
        ++records_;
        return true;
    }

    bool step(unsigned char c) {
        switch (state_) {
            case State::ValueStart:
                if (c == '"') {
                    state_ = State::Quoted;
                    return true;
                }
                if (c == ';' || c == '\n') return endValue(c);
                if (c == '\r') return false;
                state_ = c >= 1 && c <= 32 ? State::Blanks : State::Plain;
                return true;
            case State::Blanks:
                if (c == '"' || c == '\r') return false;
                if (c == ';' || c == '\n') return endValue(c);
                if (c > 32) state_ = State::Plain;
                return true;
            case State::Plain:
                if (c == ';' || c == '\n') return endValue(c);
                return c != '\r';
            case State::Quoted:
                if (c == '"') state_ = State::QuoteInQuoted;
                return true;
            case State::QuoteInQuoted:
                if (c == '"') {
                    state_ = State::Quoted;
                    return true;
                }
                if (c == ';' || c == '\n') return endValue(c);
                return false;
        }
        return false;
    }

    State state_ = State::ValueStart;
    int column_ = 0;
    qint64 recordBytes_ = 0;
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
        if (file.write(core::formatJobLine(record(i)).toUtf8() + '\n') < 0)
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
