/*
 * Writes and reads the hand-over message and the on-disk job queue. encodeHandOver serializes a
 * QStringList with QDataStream, and parseHandOver reads the same layout byte by byte, so a partial
 * buffer can be told from a whole or impossible one. encodeJobQueue puts a magic line, a
 * zero-padded started count, the body length and its SHA-256 before the joined messages.
 * parseJobQueue checks each header part and the hash, then splits the body with parseHandOver and
 * drops the jobs already started.
 */
#include "core/HandOverMessage.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

namespace core {

QByteArray encodeHandOver(const QStringList& files) {
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    // The stream version is fixed so the bytes match the layout that parseHandOver reads by hand.
    out.setVersion(QDataStream::Qt_6_0);
    out << files;
    return message;
}

HandOverParse parseHandOver(QByteArrayView data, QStringList* files, qsizetype* used) {
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype size = data.size();
    qsizetype at = 0;
    // Reads a big-endian 32-bit value only when four bytes remain, and advances at past it.
    auto readU32 = [&](quint32* value) {
        if (size - at < 4) return false;
        *value = qFromBigEndian<quint32>(bytes + at);
        at += 4;
        return true;
    };
    quint32 count = 0;
    if (!readU32(&count)) return HandOverParse::Incomplete;
    QStringList read;
    // count never reserves space: a claimed four billion entries with no data stops as Incomplete
    // at the first missing length.
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        if (!readU32(&length)) return HandOverParse::Incomplete;
        if (length == 0xffffffffu) {
            read << QString();
            continue;
        }
        // UTF-16 needs an even byte count; an odd one can never become valid, however many more
        // bytes arrive.
        if (length % 2 != 0) return HandOverParse::Invalid;
        // Checked before the resize, so the string is only sized from bytes already present.
        if (quint64(size - at) < length) return HandOverParse::Incomplete;
        // Empty, not null: the two are written differently.
        QString path = QStringLiteral("");
        if (length > 0) {
            path.resize(qsizetype(length / 2));
            qFromBigEndian<char16_t>(bytes + at, length / 2, path.data());
        }
        at += length;
        read << path;
    }
    // The outputs are written only when a whole message was read.
    if (files) *files = read;
    if (used) *used = at;
    return HandOverParse::Complete;
}

namespace {

const QByteArray kQueueMagic = "printcenter-job-queue 1\n";
// The started count is always ten digits wide, so it can be rewritten in place without moving the
// body.
constexpr int kStartedDigits = 10;

QByteArray sha256Hex(QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

}  // namespace

qsizetype jobQueueStartedOffset() { return kQueueMagic.size(); }

QByteArray jobQueueStartedField(int n) {
    return QByteArray::number(n).rightJustified(kStartedDigits, '0');
}

QByteArray encodeJobQueue(const QList<QStringList>& jobs) {
    QByteArray body;
    for (const QStringList& job : jobs) body += encodeHandOver(job);
    // The started field lies outside the hashed body, so rewriting it keeps the checksum valid.
    return kQueueMagic + jobQueueStartedField(0) + '\n' + QByteArray::number(body.size()) + '\n' +
           sha256Hex(body) + '\n' + body;
}

std::optional<QList<QStringList>> parseJobQueue(QByteArrayView data, int* started) {
    if (data.size() > kJobQueueMaxBytes || !data.startsWith(kQueueMagic)) return std::nullopt;
    qsizetype at = kQueueMagic.size();
    // One header line of at most maxLength decimal digits (any when hex), without its line end.
    auto line = [&](qsizetype maxLength, bool hex) -> std::optional<QByteArrayView> {
        const qsizetype end = data.indexOf('\n', at);
        // An empty line, a missing newline or a line longer than maxLength fails; 9 length digits
        // cover kJobQueueMaxBytes, which has 8.
        if (end <= at || end - at > maxLength) return std::nullopt;
        const QByteArrayView text = data.sliced(at, end - at);
        for (char c : text)
            if (!((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f'))) return std::nullopt;
        at = end + 1;
        return text;
    };
    const auto done = line(kStartedDigits, false);
    const auto length = line(9, false);
    const auto sum = line(64, true);
    // The started field must be exactly ten digits and the sum exactly 64 hex digits.
    if (!done || done->size() != kStartedDigits || !length || !sum || sum->size() != 64)
        return std::nullopt;
    const QByteArrayView body = data.sliced(at);
    if (body.size() != length->toLongLong() || sha256Hex(body) != *sum) return std::nullopt;
    QList<QStringList> jobs;
    for (qsizetype used = 0, from = 0; from < body.size(); from += used) {
        QStringList job;
        // Each message must parse whole, so a body cut inside a message fails as Incomplete. An
        // empty job also fails, and an empty body yields no jobs.
        if (jobs.size() >= kJobQueueMaxJobs ||
            parseHandOver(body.sliced(from), &job, &used) != HandOverParse::Complete ||
            job.isEmpty())
            return std::nullopt;
        jobs << job;
    }
    // Ten digits fit in a qlonglong, and a count past the jobs is rejected, so the int cast below
    // only sees values up to kJobQueueMaxJobs.
    const qlonglong count = done->toLongLong();
    if (count > jobs.size()) return std::nullopt;
    if (started) *started = int(count);
    // Example: 5 jobs with started "0000000002" return the last 3 and set *started to 2.
    return jobs.mid(qsizetype(count));
}

}  // namespace core
