// Time from the program's start to the first page of a job's preview painted on the screen,
// for a small and a large label job side by side, with the peak resident memory of each.
// Each start is a fresh child process of this bench that runs the program's own start-up with
// the job file as the program receives it; the clock starts in the parent just before the
// child is launched and stops in the child when the preview has painted its first pages. The
// child then pages through the preview (the last page, then 50 pages down from the middle)
// and reports its peak again, so a cache that grows with the pages seen would show.
// Then an A4 sheet report is scrolled over at 800 %: the time and the peak memory, and the
// most bytes of drawn page parts kept.
// Then a prepared report of 200,000 labels is saved and opened in a fresh child as "Abrir"
// opens it: the time to its first page painted and the peak memory against the file's size,
// and the loader's checked copy of the records against an unchecked copy of the same file.
// Runs under the X display of the environment, or an Xvfb of its own.
//
//   bench_preview                  1,000 and 20,000 labels, 3 rounds; 200,000 prepared
//   bench_preview --n 1000,20000 --rounds N --prepared 200000
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>

#include "../tests/app/JobFiles.h"
#include "PrivateDisplay.h"
#include "ProcessMemory.h"
#include "Timing.h"
#include "core/Error.h"
#include "core/JobTable.h"
#include "core/ProgramDir.h"
#include "reports/PreparedReportFile.h"
#include "reports/Report.h"
#include "ui/Application.h"
#include "ui/PageView.h"
#include "ui/PreviewWindow.h"
#include "ui/QtDesktopServices.h"
#include "ui/TelaPrincipal.h"

namespace {

using bench::median;
using bench::nowNs;

// The program's desktop services with one label printer that reports no label size, and
// errors on the console instead of dialogs.
struct BenchDesktop : ui::QtDesktopServices {
    QStringList printerNames() override { return {"Etiquetas"}; }
    QString defaultPrinterName() override { return "Etiquetas"; }
    void showError(const QString& message) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(message));
    }
    void showMessage(const QString&) override {}
};

// Watches for the preview; at its first painted pages prints "ms peakKiB pages", pages
// through it and finds the last label's recipient ("Localizar"), prints "peakKiB cachedPages
// findMs" and closes it (the road then ends the program).
class PreviewProbe : public QObject {
  public:
    explicit PreviewProbe(qint64 t0) : t0_(t0) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !preview_)
            if (auto* preview = qobject_cast<ui::PreviewWindow*>(watched)) {
                preview_ = preview;
                connect(preview->pages(), &ui::PageView::pagesPainted, this, [this] {
                    if (!done_) firstPaint();
                });
            }
        return QObject::eventFilter(watched, event);
    }

  private:
    void firstPaint() {
        done_ = true;
        std::printf("%.3f %ld %d\n", (nowNs() - t0_) / 1e6, bench::statusKiB("VmHWM"),
                    preview_->pageCount());
        std::fflush(stdout);
        QTimer::singleShot(0, this, [this] {
            ui::PageView* view = preview_->pages();
            view->setCurrentPage(view->pageCount());
            view->viewport()->repaint();
            for (int i = 0; i < 50; ++i) {
                view->setCurrentPage(view->pageCount() / 2 + i);
                view->viewport()->repaint();
            }
            const int last = preview_->pageCount();
            preview_->askFindText = [last](const QString&) {
                return QString("Destinatária Número %1").arg(last);
            };
            QElapsedTimer find;
            find.start();
            preview_->find();
            const double findMs = find.nsecsElapsed() / 1e6;
            if (preview_->currentPage() != last) std::fprintf(stderr, "find: not found\n");
            std::printf("%ld %d %.3f\n", bench::statusKiB("VmHWM"), view->cachedPages(), findMs);
            std::fflush(stdout);
            preview_->reject();
        });
    }

    qint64 t0_;
    ui::PreviewWindow* preview_ = nullptr;
    bool done_ = false;
};

int child(const QString& job, qint64 t0, int argc, char** argv) {
    QApplication::setApplicationName(QString::fromUtf8(ui::applicationTitle));
    QApplication app(argc, argv);
    PreviewProbe probe(t0);
    app.installEventFilter(&probe);
    static BenchDesktop desktop;
    core::setDesktop(&desktop);
    core::setProgramDirOverride(QDir::currentPath());
    ui::createWindows({job});
    return app.exec();
}

// Writes a job table of n labels' records.
bool writeTable(int n, const QString& table) {
    QFile out(table);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QByteArray chunk;
    for (int i = 1; i <= n; ++i) {
        QStringList values(core::kJobColumnCount);
        for (const auto& [name, value] : jobfiles::record(i)) {
            const int column = core::jobColumnIndex(name);
            if (column >= 0) values[column] = value;
        }
        chunk += core::formatJobLine(values).toUtf8() + '\n';
        if (chunk.size() > (1 << 20)) {
            out.write(chunk);
            chunk.clear();
        }
    }
    return out.write(chunk) == chunk.size();
}

// Saves a prepared address-label report of n records, as the preview's "Salvar" does.
int makePrepared(int n, const QString& path) {
    QTemporaryDir dir;
    const QString table = dir.filePath("ImpQrx.csv");
    if (!writeTable(n, table)) return 1;
    core::JobDataset dataset;
    dataset.setFileName(table);
    dataset.open();
    reports::Report report("Zebra");
    report.setDataset(&dataset);
    if (!report.PrepareReport()) return 1;
    report.savePrepared(path);
    return 0;
}

// Copies a prepared report's records to a job table as the loader does, without checking
// them: the header line, then the rest in 64 KiB reads. Milliseconds; -1 on a failure.
double uncheckedCopy(const QString& path, const QString& table) {
    QElapsedTimer clock;
    clock.start();
    QFile in(path), out(table);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    if (!in.readLine(1 << 20).endsWith('\n')) return -1;
    static char chunk[1 << 16];
    for (qint64 got; (got = in.read(chunk, sizeof chunk)) > 0;)
        if (out.write(chunk, got) != got) return -1;
    return out.flush() ? clock.nsecsElapsed() / 1e6 : -1;
}

// The loader's copy of the records (checked) against an unchecked copy of the same file, in
// alternate rounds from the page cache; prints "checkedMs uncheckedMs" (medians).
int compareCopies(const QString& path) {
    QTemporaryDir dir;
    const QString table = dir.filePath("registros.csv");
    QList<double> checked, unchecked;
    for (int round = 0; round < 6; ++round) {
        const double copy = uncheckedCopy(path, table);
        QElapsedTimer clock;
        clock.start();
        try {
            reports::readPreparedReport(path, table);
        } catch (const core::Error& e) {
            std::fprintf(stderr, "error: %s\n", qPrintable(e.message()));
            return 1;
        }
        const double check = clock.nsecsElapsed() / 1e6;
        if (copy < 0) return 1;
        if (round == 0) continue;  // warms the caches
        checked << check;
        unchecked << copy;
    }
    std::printf("%.3f %.3f\n", median(checked), median(unchecked));
    return 0;
}

// Opens a prepared report as "Abrir" does and shows it; prints "loadMs paintMs peakKiB pages".
int openPrepared(const QString& path, int argc, char** argv) {
    QApplication app(argc, argv);
    static BenchDesktop desktop;
    core::setDesktop(&desktop);
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<reports::Report> report = reports::Report::loadPrepared(path);
    const double loadMs = clock.nsecsElapsed() / 1e6;
    ui::PreviewWindow preview(*report);
    QObject::connect(preview.pages(), &ui::PageView::pagesPainted, &preview, [&] {
        std::printf("%.3f %.3f %ld %d\n", loadMs, clock.nsecsElapsed() / 1e6,
                    bench::statusKiB("VmHWM"), preview.pageCount());
        std::fflush(stdout);
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    preview.show();
    return app.exec();
}

// Shows a sheet report (A4) at 800 % and scrolls down over its first two sheets, a view at a
// time, each painted; prints "ms views peakBeforeKiB peakKiB mostCachedBytes".
int zoomed(int argc, char** argv) {
    QApplication app(argc, argv);
    static BenchDesktop desktop;
    core::setDesktop(&desktop);
    QTemporaryDir dir;
    const QString table = dir.filePath("ImpQrx.csv");
    if (!writeTable(4, table)) return 1;
    core::JobDataset dataset;
    dataset.setFileName(table);
    dataset.open();
    reports::Report report("CEPNET");
    report.setDataset(&dataset);
    if (!report.PrepareReport()) return 1;
    ui::PreviewWindow preview(report);
    preview.show();
    QElapsedTimer wait;
    wait.start();
    while (!preview.windowHandle()->isExposed() && wait.elapsed() < 60000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 100);
    ui::PageView* view = preview.pages();
    view->viewport()->repaint();
    const long before = bench::statusKiB("VmHWM");
    QElapsedTimer clock;
    clock.start();
    view->setZoomFactor(8);
    QScrollBar* v = view->verticalScrollBar();
    const int end = std::min(v->maximum(), 2 * (view->pageRect(1).top() - view->pageRect(0).top()));
    qint64 most = 0;
    int views = 0;
    for (int y = 0; y <= end; y += v->pageStep(), ++views) {
        v->setValue(y);
        view->viewport()->repaint();
        most = std::max(most, view->cachedBytes());
    }
    std::printf("%.3f %d %ld %ld %lld\n", clock.nsecsElapsed() / 1e6, views, before,
                bench::statusKiB("VmHWM"), static_cast<long long>(most));
    return 0;
}

// Runs this bench as a child with the arguments; the figures it prints on one line. finished
// is false when it did not end in 600 s (it is killed).
QList<QByteArray> childFigures(const QProcessEnvironment& env, const QStringList& args,
                               bool* finished) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    *finished = p.waitForFinished(600000);
    if (!*finished) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.readAllStandardOutput().trimmed().split(' ');
}

struct Run {
    double ms = 0;
    long peakKiB = 0, pagedPeakKiB = 0;
    int pages = 0, cached = 0;
    double findMs = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && QByteArray(argv[1]) == "--child")
        return child(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong(), 1, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--make-prepared") {
        QCoreApplication app(argc, argv);
        return makePrepared(atoi(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 3 && QByteArray(argv[1]) == "--open") {
        return openPrepared(QString::fromLocal8Bit(argv[2]), 1, argv);
    }
    if (argc == 2 && QByteArray(argv[1]) == "--zoomed") return zoomed(1, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--copies") {
        QCoreApplication app(argc, argv);
        return compareCopies(QString::fromLocal8Bit(argv[2]));
    }

    QCoreApplication app(argc, argv);
    QList<int> sizes = {1000, 20000};
    int rounds = 3;
    int prepared = 200000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (QByteArray(argv[i]) == "--n") {
            sizes.clear();
            for (const QByteArray& n : QByteArray(argv[i + 1]).split(',')) sizes << n.toInt();
        } else if (QByteArray(argv[i]) == "--rounds") {
            rounds = std::max(1, atoi(argv[i + 1]));
        } else if (QByteArray(argv[i]) == "--prepared") {
            prepared = atoi(argv[i + 1]);
        }
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const bench::PrivateDisplay display(env);
    QTemporaryDir dir;
    env.insert("XDG_RUNTIME_DIR", dir.path());
    QStringList jobs;
    for (int n : sizes) {
        jobs << dir.filePath(QString("job%1.qrx").arg(n));
        if (!jobfiles::write(jobs.last(), jobfiles::job(n))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(jobs.last()));
            return 1;
        }
    }

    QList<QList<Run>> runs(sizes.size());
    for (int round = 0; round < rounds + 1; ++round)  // the first round warms caches, dropped
        for (int k = 0; k < sizes.size(); ++k) {
            // A fresh program directory per start: the road deletes its own files.
            QTemporaryDir programDir;
            QProcess p;
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(programDir.path());
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const qint64 t0 = nowNs();
            p.start(QCoreApplication::applicationFilePath(),
                    {"--child", jobs[k], QString::number(t0)});
            if (!p.waitForFinished(600000)) {
                p.kill();
                p.waitForFinished();
                std::fprintf(stderr, "%d labels: no preview in 600 s\n", sizes[k]);
                return 1;
            }
            const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
            if (lines.size() != 2) {
                std::fprintf(stderr, "%d labels: the child reported no preview\n", sizes[k]);
                return 1;
            }
            const QList<QByteArray> first = lines[0].split(' ');
            const QList<QByteArray> paged = lines[1].split(' ');
            if (round > 0 && first.size() == 3 && paged.size() == 3)
                runs[k] << Run{first[0].toDouble(), first[1].toLong(), paged[0].toLong(),
                               first[2].toInt(),    paged[1].toInt(),  paged[2].toDouble()};
        }

    std::printf(
        "Program start to the preview's first page painted (%s), %d rounds, "
        "interleaved\n",
        qPrintable(display.description()), rounds);
    std::printf("  %8s %7s %10s %10s %16s %17s %14s\n", "labels", "pages", "median ms", "best ms",
                "peak MiB (open)", "peak MiB (paged)", "find last ms");
    QList<double> medians;
    for (int k = 0; k < sizes.size(); ++k) {
        QList<double> ms, find;
        long peak = 0, paged = 0;
        for (const Run& r : runs[k]) {
            ms << r.ms;
            find << r.findMs;
            peak = std::max(peak, r.peakKiB);
            paged = std::max(paged, r.pagedPeakKiB);
        }
        medians << median(ms);
        std::printf("  %8d %7d %10.1f %10.1f %16.1f %17.1f %14.1f\n", sizes[k],
                    runs[k].isEmpty() ? 0 : runs[k][0].pages, medians.last(),
                    ms.isEmpty() ? 0 : *std::min_element(ms.begin(), ms.end()), peak / 1024.0,
                    paged / 1024.0, median(find));
    }
    if (medians.size() >= 2 && medians.first() > 0)
        std::printf("  ratio %d / %d labels (medians): %.2f  (goal: at most 2.00)\n", sizes.last(),
                    sizes.first(), medians.last() / medians.first());
    bool finished = false;
    const QList<QByteArray> z = childFigures(env, {"--zoomed"}, &finished);
    if (!finished) {
        std::fprintf(stderr, "the preview at 800 %% did not finish in 600 s\n");
        return 1;
    }
    if (z.size() == 5) {
        std::printf("Preview of A4 sheets at 800 %%: %d views down two sheets, each painted\n",
                    z[1].toInt());
        std::printf(
            "  %.1f ms; peak %.1f MiB (%.1f MiB before the zoom); drawn parts kept at most "
            "%.1f MiB (budget %.1f MiB)\n",
            z[0].toDouble(), z[3].toLong() / 1024.0, z[2].toLong() / 1024.0,
            z[4].toLongLong() / 1048576.0, ui::PageView::kCacheBytes / 1048576.0);
    } else {
        std::fprintf(stderr, "the preview at 800 %% reported nothing\n");
    }

    if (prepared <= 0) return 0;

    const QString rpr = dir.filePath("prepared.rpr");
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedChannels);
    make.start(QCoreApplication::applicationFilePath(),
               {"--make-prepared", QString::number(prepared), rpr});
    if (!make.waitForFinished(600000) || make.exitCode() != 0) {
        std::fprintf(stderr, "cannot save a prepared report of %d labels\n", prepared);
        return 1;
    }
    const QList<QByteArray> f = childFigures(env, {"--open", rpr}, &finished);
    if (!finished) {
        std::fprintf(stderr, "the prepared report did not show in 600 s\n");
        return 1;
    }
    if (f.size() != 4) {
        std::fprintf(stderr, "the prepared report's preview reported nothing\n");
        return 1;
    }
    const QList<QByteArray> c = childFigures(env, {"--copies", rpr}, &finished);
    const double fileMiB = QFileInfo(rpr).size() / 1048576.0;
    std::printf("Abrir of a prepared report of %d labels (%.1f MiB, %d pages)\n", prepared, fileMiB,
                f[3].toInt());
    std::printf("  load %.1f ms, first page painted %.1f ms, peak %.1f MiB (%.2f x the file)\n",
                f[0].toDouble(), f[1].toDouble(), f[2].toLong() / 1024.0,
                f[2].toLong() / 1024.0 / fileMiB);
    if (c.size() != 2 || c[1].toDouble() <= 0) {
        std::fprintf(stderr, "the copies of the records reported nothing\n");
        return 1;
    }
    // An open whose records were copied unchecked would spend the difference less.
    const double checked = c[0].toDouble(), unchecked = c[1].toDouble();
    const double firstUnchecked = f[1].toDouble() - checked + unchecked;
    std::printf("  records copied: checked %.1f ms, unchecked %.1f ms (%.2f x)\n", checked,
                unchecked, checked / unchecked);
    std::printf(
        "  first page painted against an open with an unchecked copy (%.1f ms): %.2f x  "
        "(goal: at most 1.30)\n",
        firstUnchecked, firstUnchecked > 0 ? f[1].toDouble() / firstUnchecked : 0);
    return 0;
}
