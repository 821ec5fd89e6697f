#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <optional>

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

// The running instance's queue on disk: a header (a magic line; the number of leading jobs
// already started, ten decimal digits that may be rewritten in place; the body's length; its
// SHA-256 in hex), then the jobs' messages one after another. Jobs are never empty.
constexpr qsizetype kJobQueueMaxBytes = 16 << 20;
constexpr int kJobQueueMaxJobs = 10000;
QByteArray encodeJobQueue(const QList<QStringList>& jobs);
// The offset of the started count in an encoded queue, and its text for n jobs.
qsizetype jobQueueStartedOffset();
QByteArray jobQueueStartedField(int n);
// The jobs not yet started (*started: how many before them were), or nothing when the bytes are
// not a whole queue within the limits (cut short, zero-filled, altered, too large, an empty job,
// a started count past the jobs).
std::optional<QList<QStringList>> parseJobQueue(QByteArrayView data, int* started = nullptr);

}  // namespace core
