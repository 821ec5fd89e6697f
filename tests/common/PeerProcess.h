#pragma once

// Start-up of a peer process that a test talks to (a server, a fake scale): starts it and waits
// for its own readiness signal, in short steps against one deadline, so that a peer which ends
// early fails at once and one that never gets ready fails when the deadline passes, never
// later. Failures name the peer; they are printed and thrown. Header-only.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <stdexcept>

namespace peers {

// How long a peer may take to get ready. A loaded machine (every core busy with other work)
// can take tens of seconds to start python and socat; a healthy quiet start takes well under
// one second, so only a broken peer ever waits this long.
constexpr int kReadyTimeoutMs = 120000;

// Makes the process that `process` starts end with the one that starts it, however that one ends
// (a failed check, Qt Test's watchdog, SIGKILL from the test runner): the kernel sends `signal`
// to the child when the starting thread ends. Start such peers from the thread that outlives
// them (the test's main thread). SIGTERM lets a peer that has children of its own (cupsd's
// backends) end them; SIGKILL suits the rest. Set before start(); replaces any other modifier.
inline void endWithParent(QProcess& process, int signal = SIGKILL) {
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent, signal] {
        ::prctl(PR_SET_PDEATHSIG, signal);
        if (::getppid() != parent) ::_exit(127);  // the parent ended before the line above
    });
}

// The longest single wait inside the loops below, in milliseconds.
constexpr int kStepMs = 50;

[[noreturn]] inline void fail(const QString& peer, const QString& why) {
    const QString text = peer + ": " + why;
    qCritical("%s", qPrintable(text));  // the test log names the peer even if the throw is lost
    throw std::runtime_error(text.toStdString());
}

// Milliseconds left before the deadline, at most one step and at least one.
inline int step(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, kStepMs));
}

// Starts the configured process and returns once ready() holds. ready() is called between
// short waits; a wait also collects the peer's standard output (when it is read through a
// pipe) and notices the peer's end. Throws, naming the peer, when the program does not start,
// when the peer ends before it is ready, or when the deadline passes.
template <typename Ready>
void startAndWaitUntilReady(QProcess& process, const QString& peer, Ready ready,
                            int timeoutMs = kReadyTimeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    process.start();
    while (!process.waitForStarted(step(deadline))) {
        if (process.error() == QProcess::FailedToStart)
            fail(peer,
                 QString("%1 does not start: %2").arg(process.program(), process.errorString()));
        if (deadline.hasExpired())
            fail(peer,
                 QString("%1 not started after %2 s").arg(process.program()).arg(timeoutMs / 1000));
    }
    while (!ready()) {
        if (process.state() == QProcess::NotRunning)
            fail(peer, QString("ended before it was ready (exit code %1)").arg(process.exitCode()));
        if (deadline.hasExpired())
            fail(peer, QString("not ready after %1 s").arg(timeoutMs / 1000));
        // Returns early when the peer ends; reads whatever it wrote meanwhile.
        process.waitForFinished(step(deadline));
    }
}

// Ends a peer: SIGTERM, then SIGKILL if it is still there after graceMs; every wait bounded.
inline void stop(QProcess& process, int graceMs = 10000) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (process.waitForFinished(graceMs)) return;
    process.kill();
    process.waitForFinished(graceMs);
}

}  // namespace peers
