#include "reports/PrintingSystem.h"

#include <cups/cups.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Error.h"
#include "reports/PrintJob.h"

namespace reports::printing {

namespace {

// A scheduler on the network that is busy may take some seconds; one that takes this long to
// say anything has stopped answering.
constexpr int kAnswerLimitMs = 20000;
std::atomic<int> limitForTests{0};

// A whole call makes several requests, each with its own limit; past this many limits the
// caller stops waiting even if the client library waits on (it has waits of its own).
constexpr int kLimitsPerCall = 4;

// Runs work on a thread of its own and waits for it at most deadlineMs. Meanwhile the calling
// thread, when it is the application's, handles paint and posted events (no input, no timers,
// no sockets) and shows the wait cursor. False when the work did not end in time: it then runs
// on by itself and whatever it yields is dropped (it owns everything it touches).
bool runBounded(std::function<void()> work, int deadlineMs) {
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    std::thread([state, work = std::move(work)] {
        work();
        {
            const std::lock_guard<std::mutex> lock(state->m);
            state->done = true;
        }
        state->cv.notify_all();
    }).detach();

    QCoreApplication* app = QCoreApplication::instance();
    const bool uiThread = app && QThread::currentThread() == app->thread();
    const bool cursor = uiThread && qobject_cast<QGuiApplication*>(app);
    if (cursor) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const QDeadlineTimer deadline(deadlineMs);
    bool done = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(state->m);
            done = state->cv.wait_for(lock, std::chrono::milliseconds(10),
                                      [&] { return state->done; });
        }
        if (done || deadline.hasExpired()) break;
        if (uiThread)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                            QEventLoop::ExcludeSocketNotifiers |
                                            QEventLoop::X11ExcludeTimers);
    }
    if (cursor) QGuiApplication::restoreOverrideCursor();
    return done;
}

// One connection to the scheduler, on the worker thread that made it.
struct Connection {
    http_t* http = nullptr;
    bool noAnswer = false;  // a wait ran out: the scheduler did not answer in time
    QString failure;        // why there is no connection

    explicit Connection(int limitMs) {
        cupsSetServer(nullptr);  // CUPS_SERVER as it is now, then the client's set-up
        http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                            limitMs, nullptr);
        if (!http) {
            const int error = errno;
            noAnswer = error == ETIMEDOUT;
            failure = QString::fromLocal8Bit(std::strerror(error));
            return;
        }
        httpSetTimeout(http, limitMs / 1000.0, &Connection::giveUp, this);
    }
    ~Connection() {
        if (http) httpClose(http);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static int giveUp(http_t*, void* self) {
        static_cast<Connection*>(self)->noAnswer = true;
        return 0;
    }
};

// The scheduler's words for the last failure on this thread; the error number when it has none.
QString systemReason() {
    const char* reason = cupsLastErrorString();
    if (reason && *reason) return QString::fromUtf8(reason);
    return QString("Erro %1.").arg(int(cupsLastError()));
}

QString withReason(const QString& ours, const QString& reason) {
    return reason.isEmpty() ? ours : ours + ' ' + reason;
}

// "QUEUE/instance" as the two names libcups takes.
struct DestName {
    QByteArray queue, instance;
    explicit DestName(const QString& name) {
        const QByteArray utf8 = name.toUtf8();
        const int slash = utf8.indexOf('/');
        queue = slash < 0 ? utf8 : utf8.left(slash);
        if (slash >= 0) instance = utf8.mid(slash + 1);
    }
    const char* queueOrDefault() const { return queue.isEmpty() ? nullptr : queue.constData(); }
    const char* instanceOrNone() const {
        return instance.isEmpty() ? nullptr : instance.constData();
    }
};

struct Dest {
    cups_dest_t* dest = nullptr;
    cups_dinfo_t* info = nullptr;
    ~Dest() {
        if (info) cupsFreeDestInfo(info);
        if (dest) cupsFreeDests(1, dest);
    }
};

struct Options {
    int count = 0;
    cups_option_t* options = nullptr;
    ~Options() { cupsFreeOptions(count, options); }
    void set(const char* name, const char* value) {
        count = cupsAddOption(name, value, count, &options);
    }
    void remove(const char* name) { count = cupsRemoveOption(name, count, &options); }
};

// The outcome of a call made on a worker: the value, or the error to throw on the caller's
// thread.
template <class T>
struct Outcome {
    T value{};
    bool failed = false;
    QString error;
};

template <class T>
T runCall(const std::function<void(Outcome<T>&)>& call, const QString& printerName) {
    auto outcome = std::make_shared<Outcome<T>>();
    if (!runBounded([outcome, call] { call(*outcome); }, answerLimitMs() * kLimitsPerCall))
        throw core::Error(noAnswer(printerName));
    if (outcome->failed) throw core::Error(outcome->error);
    return outcome->value;
}

Printers askPrinters(bool* answered) {
    Printers found;
    Connection c(answerLimitMs());
    *answered = !c.noAnswer;
    if (!c.http) return found;  // no scheduler: no printers
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(c.http, &dests);
    for (int i = 0; i < count; ++i) {
        QString name = QString::fromUtf8(dests[i].name);
        if (dests[i].instance) name += '/' + QString::fromUtf8(dests[i].instance);
        found.names << name;
        if (dests[i].is_default) found.defaultName = name;
    }
    cupsFreeDests(count, dests);
    *answered = !c.noAnswer;
    return found;
}

// printersLater() calls whose answer is not delivered yet, in the order asked.
struct Pending {
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false, answered = false, delivered = false;
        Printers printers;
    };
    std::shared_ptr<State> state;
    PrintersDone done;
};
QList<std::shared_ptr<Pending>>& pendingLists() {
    static QList<std::shared_ptr<Pending>> pending;
    return pending;
}

void deliver(const std::shared_ptr<Pending>& p) {
    if (p->state->delivered) return;
    p->state->delivered = true;
    pendingLists().removeOne(p);
    bool answered = false;
    Printers printers;
    {
        const std::lock_guard<std::mutex> lock(p->state->m);
        answered = p->state->done && p->state->answered;
        printers = p->state->printers;
    }
    if (p->done) p->done(answered ? printers : Printers{}, answered);
}

// The size of a media-col value ({media-size={x-dimension y-dimension}}, hundredths of a
// millimetre), in millimetres; invalid when there is none.
QSizeF mediaSizeMm(ipp_attribute_t* mediaCol, QMarginsF* marginsMm) {
    ipp_t* col = mediaCol ? ippGetCollection(mediaCol, 0) : nullptr;
    ipp_attribute_t* sizeAttr =
        col ? ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION) : nullptr;
    ipp_t* size = sizeAttr ? ippGetCollection(sizeAttr, 0) : nullptr;
    ipp_attribute_t* x = size ? ippFindAttribute(size, "x-dimension", IPP_TAG_INTEGER) : nullptr;
    ipp_attribute_t* y = size ? ippFindAttribute(size, "y-dimension", IPP_TAG_INTEGER) : nullptr;
    if (!x || !y) return QSizeF();
    auto margin = [col](const char* name) {
        ipp_attribute_t* m = ippFindAttribute(col, name, IPP_TAG_INTEGER);
        return m ? ippGetInteger(m, 0) / 100.0 : 0.0;
    };
    *marginsMm = QMarginsF(margin("media-left-margin"), margin("media-top-margin"),
                           margin("media-right-margin"), margin("media-bottom-margin"));
    return QSizeF(ippGetInteger(x, 0) / 100.0, ippGetInteger(y, 0) / 100.0);
}

// Within a millimetre: the printer's sizes come rounded from points or inches.
constexpr int kSizeTolerance = 100;

// The printer's own size for paper of that size (hundredths of a millimetre), if it has one.
bool printerSize(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, int width, int length,
                 cups_size_t* size) {
    return cupsGetDestMediaBySize(http, dest, info, width, length, CUPS_MEDIA_FLAGS_DEFAULT,
                                  size) &&
           std::abs(size->width - width) <= kSizeTolerance &&
           std::abs(size->length - length) <= kSizeTolerance;
}

// The printer's name for paper of that size (hundredths of a millimetre): the size it lists,
// or else the standard name of the size (a self-describing custom name when there is none).
QByteArray mediaName(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, int width,
                     int length) {
    cups_size_t size;
    if (printerSize(http, dest, info, width, length, &size)) return size.media;
    pwg_media_t* standard = pwgMediaForSize(width, length);
    return standard && standard->pwg ? QByteArray(standard->pwg) : QByteArray();
}

// Hands a list over on the application's thread, from its event loop.
void deliverLater(const std::weak_ptr<Pending>& weak) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [weak] {
                if (std::shared_ptr<Pending> p = weak.lock()) deliver(p);
            },
            Qt::QueuedConnection);
}

}  // namespace

QString noAnswer(const QString& printerName) {
    return printerName.isEmpty()
               ? QString("Não foi possível imprimir: o sistema de impressão não respondeu.")
               : QString("Não foi possível imprimir na impressora %1: o sistema de impressão não "
                         "respondeu.")
                     .arg(printerName);
}

int answerLimitMs() {
    const int limit = limitForTests.load();
    return limit > 0 ? limit : kAnswerLimitMs;
}

void setAnswerLimitMs(int ms) { limitForTests.store(ms); }

void runBoundedCall(std::function<void()> work, const QString& printerName) {
    if (!runBounded(std::move(work), answerLimitMs() * kLimitsPerCall))
        throw core::Error(noAnswer(printerName));
}

Printers printers() {
    return runCall<Printers>(
        [](Outcome<Printers>& o) {
            bool answered = false;
            o.value = askPrinters(&answered);
            if (!answered) {
                o.failed = true;
                o.error = noAnswer(QString());
            }
        },
        QString());
}

void printersLater(PrintersDone done) {
    auto pending = std::make_shared<Pending>();
    pending->state = std::make_shared<Pending::State>();
    pending->done = std::move(done);
    pendingLists().append(pending);
    std::shared_ptr<Pending::State> state = pending->state;
    std::weak_ptr<Pending> weak = pending;
    std::thread([state, weak] {
        bool answered = false;
        Printers found = askPrinters(&answered);
        {
            const std::lock_guard<std::mutex> lock(state->m);
            state->printers = found;
            state->answered = answered;
            state->done = true;
        }
        state->cv.notify_all();
        deliverLater(weak);
    }).detach();
    // The list is handed over without printers when the scheduler keeps silent past the limit.
    std::thread([state, weak] {
        std::unique_lock<std::mutex> lock(state->m);
        if (!state->cv.wait_for(lock, std::chrono::milliseconds(answerLimitMs() * kLimitsPerCall),
                                [&] { return state->done; }))
            deliverLater(weak);
    }).detach();
}

void finishPrinters() {
    while (!pendingLists().isEmpty()) {
        std::shared_ptr<Pending> p = pendingLists().first();
        std::shared_ptr<Pending::State> state = p->state;
        // Waits for the worker already under way, within the limit of a whole call.
        runBounded(
            [state] {
                std::unique_lock<std::mutex> lock(state->m);
                state->cv.wait_for(lock, std::chrono::milliseconds(answerLimitMs() * kLimitsPerCall),
                                   [&] { return state->done; });
            },
            answerLimitMs() * kLimitsPerCall);
        deliver(p);
    }
}

Facts facts(const QString& printerName, const QSizeF& paperMm) {
    return runCall<Facts>(
        [printerName, paperMm](Outcome<Facts>& o) {
            Connection c(answerLimitMs());
            if (!c.http) {
                // A scheduler that cannot be reached says nothing of the printer; the print
                // itself reports it.
                if (c.noAnswer) o.failed = true, o.error = noAnswer(printerName);
                return;
            }
            const DestName name(printerName);
            Dest d;
            d.dest = cupsGetNamedDest(c.http, name.queueOrDefault(), name.instanceOrNone());
            if (d.dest) d.info = cupsCopyDestInfo(c.http, d.dest);
            if (c.noAnswer) {
                o.failed = true;
                o.error = noAnswer(printerName);
                return;
            }
            if (!d.info) return;
            o.value.defaultMediaMm = mediaSizeMm(
                cupsFindDestDefault(c.http, d.dest, d.info, "media-col"), &o.value.marginsMm);
            cups_size_t size;
            if (paperMm.isValid()) {
                const int width = qRound(paperMm.width() * 100);
                const int length = qRound(paperMm.height() * 100);
                const QSizeF defaultMm = o.value.defaultMediaMm;
                const bool isDefault = defaultMm.isValid() &&
                                       std::abs(qRound(defaultMm.width() * 100) - width) <=
                                           kSizeTolerance &&
                                       std::abs(qRound(defaultMm.height() * 100) - length) <=
                                           kSizeTolerance;
                if (printerSize(c.http, d.dest, d.info, width, length, &size))
                    o.value.marginsMm = QMarginsF(size.left, size.top, size.right, size.bottom) /
                                        100.0;
                else if (!isDefault)
                    o.value.marginsMm = QMarginsF();
            }
            // Colour only where the printer has it and is not set to grey by default.
            ipp_attribute_t* modes =
                cupsFindDestSupported(c.http, d.dest, d.info, CUPS_PRINT_COLOR_MODE);
            ipp_attribute_t* mode =
                cupsFindDestDefault(c.http, d.dest, d.info, CUPS_PRINT_COLOR_MODE);
            const char* defaultMode = mode ? ippGetString(mode, 0, nullptr) : nullptr;
            o.value.color = modes && ippContainsString(modes, CUPS_PRINT_COLOR_MODE_COLOR) &&
                            !(defaultMode && !std::strcmp(defaultMode,
                                                          CUPS_PRINT_COLOR_MODE_MONOCHROME));
        },
        printerName);
}

int submitPdf(const QString& printerName, const QString& pdfPath, const QString& title,
              const QSizeF& paperMm, const Choices& choices) {
    const QByteArray path = QFile::encodeName(pdfPath);
    const QByteArray jobTitle = title.toUtf8();
    return runCall<int>(
        [=](Outcome<int>& o) {
            auto fail = [&](const QString& ours, const QString& reason) {
                o.failed = true;
                o.error = withReason(ours, reason);
            };
            const QString refused =
                printerName.isEmpty()
                    ? cannotOpenPrinter(QString())
                    : QString("A impressora %1 não aceitou o trabalho de impressão.")
                          .arg(printerName);
            Connection c(answerLimitMs());
            if (!c.http) {
                if (c.noAnswer)
                    fail(noAnswer(printerName), QString());
                else
                    fail(refused, c.failure);
                return;
            }
            auto failWithSystem = [&] {
                if (c.noAnswer)
                    fail(noAnswer(printerName), QString());
                else
                    fail(refused, systemReason());
            };
            const DestName name(printerName);
            Dest d;
            d.dest = cupsGetNamedDest(c.http, name.queueOrDefault(), name.instanceOrNone());
            if (!d.dest || !(d.info = cupsCopyDestInfo(c.http, d.dest))) return failWithSystem();

            Options options;
            // The instance's own options (its lpoptions), as the system's print commands take
            // them, then the dialog's choices over them.
            for (int i = 0; i < d.dest->num_options; ++i)
                options.set(d.dest->options[i].name, d.dest->options[i].value);
            for (const auto& choice : choices)
                options.set(choice.first.constData(), choice.second.constData());
            // The paper is the report's and a job is one copy, whatever was chosen elsewhere.
            for (const char* mine : {"media", "media-col", "PageSize", "PageRegion", "copies"})
                options.remove(mine);
            const QByteArray media = mediaName(c.http, d.dest, d.info,
                                               qRound(paperMm.width() * 100),
                                               qRound(paperMm.height() * 100));
            if (!media.isEmpty()) options.set("media", media.constData());
            options.set("copies", "1");

            int job = 0;
            if (cupsCreateDestJob(c.http, d.dest, d.info, &job, jobTitle.constData(),
                                  options.count, options.options) != IPP_STATUS_OK ||
                job <= 0)
                return failWithSystem();
            QFile file(QFile::decodeName(path));
            bool sent = file.open(QIODevice::ReadOnly) &&
                        cupsStartDestDocument(c.http, d.dest, d.info, job, jobTitle.constData(),
                                              CUPS_FORMAT_PDF, 0, nullptr,
                                              1) == HTTP_STATUS_CONTINUE;
            while (sent && !file.atEnd()) {
                const QByteArray chunk = file.read(64 * 1024);
                sent = !chunk.isEmpty() && cupsWriteRequestData(c.http, chunk.constData(),
                                                                size_t(chunk.size())) ==
                                               HTTP_STATUS_CONTINUE;
            }
            const ipp_status_t finished =
                sent ? cupsFinishDestDocument(c.http, d.dest, d.info) : cupsLastError();
            if (!sent || finished > IPP_STATUS_OK_CONFLICTING) {
                failWithSystem();
                // No half job stays behind to print later.
                if (!c.noAnswer) cupsCancelDestJob(c.http, d.dest, job);
                return;
            }
            o.value = job;
        },
        printerName);
}

}  // namespace reports::printing
