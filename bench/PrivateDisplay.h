// A display for benchmarks that start the program's windows in child processes: the X display
// of the environment, or an Xvfb of its own when there is none (offscreen when Xvfb is
// missing).
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include "../tests/common/PeerProcess.h"

namespace bench {

class PrivateDisplay {
  public:
    // Adds DISPLAY and QT_QPA_PLATFORM to env as needed.
    explicit PrivateDisplay(QProcessEnvironment& env) {
        description_ = "xcb, display " + env.value("DISPLAY");
        if (!env.value("DISPLAY").isEmpty()) return;
        // -noreset: a server that resets when its last client leaves refuses the next one that
        // connects meanwhile. SIGTERM when the benchmark ends, however it ends.
        peers::endWithParent(xvfb_, SIGTERM);
        xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-noreset"});
        QByteArray number;
        if (xvfb_.waitForStarted(5000))
            while (!number.contains('\n') && xvfb_.waitForReadyRead(10000))
                number += xvfb_.readAllStandardOutput();
        if (number.contains('\n')) {
            env.insert("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
            env.insert("QT_QPA_PLATFORM", "xcb");
            description_ = "xcb on a private Xvfb";
        } else {
            env.insert("QT_QPA_PLATFORM", "offscreen");
            description_ = "offscreen (no Xvfb)";
        }
    }
    ~PrivateDisplay() {
        if (xvfb_.state() == QProcess::Running) {
            xvfb_.terminate();
            xvfb_.waitForFinished(3000);
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    const QString& description() const { return description_; }

  private:
    QProcess xvfb_;
    QString description_;
};

}  // namespace bench
