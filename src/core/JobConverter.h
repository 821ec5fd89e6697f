#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace core {

// Per-job values: the main window's fields that the triage station reads.
struct PerJobValues {
    QString UrlLumo, UsrLumo, RemId, ConId, CarId, SerId;
};

// How a job file's bytes are decoded, from its byte-order mark and encoding declaration.
enum class JobEncoding { Utf8, Utf16LE, Utf16BE, Latin1, Unsupported };

// Works out the encoding of a job file: a byte-order mark or the "<?" pattern picks UTF-8 or
// UTF-16 (either order); the declaration may then name UTF-8, UTF-16 or ISO-8859-1 (and its
// registered aliases) as long as it agrees with the bytes. Anything else is Unsupported.
// bomLength receives the size of the byte-order mark to skip.
JobEncoding detectJobEncoding(const QByteArray& data, int* bomLength = nullptr);

// Converts a job file into job table lines (56 columns each, formatted as formatJobLine does),
// appended to `lines` (the caller empties it first). Writes `values` for each converted record
// only, so a conversion that converts nothing leaves them unchanged. Never throws. Returns true
// when every record converted and at least one did; false when the file cannot be read, is not
// well-formed, declares an unsupported encoding, holds no record, or when the conversion stopped
// at a record (a child of the document element that is not an element, or a record that lacks a
// required element); the lines of the records before that one stay in `lines`.
bool convertJobFile(const QString& path, QStringList& lines, PerJobValues& values);

// The pugixml parse options of the conversion (a pugi::parse_* set), for a bare parse to
// compare with.
unsigned jobParseOptions();

// As convertJobFile, on the bytes of a job file. The buffer is parsed in place and altered.
bool convertJobData(QByteArray& data, QStringList& lines, PerJobValues& values);

}  // namespace core
