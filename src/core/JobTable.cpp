#include "core/JobTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/Error.h"

namespace core {

const QStringList& jobColumns() {
#define PRINTCENTER_JOB_COLUMN_NAME(name) QStringLiteral(#name),
    static const QStringList columns = {PRINTCENTER_JOB_COLUMNS(PRINTCENTER_JOB_COLUMN_NAME)};
#undef PRINTCENTER_JOB_COLUMN_NAME
    return columns;
}

int jobColumnIndex(const QString& name) {
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        for (int i = 0; i < jobColumns().size(); ++i) h.insert(jobColumns()[i], i);
        return h;
    }();
    return index.value(name, -1);
}

// ---- Writing --------------------------------------------------------------------------------

bool jobValueNeedsQuotes(std::string_view v) {
    const char* p = v.data();
    const std::size_t n = v.size();
    std::size_t i = 0;
    while (i < n && jobtext::isBlank(static_cast<unsigned char>(p[i]))) ++i;
    if (i < n && p[i] == jobtext::kQuote) return true;
    // Values are short: byte by byte.
    for (; i < n; ++i)
        if (jobtext::endsPlain(static_cast<unsigned char>(p[i]))) return true;
    return false;
}

bool jobValueNeedsQuotes(QStringView value) {
    const QByteArray bytes = value.toUtf8();
    return jobValueNeedsQuotes(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void appendJobValueUtf8(std::string& line, std::string_view v) {
    if (!jobValueNeedsQuotes(v)) {
        line.append(v);
        return;
    }
    line += jobtext::kQuote;
    for (const char c : v) {
        if (c == jobtext::kQuote) line += jobtext::kQuote;
        line += c;
    }
    line += jobtext::kQuote;
}

void appendJobValue(QString& line, QStringView value) {
    std::string utf8;
    const QByteArray bytes = value.toUtf8();
    appendJobValueUtf8(utf8, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    line += QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QString formatJobLine(const QStringList& values) {
    std::string line;
    for (int i = 0; i < values.size(); ++i) {
        if (i) line += jobtext::kSeparator;
        const QByteArray bytes = values[i].toUtf8();
        appendJobValueUtf8(line, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
    return QString::fromUtf8(line.data(), qsizetype(line.size()));
}

namespace {

[[noreturn]] void cannotWrite(const QString& path, const QString& why) {
    throw Error(QString("Não foi possível gravar o arquivo %1: %2").arg(path, why));
}

}  // namespace

void saveJobLines(const QString& path, const QStringList& lines) {
    // A plain write, no sync to disk: the file lives only for one print run, and the print
    // routine deletes any earlier one before it writes.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(
            QString("Não foi possível criar o arquivo %1: %2").arg(path, file.errorString()));
    for (const QString& line : lines) {
        const QByteArray bytes = line.toUtf8() + jobtext::kLineEnd;
        if (file.write(bytes) != bytes.size()) cannotWrite(path, file.errorString());
    }
    if (!file.flush()) cannotWrite(path, file.errorString());
}

// ---- Reading --------------------------------------------------------------------------------

// Table text in a file, read through a window of kWindow bytes; reading on in order reuses the
// window.
class JobTableSource {
  public:
    JobTableSource(QFile& file, qint64 size) : file_(file), size_(size) {}
    int peek() {
        if (pos_ - start_ >= length_ || pos_ < start_) fill();
        return pos_ - start_ < length_ ? static_cast<unsigned char>(buffer_[pos_ - start_]) : -1;
    }
    int get() {
        const int c = peek();
        if (c >= 0) ++pos_;
        return c;
    }
    void skip() { ++pos_; }
    qint64 pos() const { return pos_; }
    void seek(qint64 pos) { pos_ = pos; }
    qint64 size() const { return size_; }
    // The bytes from the position to the end of the window (refilled when needed); `n` is 0
    // at the end of the text.
    const char* window(qint64& n) {
        n = peek() < 0 ? 0 : length_ - (pos_ - start_);
        return buffer_ + (pos_ - start_);
    }

  private:
    static constexpr qint64 kWindow = 1 << 16;
    void fill() {
        start_ = pos_;
        length_ = 0;
        if (pos_ >= size_) return;
        if (!file_.seek(pos_)) throw Error(readError());
        const qint64 got = file_.read(buffer_, std::min(kWindow, size_ - pos_));
        if (got <= 0) throw Error(readError());
        length_ = got;
    }
    QString readError() const {
        return QString("Não foi possível ler o arquivo %1: %2")
            .arg(file_.fileName(), file_.errorString());
    }
    QFile& file_;
    qint64 size_;
    qint64 pos_ = 0;
    qint64 start_ = 0;
    qint64 length_ = 0;
    char buffer_[kWindow];
};

namespace {

// Table text in memory.
class MemorySource {
  public:
    MemorySource(const char* data, qint64 size) : data_(data), size_(size) {}
    int peek() const { return pos_ < size_ ? static_cast<unsigned char>(data_[pos_]) : -1; }
    int get() { return pos_ < size_ ? static_cast<unsigned char>(data_[pos_++]) : -1; }
    void skip() { ++pos_; }
    qint64 pos() const { return pos_; }
    void seek(qint64 pos) { pos_ = pos; }
    qint64 size() const { return size_; }

  private:
    const char* data_;
    qint64 size_;
    qint64 pos_ = 0;
};

using jobtext::kQuote;
using jobtext::kSeparator;

// Byte tests for what a source's peek gives (-1 at the end of the text).
bool isLineBreak(int c) { return c >= 0 && jobtext::isLineBreak(static_cast<unsigned char>(c)); }
bool endsPlain(int c) { return c >= 0 && jobtext::endsPlain(static_cast<unsigned char>(c)); }
bool isBlank(int c) { return c >= 0 && jobtext::isBlank(static_cast<unsigned char>(c)); }

// Reads one record from the source's position and leaves it at the start of the next record.
// Stores the first kJobColumnCount values in `values` (as UTF-8) when given; values beyond them
// are read and dropped, missing ones stay empty.
//
// A quoted value may run over line breaks up to its closing quote; one that is never closed
// runs to the end of its first line instead. `failedOpen` is the position of the earliest
// opening quote found never closed (-1 when none): the scan of a quoted value opened after it
// would meet that scan's path as soon as it leaves its own run of quotes, so past that point
// it can only fail, and reading stays linear in the size of the text.
template <class Source>
void readRecord(Source& s, std::vector<std::string>* values, qint64& failedOpen) {
    if (values)
        for (std::string& v : *values) v.clear();
    for (int n = 0;; ++n) {
        std::string* v = values && n < kJobColumnCount ? &(*values)[std::size_t(n)] : nullptr;
        int c = s.peek();
        while (isBlank(c)) {
            s.skip();
            c = s.peek();
        }
        if (c == kQuote) {
            const qint64 open = s.pos();
            s.skip();
            const bool bounded = failedOpen >= 0 && open > failedOpen;
            bool closed = false;
            for (;;) {
                c = s.get();
                if (c < 0) break;
                if (c == kQuote) {
                    const int after = s.peek();
                    if (after == kQuote) {
                        s.skip();
                        if (v) *v += kQuote;
                        continue;
                    }
                    if (after < 0 || endsPlain(after)) {
                        closed = true;
                        break;
                    }
                    if (bounded) break;
                    if (v) *v += kQuote;
                    continue;
                }
                if (bounded) break;
                if (v) *v += char(c);
            }
            if (!closed) {
                if (failedOpen < 0 || open < failedOpen) failedOpen = open;
                // Never closed: the value runs to the end of its own line only.
                if (v) v->clear();
                s.seek(open + 1);
                for (c = s.peek(); c >= 0 && !isLineBreak(c); c = s.peek()) {
                    s.skip();
                    if (c == kQuote && s.peek() == kQuote) s.skip();
                    if (v) *v += char(c);
                }
            }
        } else {
            while (c >= 0 && !endsPlain(c)) {
                if (v) *v += char(c);
                s.skip();
                c = s.peek();
            }
        }
        c = s.peek();
        if (c == kSeparator) {
            s.skip();
            continue;
        }
        if (c == '\r') {
            s.skip();
            c = s.peek();
        }
        if (c == '\n') s.skip();
        return;
    }
}

// Moves past the record at the source's position when its first line holds no '"': such a
// record ends at that line's break, exactly where readRecord would end it (a '"' anywhere in
// the line, even where it opens no quoted value, leaves the record to readRecord). Scans whole
// windows for the line end rather than byte by byte. False, with the position unchanged, when
// the line holds a '"'.
bool skipUnquotedRecord(JobTableSource& s) {
    const qint64 start = s.pos();
    for (;;) {
        qint64 n = 0;
        const char* p = s.window(n);
        if (n == 0) return true;  // the record ends with the text
        const void* lf = std::memchr(p, '\n', std::size_t(n));
        const qint64 line = lf ? static_cast<const char*>(lf) - p : n;
        const void* cr = std::memchr(p, '\r', std::size_t(line));
        const qint64 end = cr ? static_cast<const char*>(cr) - p : line;
        if (std::memchr(p, kQuote, std::size_t(end))) {
            s.seek(start);
            return false;
        }
        if (end == n) {  // no break in this window: read on
            s.seek(s.pos() + n);
            continue;
        }
        s.seek(s.pos() + end + 1);
        if (p[end] == '\r' && s.peek() == '\n') s.skip();
        return true;
    }
}

QStringList toStrings(const std::vector<std::string>& values) {
    QStringList out;
    out.reserve(kJobColumnCount);
    for (const std::string& v : values) out << QString::fromUtf8(v.data(), qsizetype(v.size()));
    return out;
}

}  // namespace

QVector<QStringList> JobDataset::parse(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    MemorySource s(bytes.constData(), bytes.size());
    QVector<QStringList> records;
    std::vector<std::string> values(kJobColumnCount);
    qint64 failedOpen = -1;
    while (s.pos() < s.size()) {
        readRecord(s, &values, failedOpen);
        records << toStrings(values);
    }
    return records;
}

JobDataset::JobDataset() = default;
JobDataset::~JobDataset() = default;

void JobDataset::open() {
    close();
    auto file = std::make_unique<QFile>(fileName_);
    if (!file->exists()) throw Error(QString("O arquivo %1 não existe").arg(fileName_));
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Error(
            QString("Não foi possível ler o arquivo %1: %2").arg(fileName_, file->errorString()));
    // The size is fixed at open: the records are those the file held then.
    const qint64 size = file->size();
    auto source = std::make_unique<JobTableSource>(*file, size);
    std::vector<qint64> index;
    qint64 failedOpen = -1;
    int count = 0;
    while (source->pos() < size) {
        if (count == std::numeric_limits<int>::max())
            throw Error(QString("O arquivo %1 tem registros demais").arg(fileName_));
        if (count % kIndexStep == 0) index.push_back(source->pos());
        if (!skipUnquotedRecord(*source)) readRecord(*source, nullptr, failedOpen);
        ++count;
    }
    file_ = std::move(file);
    source_ = std::move(source);
    fileSize_ = size;
    index_ = std::move(index);
    failedOpen_ = failedOpen;
    recordCount_ = count;
    current_ = 0;
    active_ = true;
}

void JobDataset::close() {
    source_.reset();
    file_.reset();
    index_.clear();
    index_.shrink_to_fit();
    edits_.clear();
    recordCount_ = 0;
    fileSize_ = 0;
    failedOpen_ = -1;
    cursorIndex_ = -1;
    cachedIndex_ = -1;
    cached_.clear();
    current_ = 0;
    active_ = false;
}

const QStringList& JobDataset::record(int index) const {
    if (!active_ || index < 0 || index >= recordCount_)
        throw Error(QString("Registro %1 inexistente").arg(index + 1));
    if (index == cachedIndex_) return cached_;
    JobTableSource& s = *source_;
    qint64 failedOpen = failedOpen_;
    if (index == cursorIndex_) {
        s.seek(cursorOffset_);
    } else {
        s.seek(index_[std::size_t(index / kIndexStep)]);
        for (int i = index / kIndexStep * kIndexStep; i < index; ++i)
            if (!skipUnquotedRecord(s)) readRecord(s, nullptr, failedOpen);
    }
    std::vector<std::string> values(kJobColumnCount);
    readRecord(s, &values, failedOpen);
    cursorIndex_ = index + 1;
    cursorOffset_ = s.pos();
    cached_ = toStrings(values);
    cachedIndex_ = index;
    if (!edits_.isEmpty())
        for (int c = 0; c < kJobColumnCount; ++c) {
            const auto it = edits_.constFind(qint64(index) * kJobColumnCount + c);
            if (it != edits_.constEnd()) cached_[c] = *it;
        }
    return cached_;
}

void JobDataset::setRecNo(int recNo) {
    if (recNo >= 1 && recNo <= recordCount()) current_ = recNo - 1;
}

void JobDataset::next() {
    if (current_ < recordCount()) ++current_;
}

int JobDataset::checkedColumn(const QString& name) const {
    const int column = jobColumnIndex(name);
    if (column < 0) throw Error(QString("Field not found : \"%1\"").arg(name));
    if (!active_) throw Error("Operation cannot be performed on an inactive dataset");
    return column;
}

QString JobDataset::fieldAsString(const QString& name) const {
    const int column = checkedColumn(name);
    if (current_ >= recordCount()) return QString();
    QString v = record(current_)[column];
    qsizetype end = v.size();
    while (end > 0 && v[end - 1] == u' ') --end;
    v.truncate(end);
    return v;
}

int JobDataset::fieldAsInteger(const QString& name) const {
    const QString v = fieldAsString(name);
    bool ok = false;
    const int value = v.toInt(&ok, 10);
    if (!ok) throw Error(QString("\"%1\" is an invalid integer").arg(v));
    return value;
}

void JobDataset::setFieldValue(const QString& name, const QString& value) {
    const int column = checkedColumn(name);
    if (current_ >= recordCount()) return;
    edits_.insert(qint64(current_) * kJobColumnCount + column, value);
    if (cachedIndex_ == current_) cached_[column] = value;
}

// ---- The line buffer ------------------------------------------------------------------------

// A temporary file without a name: O_TMPFILE where the file system has it (such a file can
// still be given a name, see JobLines::saveTo), else a named file removed at once.
class LineFile {
  public:
    LineFile() {
        const QByteArray dir = QFile::encodeName(QDir::tempPath());
        fd_ = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        linkable_ = fd_ >= 0;
        if (fd_ < 0) {
            QByteArray name = dir + "/printcenter-lines-XXXXXX";
            fd_ = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd_ >= 0) ::unlink(name.constData());
        }
        if (fd_ < 0) cannotWrite(QDir::tempPath(), QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~LineFile() { ::close(fd_); }
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    int fd() const { return fd_; }
    bool linkable() const { return linkable_; }
    void write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) cannotWrite(QDir::tempPath(), QString::fromLocal8Bit(std::strerror(errno)));
            data += n;
            size -= std::size_t(n);
        }
    }

  private:
    int fd_ = -1;
    bool linkable_ = false;
};

JobLines::JobLines() = default;
JobLines::~JobLines() = default;
JobLines::JobLines(JobLines&&) noexcept = default;
JobLines& JobLines::operator=(JobLines&&) noexcept = default;

void JobLines::clear() {
    files_.clear();
    count_ = 0;
}

namespace {

// Appends the whole of `from` to `to`, in the kernel where it can.
bool appendFile(int from, int to) {
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(from, &offset, to, nullptr, std::size_t(1) << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (offset != 0 || (errno != EXDEV && errno != ENOSYS && errno != EINVAL)) return false;
        break;  // not supported here: copy through a buffer
    }
    std::vector<char> buffer(std::size_t(1) << 16);
    for (;;) {
        const ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
        offset += n;
    }
}

}  // namespace

void JobLines::saveTo(const QString& path) const {
    if (QFile::exists(path) && !QFile::remove(path)) cannotWrite(path, "o arquivo já existe");
    // The lines are final once committed, so a table of one piece can share their bytes.
    if (files_.size() == 1 && files_[0]->linkable()) {
        const QByteArray from = "/proc/self/fd/" + QByteArray::number(files_[0]->fd());
        const QByteArray to = QFile::encodeName(path);
        if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0)
            return;
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw Error(
            QString("Não foi possível criar o arquivo %1: %2").arg(path, out.errorString()));
    for (const auto& f : files_)
        if (!appendFile(f->fd(), out.handle())) cannotWrite(path, out.errorString());
}

QStringList JobLines::toStringList() const {
    QStringList lines;
    QByteArray bytes;
    for (const auto& f : files_) {
        QFile in;
        if (!in.open(f->fd(), QIODevice::ReadOnly) || !in.seek(0)) return lines;
        bytes += in.readAll();
    }
    // Lines hold quoted line breaks: the reader finds where each one ends.
    MemorySource s(bytes.constData(), bytes.size());
    qint64 failedOpen = -1;
    while (s.pos() < s.size()) {
        const qint64 start = s.pos();
        readRecord(s, nullptr, failedOpen);
        qint64 end = s.pos();
        if (end > start && bytes[end - 1] == '\n') --end;
        lines << QString::fromUtf8(bytes.constData() + start, end - start);
    }
    return lines;
}

JobLines::Builder::Builder() = default;
JobLines::Builder::~Builder() = default;

void JobLines::Builder::append(std::string_view line) {
    buffer_.append(line);
    buffer_ += '\n';
    ++count_;
    if (buffer_.size() >= (1u << 16)) flush();
}

void JobLines::Builder::flush() {
    if (!file_) file_ = std::make_unique<LineFile>();
    file_->write(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void JobLines::Builder::commit(JobLines& lines) {
    lines.clear();
    commitAppend(lines);
}

void JobLines::Builder::commitAppend(JobLines& lines) {
    if (count_ == 0) return;
    flush();
    lines.files_.push_back(std::move(file_));
    lines.count_ += count_;
    count_ = 0;
}

}  // namespace core
