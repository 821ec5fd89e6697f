#pragma once

// Runs tests/peers/fake_scale.py: a socat pty pair with a fake scale on one end. The code under
// test opens linePath(). Header-only.
//
//   FakeScale peer("toledo", "stable", 1.25);
//   qputenv("PRINTCENTER_COM1", peer.linePath().toLocal8Bit());

#include <signal.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <stdexcept>

#include "PeerProcess.h"

class FakeScale {
  public:
    FakeScale(const QString& model, const QString& behaviour, double weight = 1.25,
              const QString& variant = {}) {
        if (!dir_.isValid()) throw std::runtime_error("FakeScale: no temporary directory");
        process_.setProgram("python3");
        process_.setArguments({peerScript(), "--dir", dir_.path(), "--model", model, "--behaviour",
                               behaviour, "--variant", variant, "--weight",
                               QString::number(weight, 'f', 3)});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peers::endWithParent(process_);
        QByteArray out;
        peers::startAndWaitUntilReady(process_, "fake scale (python3 + socat pty pair)", [&] {
            out += process_.readAllStandardOutput();
            return out.contains("ready\n");
        });
    }

    ~FakeScale() { peers::stop(process_); }  // the peer ends its socat first

    FakeScale(const FakeScale&) = delete;
    FakeScale& operator=(const FakeScale&) = delete;

    // The end that the program opens.
    QString linePath() const { return dir_.filePath("A"); }

    // Ends the pty pair at once, as a pulled USB adapter does. Safe from another thread.
    void vanish() const { ::kill(pid_t(process_.processId()), SIGUSR1); }

  private:
    static QString peerScript() { return QStringLiteral(PEERS_DIR "/fake_scale.py"); }

    QTemporaryDir dir_;
    QProcess process_;
};
