// Opening a prepared report ("Abrir" of the preview).
//
// For any file: opening never crashes and either refuses with a message or gives a report that
// paints its first and last pages; saved and opened again it has the same pages, and from the
// second save on the bytes stay the same. (The first save may differ from the file opened:
// the job table's reader drops the blanks before a value and its writer quotes only values
// that need it, so a quoted value that begins with blanks comes back without them once.)
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/Error.h"
#include "reports/Report.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void paint(reports::Report& report, int page) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.setDotsPerMeterX(394);  // 10 dpi: cheap, every object still laid out
    image.setDotsPerMeterY(394);
    QPainter painter(&image);
    report.paintPage(painter, page);
}

}  // namespace

// fontconfig keeps its caches in memory that it never frees: not ours to find.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);  // fonts, printers
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString input = dir.filePath("input.rpr");
    {
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) check(false, "the input written");
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    std::unique_ptr<reports::Report> report;
    try {
        report = reports::Report::loadPrepared(input);
    } catch (const core::Error& e) {
        check(!e.message().isEmpty(), "a refusal with a message");
        return 0;
    }
    const int pages = report->pageCount();
    check(pages >= 0, "a page count of 0 or more");
    if (pages > 0) {
        paint(*report, 0);
        paint(*report, pages - 1);
    }
    // Each save opened again: the same pages; the last two saves, the same bytes.
    QByteArray saves[3];
    try {
        for (QByteArray& saved : saves) {
            const QString path = dir.filePath("saved.rpr");
            report->savePrepared(path);
            saved = readAll(path);
            report = reports::Report::loadPrepared(path);
            check(report->pageCount() == pages, "saved and opened again, the same page count");
        }
    } catch (const core::Error&) {
        check(false, "a report that opened saves and opens again");
    }
    check(saves[1] == saves[2], "saved again, the same bytes");
    return 0;
}
