#include "ui/JobRunner.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTimer>
#include <exception>

#include "core/DesktopServices.h"
#include "core/Error.h"
#include "core/JobQueueFile.h"
#include "ui/TelaPrincipal.h"

namespace ui {

namespace {

JobRunner* current = nullptr;

// Runs work as an event handler would and shows its error; false when it ended on one.
bool showingErrors(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const core::Error& e) {
        core::desktop().showError(e.message());
    } catch (const std::exception& e) {
        core::desktop().showError(QString::fromUtf8(e.what()));
    }
    return false;
}

}  // namespace

JobRunner::JobRunner() : previous_(current) { current = this; }

JobRunner::~JobRunner() {
    if (current == this) current = previous_;
}

JobRunner& JobRunner::instance() {
    if (!current) new JobRunner();  // the program's, for the life of the process
    return *current;
}

void JobRunner::attach(TfrmPrincipal* window) {
    main_ = window;
    jobAskedEnd_ = endStands_ = endRequested_ = ending_ = false;
    schedulePump();
}

void JobRunner::useQueueFile(const QString& path) {
    file_ = std::make_unique<core::JobQueueFile>(path);
    const QList<QStringList> left = file_->load();
    for (auto it = left.crbegin(); it != left.crend(); ++it)
        waiting_.prepend(Item{true, *it, {}, nullptr});
    if (!left.isEmpty()) schedulePump();
}

QList<QStringList> JobRunner::waitingFiles() const {
    QList<QStringList> files;
    for (const Item& item : waiting_)
        if (item.fromOutside) files << item.files;
    return files;
}

bool JobRunner::saveWaiting() { return !file_ || file_->save(waitingFiles()); }

void JobRunner::queueDrop(const QStringList& files) {
    if (files.isEmpty() || ending_) return;
    waiting_ << Item{true, files, {}, nullptr};
    saveWaiting();  // not kept on disk: it still runs, as a drop always did
    schedulePump();
}

bool JobRunner::handOver(const QStringList& files) {
    if (ending_) return false;
    waiting_ << Item{true, files, {}, nullptr};
    // An empty list only brings the window forward: nothing to keep.
    if (!files.isEmpty() && !saveWaiting()) {
        waiting_.removeLast();
        return false;
    }
    schedulePump();
    return true;
}

void JobRunner::print(std::function<void()> work, const void* key) {
    if (ending_) return;
    if (!busy() && waiting_.isEmpty() && !QApplication::activeModalWidget()) {
        run(Item{false, {}, std::move(work), key}, true);
        return;
    }
    if (key)
        for (const Item& item : waiting_)
            if (item.key == key) return;
    waiting_ << Item{false, {}, std::move(work), key};
    schedulePump();
}

JobRunner::Printing::Printing(JobRunner& runner) : runner_(&runner) { ++runner.marks_; }

JobRunner::Printing::~Printing() {
    if (runner_ && --runner_->marks_ == 0) runner_->schedulePump();
}

void JobRunner::requestEnd() {
    if (ending_) return;
    if (running_) {
        jobAskedEnd_ = true;  // stands once the job is through, if nothing after it undoes it
        return;
    }
    if (!waiting_.isEmpty() || marks_ > 0) {
        endRequested_ = true;
        schedulePump();
        return;
    }
    endProgram();
}

void JobRunner::schedulePump(int ms) {
    if (pumpScheduled_) return;
    pumpScheduled_ = true;
    QTimer::singleShot(ms, this, [this] { pump(); });
}

void JobRunner::pump() {
    pumpScheduled_ = false;
    // A print lets posted calls through while it works: what waits starts after it.
    if (busy() || ending_) return;
    if (waiting_.isEmpty()) {
        if (endStands_ || endRequested_) endProgram();
        return;
    }
    if (waiting_.first().fromOutside && !main_) return;  // attach() asks again
    // A modal window that is no run of ours (a question, an error box): nothing starts inside it.
    if (QApplication::activeModalWidget()) {
        schedulePump(200);
        return;
    }
    Item item = waiting_.takeFirst();
    // Off the disk before it starts: a job under way when the process dies is not run again.
    if (item.fromOutside && file_ && !file_->takeFirst(item.files, waitingFiles()))
        qWarning("Job queue: %s could not be updated; the job now starting stays listed there",
                 qPrintable(file_->path()));
    if (item.fromOutside && item.files.isEmpty()) {
        // Not a job: the last job's end still stands.
        main_->show();
        main_->raise();
        main_->activateWindow();
        schedulePump();
        return;
    }
    if (item.fromOutside)
        item.work = [window = main_, files = item.files] {
            if (window) window->DropFiles(files);
        };
    run(item, false);
}

void JobRunner::run(const Item& item, bool inCaller) {
    running_ = true;
    jobAskedEnd_ = false;
    bool failed = true;
    const auto after = qScopeGuard([&] {
        running_ = false;
        if (item.fromOutside)
            endStands_ = jobAskedEnd_ && !failed;  // a job that stops early keeps the window
        else if (failed)
            endStands_ = false;  // what a failed print left behind must not go with the program
        schedulePump();
    });
    if (inCaller) {
        item.work();
        failed = false;
    } else {
        failed = !showingErrors(item.work);
    }
}

void JobRunner::endProgram() {
    ending_ = true;
    emit ending();
    QCoreApplication::quit();
}

}  // namespace ui
