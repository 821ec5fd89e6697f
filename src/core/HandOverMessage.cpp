#include "core/HandOverMessage.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

namespace core {

QByteArray encodeHandOver(const QStringList& files) {
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << files;
    return message;
}

HandOverParse parseHandOver(QByteArrayView data, QStringList* files, qsizetype* used) {
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype size = data.size();
    qsizetype at = 0;
    auto readU32 = [&](quint32* value) {
        if (size - at < 4) return false;
        *value = qFromBigEndian<quint32>(bytes + at);
        at += 4;
        return true;
    };
    quint32 count = 0;
    if (!readU32(&count)) return HandOverParse::Incomplete;
    QStringList read;
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        if (!readU32(&length)) return HandOverParse::Incomplete;
        if (length == 0xffffffffu) {
            read << QString();
            continue;
        }
        if (length % 2 != 0) return HandOverParse::Invalid;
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
    if (files) *files = read;
    if (used) *used = at;
    return HandOverParse::Complete;
}

QByteArray encodeJobQueue(const QList<QStringList>& jobs) {
    QByteArray data;
    for (const QStringList& job : jobs) data += encodeHandOver(job);
    return data;
}

QList<QStringList> parseJobQueue(const QByteArray& data) {
    QList<QStringList> jobs;
    qsizetype at = 0;
    while (at < data.size()) {
        QStringList job;
        qsizetype used = 0;
        if (parseHandOver(QByteArrayView(data).sliced(at), &job, &used) != HandOverParse::Complete)
            break;
        jobs << job;
        at += used;
    }
    return jobs;
}

}  // namespace core
