#include "core/JobQueueFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>

#include "core/HandOverMessage.h"

namespace core {

namespace {

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

bool exists(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

bool writeAll(int fd, const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Up to limit + 1 bytes: one more than allowed tells a file that grew past the limit.
bool readBounded(int fd, qsizetype limit, QByteArray* out) {
    out->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out->append(buffer, qsizetype(n));
        if (out->size() > limit) return true;
    }
}

void syncDirectoryOf(const QString& path) {
    const int fd = ::open(nativePath(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Whatever is at the name goes aside (a rename moves a link or a FIFO itself, never opens it),
// so that nothing it held is lost and it is not read again.
void putAside(const QString& path) {
    QString target = path + ".damaged";
    for (int n = 2; exists(nativePath(target)) && n < 1000; ++n)
        target = path + ".damaged." + QString::number(n);
    if (::rename(nativePath(path).constData(), nativePath(target).constData()) != 0)
        qWarning("Job queue: cannot set %s aside", qPrintable(path));
    else
        qWarning("Job queue: %s was no queue file; set aside as %s", qPrintable(path),
                 qPrintable(target));
}

}  // namespace

QList<QStringList> JobQueueFile::load() {
    onDisk_.clear();
    started_ = unmarked_ = 0;
    const QByteArray name = nativePath(path_);
    // Non-blocking: a FIFO under the name must not hold the start.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) putAside(path_);
        return {};
    }
    struct stat st {};
    QByteArray data;
    const bool statted = ::fstat(fd, &st) == 0;
    const bool regular = statted && S_ISREG(st.st_mode);
    const bool own = statted && st.st_uid == ::geteuid();
    const bool read = regular && own && st.st_size <= kJobQueueMaxBytes &&
                      readBounded(fd, kJobQueueMaxBytes, &data);
    ::close(fd);
    if (statted && !own) return {};  // another user's: neither read nor moved
    int started = 0;
    const std::optional<QList<QStringList>> jobs =
        read ? parseJobQueue(data, &started) : std::nullopt;
    if (!jobs) {
        putAside(path_);
        return {};
    }
    onDisk_ =
        QList<QStringList>(qsizetype(started)) + *jobs;  // the started ones' paths do not matter
    started_ = started;
    return *jobs;
}

bool JobQueueFile::save(const QList<QStringList>& waiting) {
    QList<QStringList> kept;
    for (const QStringList& job : waiting)
        if (!job.isEmpty()) kept << job;
    const QByteArray name = nativePath(path_);
    if (kept.isEmpty()) {
        // unlink removes a link itself. A name that cannot go (a read-only directory) is emptied
        // by counting every job it lists as started.
        if (::unlink(name.constData()) == 0 || errno == ENOENT) {
            syncDirectoryOf(path_);
        } else if (!(!onDisk_.isEmpty() && markStarted(int(onDisk_.size())))) {
            return false;
        }
        onDisk_.clear();
        started_ = unmarked_ = 0;
        return true;
    }
    if (kept.size() > kJobQueueMaxJobs) return false;
    const QByteArray data = encodeJobQueue(kept);
    if (data.size() > kJobQueueMaxBytes) return false;
    // A new file (O_EXCL: never a planted one), synced before it takes the name, and the name
    // before the word goes to the start; rename replaces whatever is at the name without
    // following it.
    QByteArray temporary = name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = writeAll(fd, data) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), name.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    syncDirectoryOf(path_);
    onDisk_ = kept;
    started_ = unmarked_ = 0;
    return true;
}

bool JobQueueFile::takeFirst(const QStringList& taken, const QList<QStringList>& rest) {
    if (save(rest)) return true;
    if (taken.isEmpty()) return unmarked_ == 0;  // never on disk
    const int started = started_ + unmarked_ + 1;
    if (started <= onDisk_.size() && markStarted(started)) {
        unmarked_ = 0;
        return true;
    }
    ++unmarked_;
    return false;
}

bool JobQueueFile::markStarted(int started) {
    if (onDisk_.isEmpty()) return false;
    const int fd =
        ::open(nativePath(path_).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // Only the file as this object last left it (not one put in its place), and only its
    // fixed-width field: no new space is needed.
    struct stat st {};
    QByteArray data;
    int startedNow = -1;
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                      readBounded(fd, kJobQueueMaxBytes, &data) &&
                      parseJobQueue(data, &startedNow) == onDisk_.mid(started_) &&
                      startedNow == started_;
    const QByteArray field = jobQueueStartedField(started);
    const bool ok = ours &&
                    ::pwrite(fd, field.constData(), size_t(field.size()),
                             off_t(jobQueueStartedOffset())) == field.size() &&
                    ::fsync(fd) == 0;
    ::close(fd);
    if (ok) started_ = started;
    return ok;
}

}  // namespace core
