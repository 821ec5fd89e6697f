#pragma once

#include <QList>
#include <QPair>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>

namespace reports {

// A prepared report file: one line of JSON (format, version, template, date, paper, the
// objects' visibility and the record count), then the records as job-table lines in the
// writer's form, each followed by LF. Files of the first format are one JSON document (no line
// break) whose "registros" is the array of record lines; they still open.
//
// Reading streams the records in bounded memory and checks each one, so that a file that was
// cut short, grew, or holds anything else never opens as a report.
struct PreparedReportHeader {
    QString templateName;
    QString date;
    QSizeF paperMm;
    // Object name and visibility, in the template's order when saved.
    QList<QPair<QString, bool>> visibility;
    int records = 0;
};

// Largest paper side that opens, millimetres: beyond any printer's paper.
constexpr double kMaxPreparedPaperMm = 2000;
// Largest record, bytes with its separators and LF. A converted record holds at most 1 MiB of
// text; quoting can double it.
constexpr qint64 kMaxPreparedRecordBytes = qint64(4) << 20;
// Largest first-format file: it is read whole.
constexpr qint64 kMaxFirstFormatBytes = qint64(64) << 20;

// Writes the header and the records (record(i) gives record i's 56 values) through a save
// file, so a failed save leaves no half file. Throws core::Error.
void writePreparedReport(const QString& path, const PreparedReportHeader& header,
                         const std::function<const QStringList&(int)>& record);

// Reads a prepared report: returns its header and writes its records, byte for byte as a job
// table file, to tablePath. Opens regular files only. Throws core::Error with a message for
// the operator when the file cannot be read, is no prepared report, or was cut short.
PreparedReportHeader readPreparedReport(const QString& path, const QString& tablePath);

}  // namespace reports
