#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

namespace core {

// The message a later start sends to the running instance: its job paths as a QDataStream
// (version Qt_6_0) QStringList, that is a big-endian 32-bit count, then per path a big-endian
// 32-bit byte length (0xffffffff for a null text) and the UTF-16BE code units. The running
// instance answers one byte, "k", once the job is queued durably.
QByteArray encodeHandOver(const QStringList& files);

enum class HandOverParse {
    Incomplete,  // the bytes so far are a prefix of a message: wait for more
    Complete,    // one message read; *used says how many bytes it took
    Invalid,     // no message starts like this (odd byte length)
};

// Reads one message from the start of data without trusting its counts: nothing is allocated
// beyond what the bytes at hand can fill.
HandOverParse parseHandOver(QByteArrayView data, QStringList* files, qsizetype* used = nullptr);

// The running instance's queue on disk: the waiting jobs' messages one after another. A tail that
// is not a whole message (a file cut short) is ignored.
QByteArray encodeJobQueue(const QList<QStringList>& jobs);
QList<QStringList> parseJobQueue(const QByteArray& data);

}  // namespace core
