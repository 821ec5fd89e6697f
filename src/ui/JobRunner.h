#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class TfrmPrincipal;
namespace core {
class JobQueueFile;
}

namespace ui {

// Decides what prints, and when the program ends. Everything that waits to print waits here in
// arrival order: jobs from outside (drops, the open-documents request, later starts' hand-overs,
// kept in the queue file while this process is the instance), the AR queue's prints and the
// printer tests. One runs at a time, and only while no print, no report preview and no other
// modal window is open: the reports share one dataset, and a preview's print must print what
// the preview shows. Windows ask the runner; none starts a print by itself.
class JobRunner : public QObject {
    Q_OBJECT

  public:
    // The program's runner from now on, for as long as it lives (a test makes its own).
    JobRunner();
    ~JobRunner() override;
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // The runner that lives; made on first use when none does.
    static JobRunner& instance();

    // The main window takes the jobs from outside through its drop handler; until one is
    // attached they wait. Attaching starts a new run: an earlier end decision is forgotten.
    void attach(TfrmPrincipal* window);

    // The queue file of this instance: the jobs a killed instance left wait first; from now on
    // the waiting jobs from outside are kept there.
    void useQueueFile(const QString& path);

    // A drop or the open-documents request (an empty list does nothing). It runs even when it
    // cannot be kept on disk.
    void queueDrop(const QStringList& files);
    // A later start's files (an empty list brings the main window forward). False when not
    // taken: the program is ending, or the job could not be kept on disk.
    bool handOver(const QStringList& files);

    // A window's print (the AR queue's print, a printer test): runs now, in the caller, when
    // nothing runs or waits and no modal window is open (its errors reach the caller); else it
    // waits its turn and its errors are shown when it runs. A key already waiting is not queued
    // again: one run serves both.
    void print(std::function<void()> work, const void* key = nullptr);

    // Marks a print under way for as long as it lives: the print routine, and a preview's own
    // print, which belongs to the run that opened the preview.
    class Printing {
      public:
        explicit Printing(JobRunner& runner);
        ~Printing();
        Printing(const Printing&) = delete;
        Printing& operator=(const Printing&) = delete;

      private:
        QPointer<JobRunner> runner_;
    };
    [[nodiscard]] std::unique_ptr<Printing> markPrint() {
        return std::make_unique<Printing>(*this);
    }

    // A print, a preview or a job is under way.
    bool busy() const { return running_ || marks_ > 0; }
    // Items waiting their turn.
    int waiting() const { return int(waiting_.size()); }

    // Asks the program to end. Asked by a job from outside, the end stands once everything that
    // waits behind it has gone through, unless a later job stops early or a print fails (what
    // it left, the AR codes, would go with the program); asked otherwise while items wait, it
    // waits until they are done. Nothing more is taken once the end is decided.
    void requestEnd();

  signals:
    // The end is decided: later starts must no longer be taken.
    void ending();

  private:
    struct Item {
        bool fromOutside = false;
        QStringList files;
        std::function<void()> work;
        const void* key = nullptr;
    };

    void schedulePump(int ms = 0);
    void pump();
    void run(const Item& item, bool inCaller);
    bool saveWaiting();
    QList<QStringList> waitingFiles() const;
    void endProgram();

    QPointer<TfrmPrincipal> main_;
    std::unique_ptr<core::JobQueueFile> file_;
    QList<Item> waiting_;
    JobRunner* previous_ = nullptr;
    int marks_ = 0;
    bool running_ = false;       // an item runs
    bool jobAskedEnd_ = false;   // the running job from outside asked to end
    bool endStands_ = false;     // the last job asked to end and nothing since undid it
    bool endRequested_ = false;  // asked outside any job: waits until the queue is empty
    bool ending_ = false;        // decided: nothing more is taken
    bool pumpScheduled_ = false;
};

}  // namespace ui
