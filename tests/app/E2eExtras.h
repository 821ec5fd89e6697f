#pragma once

// More real parts for end-to-end tests, beside E2eHarness.h: the window closer of the test tree
// (an X11 client that asks a window to close as its close box would).

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "app/E2eHarness.h"
#include "app/JobFiles.h"

namespace e2e {

// Asks a window of the display to close, as its close box would.
inline bool closeWindow(const QProcessEnvironment& env, const QString& id) {
    return run(QStringLiteral(CLOSE_WINDOW_PATH), {id}, env) == 0;
}

// How a program ended: "exit N", or "signal" when it died of one; "running" when it did not end
// in time.
inline QString waitForEnd(QProcess& p, int ms = 60000) {
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(ms)) return "running";
    return p.exitStatus() == QProcess::NormalExit ? QString("exit %1").arg(p.exitCode())
                                                  : QString("signal");
}

}  // namespace e2e
