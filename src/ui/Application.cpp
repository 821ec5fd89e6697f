#include "ui/Application.h"

#include <QApplication>
#include <QFileOpenEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include "core/ProgramDir.h"
#include "ui/FfrmImpressaoAR.h"
#include "ui/Guard.h"
#include "ui/PrintRunning.h"
#include "ui/QtDesktopServices.h"
#include "ui/SingleInstance.h"
#include "ui/TelaPrincipal.h"
#include "ui/ffrmfuncoes.h"
#include "ui/sobre.h"

namespace ui {

const char* const applicationTitle = "Central de Impressão Tamberly";

namespace {

// Jobs from outside, each the file list of one drop, open request or hand-over.
struct JobQueue {
    QList<QStringList> waiting;
    bool ready = false;         // the windows exist: jobs may run
    bool running = false;       // a queued job is on the road
    bool jobAskedEnd = false;   // the running job asked the program to end
    bool lastJobEnds = false;   // the last job that ran asked to end
    bool endRequested = false;  // asked outside a job: held until the queue is empty
    bool ending = false;        // decided: nothing more is taken
    bool pumpScheduled = false;
};

JobQueue& jobs() {
    static JobQueue queue;
    return queue;
}

void pumpJobs();

void schedulePump(int ms = 0) {
    if (jobs().pumpScheduled) return;
    jobs().pumpScheduled = true;
    QTimer::singleShot(ms, qApp, pumpJobs);
}

// Later starts find no instance from here on and wait until this process has gone; a hand-over
// being read is refused, so its start asks again.
void endProgram() {
    jobs().ending = true;
    instance::stopListening();
    QApplication::quit();
}

void bringMainWindowForward() {
    frmPrincipal->show();
    frmPrincipal->raise();
    frmPrincipal->activateWindow();
}

// Takes the first waiting job off the queue and off the disk: a job that was under way when the
// process died is not run again, so no job prints twice.
QStringList takeFirstJob() {
    JobQueue& queue = jobs();
    const QStringList files = queue.waiting.takeFirst();
    if (!instance::saveQueue(queue.waiting) && !queue.waiting.isEmpty())
        instance::saveQueue({});  // rather lose the others' copy on disk than keep this one
    return files;
}

void pumpJobs() {
    JobQueue& queue = jobs();
    queue.pumpScheduled = false;
    // A print under way (the AR window's included) lets posted calls through: wait for its end.
    if (!queue.ready || queue.running || queue.ending || PrintRunning::active()) return;
    if (queue.waiting.isEmpty()) {
        // The end stands only when the last job went through, or was asked outside any job.
        if (queue.lastJobEnds || queue.endRequested) endProgram();
        return;
    }
    if (!frmPrincipal) return;  // no main window to take them
    // A modal window (a report preview, a question) that is not a queued job's: a print must not
    // start inside another one's preview.
    if (QApplication::activeModalWidget()) {
        schedulePump(200);
        return;
    }
    const QStringList files = takeFirstJob();
    if (files.isEmpty()) {
        bringMainWindowForward();  // not a job: the last job's end still stands
    } else {
        queue.running = true;
        queue.jobAskedEnd = false;
        runHandler([&] { frmPrincipal->DropFiles(files); });
        queue.running = false;
        queue.lastJobEnds = queue.jobAskedEnd;
    }
    schedulePump();
}

// False when the job is not taken: the program is ending, or the queue cannot be kept on disk.
bool queueJob(const QStringList& files) {
    JobQueue& queue = jobs();
    if (queue.ending) return false;
    queue.waiting << files;
    if (!instance::saveQueue(queue.waiting)) {
        queue.waiting.removeLast();
        return false;
    }
    schedulePump();
    return true;
}

// The open-documents request of macOS arrives as file-open events.
class FileOpenFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FileOpen && frmPrincipal) {
            queueDrop({static_cast<QFileOpenEvent*>(event)->file()});
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void queueDrop(const QStringList& files) {
    if (files.isEmpty() || jobs().ending) return;
    if (!queueJob(files)) {
        // Not kept on disk: it still runs, as a drop always did.
        jobs().waiting << files;
        schedulePump();
    }
}

bool deliverOpenDocuments(const QStringList& files) { return queueJob(files); }

void requestEnd() {
    JobQueue& queue = jobs();
    if (queue.running) {
        queue.jobAskedEnd = true;  // held: it stands if no later job fails
        return;
    }
    if (!queue.waiting.isEmpty()) {
        queue.endRequested = true;
        schedulePump();
        return;
    }
    endProgram();
}

bool installQtTranslation() {
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void createWindows(const QStringList& openDocuments) {
    static QtDesktopServices services;
    if (!core::hasDesktop()) core::setDesktop(&services);
    jobs().ready = false;  // creating a window lets posted calls through
    auto* main = new TfrmPrincipal();
    new TForm2(main);
    new TfrmFuncoes(main);
    new TFrmImpressaoAR();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        main->move(screen->availableGeometry().center() - main->rect().center());
    main->show();
    qApp->installEventFilter(new FileOpenFilter(qApp));
    // Jobs handed over while the windows were being made (an error box at start-up) wait for
    // them; they stay queued.
    JobQueue& queue = jobs();
    queue = JobQueue{std::move(queue.waiting)};
    queue.ready = true;
    PrintRunning::whenIdle() = [] { schedulePump(); };
    queueDrop(openDocuments);
    schedulePump();
}

}  // namespace ui
