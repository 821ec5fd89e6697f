// Job conversion and reading the job table back.
//
// For any input: the conversion never crashes; its outcome in several pieces on threads equals
// its outcome in one pass; the table it writes is exactly 56 values a line in the writer's form
// (read here by a strict decoder of that form, independent of the dataset's reader); the dataset
// reads back as many records as were converted, and every value as converted (less the blanks
// and control characters that the reader skips before a value that is not quoted).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/JobConverter.h"
#include "core/JobTable.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// Decodes table bytes as the writer forms them: a value that begins with '"' is quoted (the
// writer never lets a plain value begin so), runs to a quote that is not doubled and ends with
// that quote; any other value runs to ';' or LF. 56 values a line, each line ended by LF.
bool decodeStrict(const QByteArray& bytes, std::vector<std::vector<std::string>>& records,
                  std::vector<std::vector<bool>>& quoted) {
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        std::vector<std::string> values;
        std::vector<bool> q;
        for (int c = 0; c < core::kJobColumnCount; ++c) {
            std::string v;
            const bool isQuoted = i < n && bytes[i] == '"';
            if (isQuoted) {
                ++i;
                for (;;) {
                    if (i >= n) return false;
                    if (bytes[i] == '"') {
                        if (i + 1 < n && bytes[i + 1] == '"') {
                            v += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    v += bytes[i++];
                }
            } else {
                while (i < n && bytes[i] != ';' && bytes[i] != '\n') {
                    if (bytes[i] == '\r') return false;
                    v += bytes[i++];
                }
            }
            values.push_back(v);
            q.push_back(isQuoted);
            const char want = c + 1 < core::kJobColumnCount ? ';' : '\n';
            if (i >= n || bytes[i] != want) return false;
            ++i;
        }
        records.push_back(values);
        quoted.push_back(q);
    }
    return true;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList perJob(const core::PerJobValues& v) {
    return {v.UrlLumo, v.UsrLumo, v.RemId, v.ConId, v.CarId, v.SerId};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir(QDir("/dev/shm").exists() ? "/dev/shm/fuzz-jobroad-XXXXXX"
                                                       : QDir::tempPath() + "/fuzz-jobroad-XXXXXX");
    const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
    const core::PerJobValues untouched{"u", "s", "r", "c", "k", "v"};

    const core::ConversionTuning saved = core::conversionTuning();
    core::JobLines lines;
    core::PerJobValues values = untouched;
    const bool ok = core::convertJobData(xml, lines, values);

    // The same in pieces: the outcome must not depend on how the document was split.
    core::setConversionTuning({0, 3, 1});
    core::JobLines pieceLines;
    core::PerJobValues pieceValues = untouched;
    const bool pieceOk = core::convertJobData(xml, pieceLines, pieceValues);
    core::setConversionTuning(saved);
    check(pieceOk == ok, "pieces: result");
    check(pieceLines.count() == lines.count(), "pieces: line count");
    check(perJob(pieceValues) == perJob(values), "pieces: per-job values");

    if (lines.isEmpty()) {
        check(!ok, "true without a line");
        check(perJob(values) == perJob(untouched), "per-job values written without a line");
        return 0;
    }
    const QString table = dir.filePath("ImpQrx.csv"), pieceTable = dir.filePath("pieces.csv");
    lines.saveTo(table);
    pieceLines.saveTo(pieceTable);
    const QByteArray bytes = readAll(table);
    check(bytes == readAll(pieceTable), "pieces: table bytes");

    std::vector<std::vector<std::string>> records;
    std::vector<std::vector<bool>> quoted;
    check(decodeStrict(bytes, records, quoted), "table not in the writer's form");
    check(qint64(records.size()) == lines.count(), "lines written != lines counted");
    for (const auto& r : records) {
        check(r[52].empty(), "column 53 not empty");
        check(r[54] == "0" || r[54] == "1", "column 55 not 0 or 1");
        check(r[55].empty() || r[55] == "MP", "column 56 not MP or empty");
        check(!r[53].empty(), "column 54 empty");
    }

    core::JobDataset ds;
    ds.setFileName(table);
    ds.open();
    check(qint64(ds.recordCount()) == lines.count(), "records read != records converted");
    std::vector<QStringList> inOrder;
    for (int i = 0; i < ds.recordCount(); ++i) {
        const QStringList got = ds.record(i);
        inOrder.push_back(got);
        for (int c = 0; c < core::kJobColumnCount; ++c) {
            std::string want = records[std::size_t(i)][std::size_t(c)];
            if (!quoted[std::size_t(i)][std::size_t(c)]) {
                std::size_t skip = 0;
                while (skip < want.size() && static_cast<unsigned char>(want[skip]) >= 1 &&
                       static_cast<unsigned char>(want[skip]) <= 32)
                    ++skip;
                want.erase(0, skip);
            }
            if (got[c] != QString::fromUtf8(want.data(), qsizetype(want.size())))
                fail("value read back differs");
        }
    }
    // Out of order, through the sparse index and the cursor.
    for (int i = ds.recordCount() - 1; i >= 0; i -= 3)
        check(ds.record(i) == inOrder[std::size_t(i)], "record read out of order differs");
    QFile::remove(table);
    QFile::remove(pieceTable);
    return 0;
}
