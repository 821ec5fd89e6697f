#include "core/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/Error.h"
#include "core/ProgramDir.h"

namespace core {

namespace {

bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

QByteArray trimmed(const QByteArray& s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && isBlank(s[begin])) ++begin;
    while (end > begin && isBlank(s[end - 1])) --end;
    return s.mid(begin, end - begin);
}

bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "[name]" once trimmed: the section's name, trimmed; otherwise a null array.
QByteArray sectionName(const QByteArray& line) {
    const QByteArray t = trimmed(line);
    if (t.size() >= 2 && t.startsWith('[') && t.endsWith(']')) {
        const QByteArray name = trimmed(t.mid(1, t.size() - 2));
        return name.isNull() ? QByteArray("") : name;
    }
    return QByteArray();
}

bool isComment(const QByteArray& t) { return t.startsWith(';'); }

// A "key=value" line: its trimmed key; a null array for any other line.
QByteArray keyOf(const QByteArray& line) {
    const QByteArray t = trimmed(line);
    const qsizetype eq = t.indexOf('=');
    if (eq < 0 || isComment(t)) return QByteArray();
    const QByteArray key = trimmed(t.left(eq));
    return key.isNull() ? QByteArray("") : key;
}

const QByteArray kBom = "\xEF\xBB\xBF";

QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

Error writeError(const QString& path, const QString& reason) {
    return Error(QString("Não foi possível gravar o arquivo de configurações \"%1\": %2")
                     .arg(QDir::toNativeSeparators(path), reason));
}

Error readError(const QString& path, const QString& reason) {
    return Error(QString("Não foi possível ler o arquivo de configurações \"%1\": %2")
                     .arg(QDir::toNativeSeparators(path), reason));
}

struct Fd {
    int fd = -1;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Never waits on a FIFO or a device and never follows a link at the name itself: anything but
// a regular file is refused on the handle, before a byte is read.
constexpr int kOpenFlags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

// Why the file open at fd is no settings file to read or rewrite; empty when it is a regular file.
QString notRegular(int fd, qint64* size = nullptr) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return systemReason();
    if (S_ISDIR(st.st_mode)) return "é um diretório";
    if (!S_ISREG(st.st_mode)) return "não é um arquivo comum";
    if (size) *size = st.st_size;
    return {};
}

struct Read {
    enum Status { Missing, Whole, NotRegular, TooLarge, Failed } status = Missing;
    QByteArray data;
    QString reason;
};

// Reads a whole regular file of at most maxBytes. A missing file (or a missing directory on
// its path) is Missing; a link, FIFO, device or directory NotRegular; a larger file TooLarge,
// without reading it.
Read readBounded(const QString& path, qint64 maxBytes) {
    Read r;
    Fd f{::open(QFile::encodeName(path).constData(), O_RDONLY | kOpenFlags)};
    if (f.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return r;
        r.status = errno == ELOOP ? Read::NotRegular : Read::Failed;
        r.reason = errno == ELOOP ? QString("é um link simbólico") : systemReason();
        return r;
    }
    qint64 size = 0;
    r.reason = notRegular(f.fd, &size);
    if (!r.reason.isEmpty()) {
        r.status = Read::NotRegular;
        return r;
    }
    const QString tooLarge = QString("tem mais de %1 bytes").arg(maxBytes);
    if (size > maxBytes) {
        r.status = Read::TooLarge;
        r.reason = tooLarge;
        return r;
    }
    // The file may grow while it is read: one byte past the bound tells.
    r.data.resize(qsizetype(size) + 1);
    qsizetype done = 0;
    while (done <= maxBytes) {
        if (done == r.data.size())
            r.data.resize(qsizetype(std::min<qint64>(2 * qint64(done), maxBytes + 1)));
        const ssize_t n = ::read(f.fd, r.data.data() + done, size_t(r.data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.status = Read::Failed;
            r.reason = systemReason();
            r.data.clear();
            return r;
        }
        if (n == 0) break;
        done += n;
    }
    if (done > maxBytes) {
        r.status = Read::TooLarge;
        r.reason = tooLarge;
        r.data.clear();
        return r;
    }
    r.data.truncate(done);
    r.status = Read::Whole;
    return r;
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

void syncDirectory(const QString& dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Opens the settings file to be rewritten in place; throws when it cannot be, or is no
// regular file.
int openForRewrite(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | kOpenFlags);
    if (fd < 0) throw writeError(path, errno == ELOOP ? "é um link simbólico" : systemReason());
    const QString why = notRegular(fd);
    if (!why.isEmpty()) {
        ::close(fd);
        throw writeError(path, why);
    }
    return fd;
}

// Overwrites the file from its first byte, cuts it to the new length and syncs it; never
// truncates first, and keeps the file's owner and mode.
bool rewrite(int fd, const QByteArray& data) {
    return ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, data) &&
           ::ftruncate(fd, off_t(data.size())) == 0 && ::fsync(fd) == 0;
}

void writeInPlace(const QString& path, const QByteArray& data) {
    const Fd f{openForRewrite(path)};
    if (!rewrite(f.fd, data)) throw writeError(path, systemReason());
}

// Sets a damaged journal aside beside itself (".damaged", then ".damaged.2", ...) so that
// nothing it held is lost; it is never replayed.
void putAside(const QString& journal) {
    QString target = journal + ".damaged";
    for (int n = 2; QFile::exists(target) && n < 1000; ++n)
        target = journal + ".damaged." + QString::number(n);
    QFile::rename(journal, target);  // an unwritable directory leaves it where it is
}

const QByteArray kJournalMagic = "printcenter-settings-journal 2";

// Settings of a few dozen keys: a larger file is no settings file of ours.
constexpr qint64 kMaxSettingsBytes = 1024 * 1024;
// A journal's header and the file's path come on top of the content.
constexpr qint64 kMaxJournalBytes = kMaxSettingsBytes + 64 * 1024;

}  // namespace

QString IniFile::journalPath(const QString& path) {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state)) state = QDir::homePath() + "/.local/state";
    const QByteArray key = QCryptographicHash::hash(QFileInfo(path).absoluteFilePath().toUtf8(),
                                                    QCryptographicHash::Sha256);
    return state + "/printcenter/settings-journal/" + key.toHex().left(32) + ".ini";
}

QByteArray IniFile::makeJournal(const QString& absolutePath, const QByteArray& content) {
    const QByteArray body = absolutePath.toUtf8() + '\n' + content;
    return kJournalMagic + '\n' + QByteArray::number(body.size()) + '\n' +
           QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + '\n' + body;
}

IniFile::JournalCheck IniFile::checkJournal(const QByteArray& journal, const QString& absolutePath,
                                            QByteArray* content) {
    // Three header lines: the magic, the body's length in decimal, its SHA-256 in lower-case hex.
    qsizetype at = 0;
    auto headerLine = [&](qsizetype maxLen) -> std::optional<QByteArray> {
        const qsizetype nl = journal.indexOf('\n', at);
        if (nl < 0 || nl - at > maxLen) return std::nullopt;
        const QByteArray line = journal.mid(at, nl - at);
        at = nl + 1;
        return line;
    };
    const auto magic = headerLine(kJournalMagic.size());
    if (!magic || *magic != kJournalMagic) return JournalCheck::Damaged;
    const auto length = headerLine(18);
    if (!length || length->isEmpty()) return JournalCheck::Damaged;
    for (char c : *length)
        if (c < '0' || c > '9') return JournalCheck::Damaged;
    const auto sum = headerLine(64);
    if (!sum || sum->size() != 64) return JournalCheck::Damaged;
    const QByteArray body = journal.mid(at);
    if (QByteArray::number(body.size()) != *length ||
        QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() != *sum)
        return JournalCheck::Damaged;
    const qsizetype nl = body.indexOf('\n');
    if (nl < 0) return JournalCheck::Damaged;  // whole but not ours: no path line
    if (body.left(nl) != absolutePath.toUtf8()) return JournalCheck::OtherFile;
    *content = body.mid(nl + 1);
    return JournalCheck::Whole;
}

QString IniFile::settingsPath() { return programDir() + "ini/QRX.ini"; }

IniFile::IniFile() : IniFile(settingsPath()) {}

IniFile::IniFile(const QString& path) : path_(path) {
    const Read file = readBounded(path_, kMaxSettingsBytes);
    if (file.status != Read::Whole && file.status != Read::Missing)
        throw readError(path_, file.reason);
    const bool exists = file.status == Read::Whole;
    QByteArray data = file.data;
    // An in-place save that was cut short: a whole journal holds the whole new content.
    const QString journal = journalPath(path_);
    const Read j = readBounded(journal, kMaxJournalBytes);
    switch (j.status) {
        case Read::Missing:
        case Read::Failed:  // none that can be read: the file as it is
            break;
        case Read::NotRegular:
            // Planted or damaged: set aside, so that the next start reads the file again.
            putAside(journal);
            throw readError(journal, j.reason);
        case Read::TooLarge:
            putAside(journal);  // no journal of a settings file: damaged
            break;
        case Read::Whole: {
            QByteArray saved;
            switch (checkJournal(j.data, QFileInfo(path_).absoluteFilePath(), &saved)) {
                case JournalCheck::Whole:
                    if (!exists) {
                        QFile::remove(journal);  // the file was removed since: stale
                    } else {
                        bool done = saved == data;
                        if (!done) {
                            try {
                                writeInPlace(path_, saved);
                                done = true;
                            } catch (const Error&) {
                                // Not writable now: read the saved content; a later start
                                // completes it.
                            }
                        }
                        if (done) QFile::remove(journal);
                        data = saved;
                    }
                    break;
                case JournalCheck::Damaged:
                    putAside(journal);
                    break;
                case JournalCheck::OtherFile:
                    break;
            }
            break;
        }
    }
    disk_ = data;
    parse(data);
}

void IniFile::parse(const QByteArray& whole) {
    bom_ = whole.startsWith(kBom);
    const QByteArray data = bom_ ? whole.mid(kBom.size()) : whole;
    bool newlineSeen = false;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = start;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r') ++end;
        Line line{data.mid(start, end - start), QByteArray()};
        if (end < data.size()) {
            const bool crlf = data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n';
            line.brk = crlf ? QByteArray("\r\n") : QByteArray(1, data[end]);
            if (!newlineSeen) {
                newline_ = line.brk;
                newlineSeen = true;
            }
            end += line.brk.size();
        }
        lines_ << line;
        start = end;
    }
}

int IniFile::findSection(const QByteArray& section) const {
    const QByteArray wanted = trimmed(section);
    for (int i = 0; i < lines_.size(); ++i) {
        const QByteArray name = sectionName(lines_[i].text);
        if (!name.isNull() && sameName(name, wanted)) return i;
    }
    return -1;
}

int IniFile::findKey(int header, const QByteArray& key) const {
    const QByteArray wanted = trimmed(key);
    for (int i = header + 1; i < lines_.size(); ++i) {
        if (!sectionName(lines_[i].text).isNull()) break;
        const QByteArray k = keyOf(lines_[i].text);
        if (!k.isNull() && sameName(k, wanted)) return i;
    }
    return -1;
}

bool IniFile::lookup(const QByteArray& section, const QByteArray& key, QByteArray* value) const {
    const int header = findSection(section);
    const int at = header < 0 ? -1 : findKey(header, key);
    if (at < 0) return false;
    const QByteArray t = trimmed(lines_[at].text);
    *value = trimmed(t.mid(t.indexOf('=') + 1));
    return true;
}

QByteArray IniFile::readValue(const QByteArray& section, const QByteArray& key,
                              const QByteArray& def) const {
    QByteArray value;
    return lookup(section, key, &value) ? value : def;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    QByteArray value;
    return lookup(section.toUtf8(), key.toUtf8(), &value) ? QString::fromUtf8(value) : def;
}

void IniFile::writeValue(const QByteArray& section, const QByteArray& key,
                         const QByteArray& value) {
    auto breaksLines = [](const QByteArray& s) { return s.contains('\n') || s.contains('\r'); };
    // A key that starts like a comment or a section line would read back as one, and every
    // later write would add it again.
    const QByteArray bare = trimmed(key);
    if (breaksLines(section) || breaksLines(key) || key.contains('=') || bare.isEmpty() ||
        bare.startsWith(';') || bare.startsWith('['))
        throw Error(QString("Chave de configuração inválida \"%1\" na seção \"%2\"")
                        .arg(QString::fromUtf8(key), QString::fromUtf8(section)));
    if (breaksLines(value))
        throw Error(QString("O valor da configuração \"%1\" contém uma quebra de linha")
                        .arg(QString::fromUtf8(key)));

    const QByteArray name = trimmed(key);
    const QByteArray entry = name + '=' + value;
    const int header = findSection(section);
    if (header < 0) {
        // A new section at the end, after a blank line when the file has lines.
        if (!lines_.isEmpty()) {
            if (lines_.last().brk.isEmpty()) lines_.last().brk = newline_;
            if (!trimmed(lines_.last().text).isEmpty()) lines_ << Line{QByteArray(), newline_};
        }
        lines_ << Line{'[' + trimmed(section) + ']', newline_} << Line{entry, newline_};
    } else if (const int at = findKey(header, name); at >= 0) {
        lines_[at].text =
            keyOf(lines_[at].text) + '=' + value;  // keeps the key as the file spells it
    } else {
        // After the section's last key (or its header), before any blank or comment lines that
        // end the section.
        int last = header;
        for (int i = header + 1; i < lines_.size() && sectionName(lines_[i].text).isNull(); ++i)
            if (!keyOf(lines_[i].text).isNull()) last = i;
        if (lines_[last].brk.isEmpty()) lines_[last].brk = newline_;
        lines_.insert(last + 1, Line{entry, newline_});
    }
    save();
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    writeValue(section.toUtf8(), key.toUtf8(), value.toUtf8());
}

void IniFile::save() const {
    const QFileInfo info(path_);
    const QString dir = info.absolutePath();
    if (!QFileInfo(dir).isDir() && !QDir().mkdir(dir))
        throw Error(QString("Não foi possível criar o diretório \"%1\"")
                        .arg(QDir::toNativeSeparators(dir)));

    QByteArray data = bom_ ? kBom : QByteArray();
    for (const Line& line : lines_) data += line.text + line.brk;
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        // No temporary file beside the settings file (a read-only directory): when the file
        // itself exists, it is written in place behind a journal.
        if (!info.exists()) throw writeError(path_, file.errorString());
        saveInPlace(data);
    } else {
        if (file.write(data) != data.size() || !file.commit())
            throw writeError(path_, file.errorString());
        QFile::remove(journalPath(path_));  // superseded, if a cut-short one was left
    }
    disk_ = data;
    removeLeftovers();
}

// The file is opened for writing first: a save that cannot write it leaves no journal. Then
// the journal, complete and synced; then the file; then the journal goes. A kill before the
// journal is in place leaves the old file; after it, the next object finishes the save. A write
// that fails puts back what the file held and removes the journal: the save did not happen.
void IniFile::saveInPlace(const QByteArray& data) const {
    const Fd target{openForRewrite(path_)};
    const QString journal = journalPath(path_);
    const QString dir = QFileInfo(journal).absolutePath();
    if (!QDir().mkpath(dir))
        throw writeError(path_, QString("não foi possível criar o diretório \"%1\"")
                                    .arg(QDir::toNativeSeparators(dir)));
    const QByteArray content = makeJournal(QFileInfo(path_).absoluteFilePath(), data);
    const QString temporary = journal + ".tmp";
    const QByteArray tmpName = QFile::encodeName(temporary);
    const int fd =
        ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw writeError(path_, systemReason());
    const bool written = writeAll(fd, content) && ::fsync(fd) == 0;
    const QString reason = systemReason();
    ::close(fd);
    if (!written || ::rename(tmpName.constData(), QFile::encodeName(journal).constData()) != 0) {
        const QString why = written ? systemReason() : reason;
        ::unlink(tmpName.constData());
        throw writeError(path_, why);
    }
    syncDirectory(dir);
    if (!rewrite(target.fd, data)) {
        const QString why = systemReason();
        rewrite(target.fd, disk_);
        QFile::remove(journal);
        throw writeError(path_, why);
    }
    QFile::remove(journal);
}

// A save killed between creating its temporary file ("QRX.ini.XXXXXX") and renaming it leaves
// that file behind; the next save that succeeds removes such files of this user.
void IniFile::removeLeftovers() const {
    const QFileInfo info(path_);
    const QRegularExpression ours(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(info.fileName()) + "\\.[A-Za-z0-9]{6}"));
    QDir dir(info.absolutePath());
    const QFileInfoList candidates =
        dir.entryInfoList({info.fileName() + ".??????"}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& f : candidates)
        if (!f.isSymLink() && ours.match(f.fileName()).hasMatch() && f.ownerId() == ::geteuid())
            QFile::remove(f.absoluteFilePath());
}

}  // namespace core
