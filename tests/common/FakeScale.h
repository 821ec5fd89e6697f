#pragma once

// Runs tests/peers/fake_scale.py: a socat pty pair with a fake scale on one end. The code under
// test opens linePath(). Header-only.
//
//   FakeScale peer("toledo", "stable", 1.25);
//   qputenv("PRINTCENTER_COM1", peer.linePath().toLocal8Bit());

#include <signal.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <stdexcept>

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
        process_.start();
        if (!process_.waitForStarted(10000))
            throw std::runtime_error("FakeScale: python3 did not start");
        QByteArray out;
        const QDeadlineTimer deadline(15000);
        while (!out.contains("ready\n")) {
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                throw std::runtime_error("FakeScale: the peer did not start");
            process_.waitForReadyRead(100);
            out += process_.readAllStandardOutput();
        }
    }

    ~FakeScale() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();  // the peer ends its socat first
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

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
