#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/JobTable.h"

namespace core {

// Per-job values: the main window's fields that the triage station reads.
struct PerJobValues {
    QString UrlLumo, UsrLumo, RemId, ConId, CarId, SerId;
};

// How a job file's bytes are decoded, from its byte-order mark and encoding declaration.
enum class JobEncoding { Utf8, Utf16LE, Utf16BE, Latin1, Unsupported };

// Works out the encoding of a job file from its first bytes: a byte-order mark or the "<?"
// pattern picks UTF-8 or UTF-16 (either order); the declaration may then name UTF-8, UTF-16 or
// ISO-8859-1 (and its registered aliases) as long as it agrees with the bytes. Anything else is
// Unsupported.
JobEncoding detectJobEncoding(const QByteArray& head);

// Limits that keep the memory of a conversion flat whatever the file holds.
// A record whose values (the elements it is read for) hold more text than this stops the
// conversion at that record.
constexpr qsizetype kMaxRecordTextBytes = qsizetype(1) << 20;
// Deeper element nesting, or a single piece of markup (a tag, a comment) larger than this, and
// the document is not read at all.
constexpr int kMaxElementDepth = 256;
// A document that declares more entities than this is not read either.
constexpr int kMaxEntityDeclarations = 64;
constexpr qsizetype kMaxMarkupBytes = qsizetype(1) << 20;

// How the conversion of a large job is spread over threads: a job of parallelFromBytes or more
// is parsed in up to maxPieces pieces of at least minPieceBytes each, one thread per piece.
// The outcome is the same as a parse in one piece (tests compare the two on small pieces).
// By default one piece per processor thread, 4 to 8: the parse is the largest cost between a
// large job and its first printed or previewed page.
int defaultMaxPieces();
struct ConversionTuning {
    qint64 parallelFromBytes = qint64(16) << 20;
    int maxPieces = defaultMaxPieces();
    qint64 minPieceBytes = qint64(4) << 20;
};
void setConversionTuning(const ConversionTuning& tuning);
ConversionTuning conversionTuning();

// Converts a job file into job table lines (56 columns, values by appendJobValueUtf8), streamed
// as the file is parsed: `lines` is emptied first and receives the lines only once the whole
// document has parsed, so a document that is not well-formed anywhere converts nothing. Writes
// `values` for the last converted record, and only then, so a conversion that converts nothing
// leaves them unchanged. Never throws. Returns true when every record converted and at least
// one did; false when the file cannot be read, is not well-formed, declares an unsupported
// encoding, holds no record, or when the conversion stopped at a record (a child of the
// document element that is not an element, or a record that lacks a required element or holds
// too much text); the lines of the records before that one stay.
bool convertJobFile(const QString& path, JobLines& lines, PerJobValues& values);

// As convertJobFile, on the bytes of a job file in memory.
bool convertJobData(const QByteArray& data, JobLines& lines, PerJobValues& values);

// As above, with the lines as text (appended to `lines`); for tests and small jobs.
bool convertJobFile(const QString& path, QStringList& lines, PerJobValues& values);
bool convertJobData(const QByteArray& data, QStringList& lines, PerJobValues& values);

}  // namespace core
