// Start-up time of the program to its main window's first paint, beside a bare Qt main window
// shown the same way. Each start is a fresh child process of this bench (the same binary, so
// both pay the same loading and linking); the clock starts in the parent just before the child
// is launched and stops in the child when its window first paints. Runs under the X display of
// the environment, or an Xvfb of its own when there is none (offscreen when Xvfb is missing).
//
//   bench_startup              20 starts of each, alternating; median and best
//   bench_startup --runs N     N starts of each
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "PrivateDisplay.h"
#include "Timing.h"
#include "core/ProgramDir.h"
#include "ui/Application.h"
#include "ui/TelaPrincipal.h"

namespace {

using bench::median;
using bench::nowNs;

// Prints the time since t0 at the window's first paint, then ends the process.
class FirstPaint : public QObject {
  public:
    explicit FirstPaint(qint64 t0) : t0_(t0) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            std::printf("%.3f\n", (nowNs() - t0_) / 1e6);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    qint64 t0_;
    bool done_ = false;
};

int child(const QString& kind, qint64 t0, int argc, char** argv) {
    if (kind == "program") {
        // As the program's main does.
        QApplication::setApplicationName("Central de Impressão Tamberly");
        QApplication::setApplicationDisplayName("Central de Impressão Tamberly");
    }
    QApplication app(argc, argv);
    FirstPaint probe(t0);
    std::unique_ptr<QMainWindow> bare;
    if (kind == "program") {
        core::setProgramDirOverride(QDir::currentPath());  // the bench's fresh directory
        ui::createWindows({});
        frmPrincipal->installEventFilter(&probe);
    } else {
        bare = std::make_unique<QMainWindow>();
        bare->resize(386, 360);
        bare->installEventFilter(&probe);
        bare->show();
    }
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && QByteArray(argv[1]) == "--child")
        return child(QString::fromLatin1(argv[2]), QByteArray(argv[3]).toLongLong(), 1, argv);

    QCoreApplication app(argc, argv);
    int runs = 20;
    if (argc == 3 && QByteArray(argv[1]) == "--runs") runs = std::max(1, atoi(argv[2]));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const bench::PrivateDisplay display(env);
    // The program's own start-up reads and creates files in its directory: give it a fresh one.
    QTemporaryDir programDir;
    env.insert("XDG_RUNTIME_DIR", programDir.path());

    QList<double> program, bare;
    for (int i = 0; i < runs + 1; ++i)  // the first round warms the file cache and is dropped
        for (const char* kind : {"program", "bare"}) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(programDir.path());
            const qint64 t0 = nowNs();
            p.start(QCoreApplication::applicationFilePath(),
                    {"--child", kind, QString::number(t0)});
            if (!p.waitForFinished(30000)) {
                p.kill();
                p.waitForFinished();
                std::fprintf(stderr, "%s did not paint in 30 s\n", kind);
                return 1;
            }
            const double ms = p.readAllStandardOutput().trimmed().toDouble();
            if (i > 0) (QByteArray(kind) == "program" ? program : bare) << ms;
        }

    const double mp = median(program), mb = median(bare);
    std::printf("Start-up to the first paint of the main window (%s), %d starts each\n",
                qPrintable(display.description()), runs);
    std::printf("  program window : median %7.1f ms  best %7.1f ms\n", mp,
                *std::min_element(program.begin(), program.end()));
    std::printf("  bare QMainWindow: median %7.1f ms  best %7.1f ms\n", mb,
                *std::min_element(bare.begin(), bare.end()));
    std::printf("  ratio program / bare (medians): %.2f  (goal: at most 1.30)\n", mp / mb);
    return 0;
}
