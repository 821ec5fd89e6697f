#pragma once

// Real parts for end-to-end tests of the program binary: a private CUPS scheduler on 127.0.0.1
// with raw queues, sockets of the test that capture what a queue sends to its "printer", an Xvfb
// display, xdotool to find and answer the program's windows, and poppler/zbar to read the
// captured PDF back. Every process is started here and stopped by its own QProcess (pid); each
// also ends when the test process ends, however it ends (peers::endWithParent).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <QThread>
#include <memory>
#include <vector>

#include "app/JobFiles.h"
#include "common/PeerProcess.h"

namespace e2e {

// How long a peer (Xvfb, cupsd, the program's windows) may take to get ready, and how long a
// tool may run: generous, for a machine whose every core is busy with other work.
constexpr int kReadyMs = peers::kReadyTimeoutMs;
constexpr int kToolMs = 60000;

// A port that is free now and that the system will not hand out as the local port of an
// outgoing connection: the ephemeral range starts at 32768, and tests running beside this one
// open thousands of client connections, any of which could otherwise take a port chosen here
// before cupsd binds it.
inline int freePort() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(12000));
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) return port;
    }
    return 0;
}

// A copy of the program binary as dir/printcenter, or empty when it cannot be made. The
// program directory is the executable's own (symlinks resolved): each test runs a copy.
inline QString copyProgram(const QString& dir) {
    const QString program = dir + "/printcenter";
    if (!QDir().mkpath(dir) || !QFile::copy(QStringLiteral(PROGRAM_PATH), program)) return {};
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}

// Runs a tool to its end; returns its exit code (-1 when it did not run or did not end within
// timeoutMs, start included) and its output.
inline int run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               QByteArray* out = nullptr, int timeoutMs = kToolMs) {
    const QDeadlineTimer deadline(qMax(1, timeoutMs));
    QProcess p;
    peers::endWithParent(p);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime())))) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    if (!p.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())))) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    if (out) *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Whether p has ended, waiting up to ms for it. Also true when the event loop (a wait for a
// printer's document) has already seen it end, where waitForFinished says false.
inline bool ended(QProcess& p, int ms = kReadyMs) {
    return p.state() == QProcess::NotRunning || p.waitForFinished(ms);
}

// How a process stands, for checks and failure messages: "exit N", "signal" (it died of one),
// "running", or "not started: <why>".
inline QString status(const QProcess& p) {
    if (p.state() != QProcess::NotRunning) return "running";
    if (p.error() == QProcess::FailedToStart) return "not started: " + p.errorString();
    return p.exitStatus() == QProcess::NormalExit ? QString("exit %1").arg(p.exitCode())
                                                  : QString("signal");
}

// How a program ended: "exit N", or "signal" when it died of one; "running" when it did not end
// in ms (see status()).
inline QString waitForEnd(QProcess& p, int ms = kReadyMs) {
    if (p.state() != QProcess::NotRunning) p.waitForFinished(ms);
    return status(p);
}

// A process that the harness owns; stopped (TERM, then KILL) by its pid when it goes, and
// killed by the kernel when the test process ends first.
class Owned {
  public:
    QProcess p;
    Owned() { peers::endWithParent(p); }
    ~Owned() { stop(); }
    void stop() {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }
    bool running() const { return p.state() == QProcess::Running; }
};

// The sockets that stand for the queues' printers, by port: listening from the start of the
// environment on a port the system chose, so that no other process can take the port between
// the queue's creation and a test's printer. A Printer or Capture on such a port takes over its
// connections; on any other port it listens itself.
inline QHash<int, QTcpServer*>& heldPorts() {
    static QHash<int, QTcpServer*> held;
    return held;
}

// A raw queue's printer on 127.0.0.1: every connection is one document, written to
// dir/doc-<n>.pdf once the backend has closed it. Runs on the test's event loop: wait with
// waitFor.
class Printer : public QObject {
  public:
    Printer(int port, const QString& dir) : dir_(dir) {
        QDir().mkpath(dir);
        server_ = heldPorts().value(port);
        if (!server_) {
            own_ = std::make_unique<QTcpServer>();
            own_->listen(QHostAddress::LocalHost, static_cast<quint16>(port));
            server_ = own_.get();
        }
        connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
        accept();  // connections that came while no printer stood behind the port
    }
    ~Printer() override {
        for (QTcpSocket* socket : received_.keys()) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
    }
    bool listening() const { return server_->isListening(); }
    // The documents received so far, in order of arrival.
    const QStringList& documents() const { return documents_; }
    // Waits (running the event loop) until at least n documents arrived.
    bool waitFor(int n, int ms = kReadyMs) {
        return QTest::qWaitFor([&] { return documents_.size() >= n; }, ms);
    }
    // For failure messages.
    QString received() const { return QString("%1 document(s) received").arg(documents_.size()); }

  private:
    void accept() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            received_.insert(socket, {});
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket] { received_[socket] += socket->readAll(); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                const QByteArray data = received_.take(socket) + socket->readAll();
                const QString file = dir_ + QString("/doc-%1.pdf").arg(documents_.size() + 1);
                if (!data.isEmpty() && jobfiles::write(file, data)) documents_ << file;
                socket->deleteLater();
            });
        }
    }

    QString dir_;
    QHash<QTcpSocket*, QByteArray> received_;
    QStringList documents_;
    std::unique_ptr<QTcpServer> own_;  // when the port is not held by the environment
    QTcpServer* server_ = nullptr;
};

// What one queue's printer received: the first document it is sent, as one file.
class Capture {
  public:
    Capture(int port, const QString& file)
        : file_(file), printer_(port, file + ".documents") {}
    bool listening() const { return printer_.listening(); }
    // The whole document: waits until the scheduler's backend has closed its connection.
    bool waitDone(int ms = kReadyMs) {
        if (!printer_.waitFor(1, ms)) return false;
        QFile::remove(file_);
        return QFile::copy(printer_.documents().first(), file_);
    }
    const QString& file() const { return file_; }
    bool received() const { return QFile(file_).size() > 0; }

  private:
    QString file_;
    Printer printer_;
};

class Environment {
  public:
    struct Queue {
        QString name;
        int port = 0;
    };
    Queue label{"Etiquetas"}, office{"Escritorio"};

    ~Environment() { stop(); }

    // Starts Xvfb and cupsd and adds the two queues; on failure why says what went wrong.
    bool start(const QString& cupsScript, QString* why) {
        if (!root_.isValid()) return fail(why, "no temporary directory");
        // The scheduler's backends run as the unprivileged lp user and must reach the spool.
        QFile::setPermissions(root_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup |
                                                QFile::ReadOther | QFile::ExeOther);
        runtime_ = root_.path() + "/runtime";
        QDir().mkpath(runtime_);
        QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Xvfb is ready once it writes its display number. Without -noreset it resets whenever
        // its last client leaves (a tool, a program that ended), and a program that connects
        // during the reset fails to start.
        xvfb_.p.setProgram("Xvfb");
        xvfb_.p.setArguments({"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten",
                              "tcp", "-noreset"});
        peers::endWithParent(xvfb_.p, SIGTERM);  // removes its lock and socket files
        QByteArray number;
        try {
            peers::startAndWaitUntilReady(xvfb_.p, "Xvfb", [&] {
                number += xvfb_.p.readAllStandardOutput();
                return number.contains('\n');
            });
        } catch (const std::exception& e) {
            return fail(why, QString::fromStdString(e.what()));
        }
        display_ = ":" + QString::fromLatin1(number.trimmed());

        cupsPort_ = freePort();
        for (Queue* q : {&label, &office}) {
            printers_.push_back(std::make_unique<QTcpServer>());
            if (!printers_.back()->listen(QHostAddress::LocalHost, 0))
                return fail(why, "no port for the printer of " + q->name);
            q->port = printers_.back()->serverPort();
            heldPorts().insert(q->port, printers_.back().get());
        }
        cupsd_.p.setProcessChannelMode(QProcess::ForwardedChannels);
        peers::endWithParent(cupsd_.p, SIGTERM);  // cupsd then stops its jobs' backends
        cupsd_.p.setProgram("bash");
        cupsd_.p.setArguments({cupsScript, root_.path() + "/cups", QString::number(cupsPort_)});
        if (!startScheduler(cupsd_, env(), why)) return false;
        for (const Queue* q : {&label, &office})
            if (!addQueue(q->name, q->port)) return fail(why, "lpadmin cannot add " + q->name);
        return true;
    }

    void stop() {
        cupsd_.stop();
        xvfb_.stop();
        for (const auto& server : printers_) heldPorts().remove(server->serverPort());
        printers_.clear();
    }

    bool addQueue(const QString& name, int port) {
        return run("lpadmin",
                   {"-p", name, "-E", "-v", QString("socket://127.0.0.1:%1").arg(port), "-m",
                    "raw"},
                   env()) == 0;
    }
    bool removeQueue(const QString& name) { return run("lpadmin", {"-x", name}, env()) == 0; }

    // Jobs the scheduler has taken for a queue, done or not.
    int jobCount(const QString& queue) {
        QByteArray out;
        run("lpstat", {"-W", "all", "-o", queue}, env(), &out);
        return static_cast<int>(out.count('\n'));
    }
    // For failure messages: the queue's state and its jobs not yet done, as lpstat tells them.
    QString queueState(const QString& queue) {
        QByteArray out;
        run("lpstat", {"-p", queue, "-W", "not-completed", "-o", queue}, env(), &out);
        return queue + ": " + QString::fromUtf8(out).simplified();
    }

    // The environment of the program and of the tools: the private scheduler and display.
    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("CUPS_SERVER", QString("127.0.0.1:%1").arg(cupsPort_));
        e.insert("DISPLAY", display_);
        e.insert("QT_QPA_PLATFORM", "xcb");
        e.insert("XDG_RUNTIME_DIR", runtime_);
        e.insert("NO_AT_BRIDGE", "1");
        e.remove("DBUS_SESSION_BUS_ADDRESS");
        e.remove("WAYLAND_DISPLAY");
        return e;
    }
    QString path() const { return root_.path(); }

    // Starts a private cupsd (configured in p) and waits until it answers on 127.0.0.1.
    static bool startScheduler(Owned& cupsd, const QProcessEnvironment& env, QString* why) {
        try {
            QDeadlineTimer deadline(kReadyMs);
            peers::startAndWaitUntilReady(cupsd.p, "cupsd on 127.0.0.1", [&] {
                QByteArray out;
                run("lpstat", {"-r"}, env, &out,
                    int(std::clamp<qint64>(deadline.remainingTime(), 1, kToolMs)));
                return out.contains("scheduler is running");
            });
        } catch (const std::exception& e) {
            return fail(why, QString::fromStdString(e.what()));
        }
        return true;
    }

  private:
    static bool fail(QString* why, const QString& text) {
        if (why) *why = text;
        return false;
    }

    QTemporaryDir root_;
    QString runtime_, display_;
    int cupsPort_ = 0;
    Owned xvfb_, cupsd_;
    std::vector<std::unique_ptr<QTcpServer>> printers_;  // the queues' printers, held from the start
};

// A started environment with a copy of the program in <root>/program and an empty <root>/jobs;
// on failure why says what went wrong.
struct Run {
    QString programDir, program, jobsDir;
};
inline bool startWithProgram(Environment& env, Run* run, QString* why) {
    if (!env.start(QStringLiteral(TESTS_DIR "/../scripts/cups-test-env.sh"), why)) return false;
    run->programDir = env.path() + "/program";
    run->jobsDir = env.path() + "/jobs";
    run->program = copyProgram(run->programDir);
    if (!QDir().mkpath(run->jobsDir) || run->program.isEmpty()) {
        *why = "cannot copy the program";
        return false;
    }
    return true;
}

// Starts the program copy with these job paths (the open-documents request) in the environment's
// display and scheduler; its output goes to the test's. launchProgram does not wait for the
// start, so several starts can be on their way at once; startProgram waits until it runs or
// failed to start (status() then says "not started: ...").
inline std::unique_ptr<Owned> launchProgram(const Environment& env, const Run& run,
                                            const QStringList& jobs = {}) {
    auto owned = std::make_unique<Owned>();
    owned->p.setProcessEnvironment(env.env());
    owned->p.setProcessChannelMode(QProcess::ForwardedChannels);
    owned->p.start(run.program, jobs);
    return owned;
}
inline std::unique_ptr<Owned> startProgram(const Environment& env, const Run& run,
                                           const QStringList& jobs = {}) {
    auto owned = launchProgram(env, run, jobs);
    owned->p.waitForStarted(kReadyMs);
    return owned;
}

// The settings file of a program directory: both printers, and whether each prints straight
// away ("1") or previews ("0").
inline bool writeSettings(const QString& programDir, const Environment& env,
                          const QByteArray& impZebra, const QByteArray& impLaser) {
    const QByteArray ini = "[Impressora]\nPrtZebra=" + env.label.name.toUtf8() +
                           "\nPrtLaser=" + env.office.name.toUtf8() + "\nImpZebra=" + impZebra +
                           "\nImpLaser=" + impLaser + "\n";
    return QDir().mkpath(programDir + "/ini") && jobfiles::write(programDir + "/ini/QRX.ini", ini);
}

// Windows of the program under Xvfb, through xdotool. Titles are matched by an ASCII prefix.
class Windows {
  public:
    explicit Windows(const QProcessEnvironment& env) : env_(env) {}

    // The titles of the windows shown now, for failure messages.
    QStringList titles() {
        QByteArray out;
        run("xdotool", {"search", "--onlyvisible", "--name", ".", "getwindowname", "%@"}, env_,
            &out);
        return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    }

    // The first visible window whose title matches; empty when none appears in time.
    QString waitFor(const QString& titleRegex, int ms = kReadyMs) {
        QDeadlineTimer deadline(ms);
        do {
            QByteArray out;
            // A single look (ms 0) may take a tool's time.
            run("xdotool", {"search", "--onlyvisible", "--name", titleRegex}, env_, &out,
                ms == 0 ? kToolMs : int(std::clamp<qint64>(deadline.remainingTime(), 1, kToolMs)));
            const QList<QByteArray> ids = out.trimmed().split('\n');
            if (!ids.first().isEmpty()) return QString::fromLatin1(ids.first());
            if (!deadline.hasExpired()) QThread::msleep(100);
        } while (!deadline.hasExpired());
        return {};
    }
    bool visible(const QString& titleRegex) { return !waitFor(titleRegex, 0).isEmpty(); }

    // True once the window is no longer shown; false when it still is at the deadline.
    bool waitUntilGone(const QString& id, int ms = kReadyMs) {
        QDeadlineTimer deadline(ms);
        for (;;) {
            QByteArray out;
            run("xdotool", {"search", "--onlyvisible", "--name", "."}, env_, &out,
                int(std::clamp<qint64>(deadline.remainingTime(), 1, kToolMs)));
            if (!out.split('\n').contains(id.toLatin1())) return true;
            if (deadline.hasExpired()) return false;
            QThread::msleep(100);
        }
    }

    // Windows of the display that are shown now (menus included: each is a window).
    int shown(int toolMs = kToolMs) {
        QByteArray ids;
        run("xdotool", {"search", "--onlyvisible", "--class", "."}, env_, &ids, toolMs);
        return int(ids.trimmed().split('\n').count()) - (ids.trimmed().isEmpty() ? 1 : 0);
    }
    // True once at least n windows are shown: a menu that was asked for has opened. (Qt types
    // a menu window only after it maps it, so the count, not the type, tells.)
    bool waitForShown(int n, int ms = kReadyMs) {
        QDeadlineTimer deadline(ms);
        for (;;) {
            if (shown(int(std::clamp<qint64>(deadline.remainingTime(), 1, kToolMs))) >= n)
                return true;
            if (deadline.hasExpired()) return false;
            QThread::msleep(100);
        }
    }

    // Keyboard input goes to the focused window; there is no window manager to give focus.
    bool key(const QString& id, const QString& key) {
        return run("xdotool", {"windowfocus", "--sync", id}, env_) == 0 &&
               run("xdotool", {"key", key}, env_) == 0;
    }
    // A click at a point of the window's client area, in its pixels.
    bool click(const QString& id, int x, int y) {
        return run("xdotool",
                   {"mousemove", "--window", id, QString::number(x), QString::number(y), "click",
                    "1"},
                   env_) == 0;
    }
    int height(const QString& id) {
        QByteArray out;
        run("xdotool", {"getwindowgeometry", id}, env_, &out);
        const auto m =
            QRegularExpression("Geometry: (\\d+)x(\\d+)").match(QString::fromLatin1(out));
        return m.hasMatch() ? m.captured(2).toInt() : 0;
    }

  private:
    QProcessEnvironment env_;
};

// What the program and its display showed, for the message of a failed wait: call it only once
// the wait has failed (it runs tools).
inline QString seen(const Environment& env, const QProcess& program) {
    return QString("program %1; windows shown: [%2]")
        .arg(status(program), Windows(env.env()).titles().join(" | "));
}

// The captured PDF, read back.
struct Pdf {
    QString file;

    int pages() const {
        QByteArray out;
        run("pdfinfo", {file}, QProcessEnvironment::systemEnvironment(), &out);
        const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(out));
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }
    // The text of one page (0: all), blanks and line ends collapsed to single blanks.
    QString text(int page = 0) const {
        QStringList args;
        if (page > 0) args << "-f" << QString::number(page) << "-l" << QString::number(page);
        QByteArray out;
        run("pdftotext", args << file << "-", QProcessEnvironment::systemEnvironment(), &out);
        return QString::fromUtf8(out).simplified();
    }
    // The barcodes zbar finds on a 300 dpi raster of one page, as "TYPE:data".
    QStringList barcodes(int page) const {
        const QString prefix = file + QString(".p%1").arg(page);
        run("pdftoppm",
            {"-r", "300", "-f", QString::number(page), "-l", QString::number(page), "-singlefile",
             "-png", file, prefix},
            QProcessEnvironment::systemEnvironment());
        QByteArray out;
        run("zbarimg", {"-q", prefix + ".png"}, QProcessEnvironment::systemEnvironment(), &out);
        QStringList codes;
        for (const QByteArray& line : out.split('\n'))
            if (!line.trimmed().isEmpty()) codes << QString::fromUtf8(line.trimmed());
        return codes;
    }
};

}  // namespace e2e
