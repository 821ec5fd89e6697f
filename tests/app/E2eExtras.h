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
}  // namespace e2e
