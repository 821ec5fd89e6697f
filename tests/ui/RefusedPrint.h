#pragma once

#include <cups/cups.h>

#include <QDir>
#include <QProcessEnvironment>
#include <QtTest>

#include "app/E2eHarness.h"

// One way for the private scheduler (PrinterQueues) to refuse a print: the queue rejects jobs
// (cupsreject), the queue is removed after it was chosen (lpadmin -x), or the scheduler cannot
// be reached (CUPS_SERVER on a closed 127.0.0.1 port). The object sets the queue up to be
// chosen: queue() is its name, listed() the printers the desktop lists; refuse() then makes the
// system refuse, until the object goes.
class RefusedPrint {
  public:
    enum Kind { Rejecting, Removed, Unreachable };

    RefusedPrint(Kind kind, const QString& queue, const QStringList& printers)
        : kind_(kind), queue_(queue), listed_(printers) {
        ok_ = true;
        if (kind_ == Removed) {
            queue_ = "Removida";
            listed_ << queue_;
            ok_ =
                lp("lpadmin", {"-p", queue_, "-E", "-v",
                               QString("socket://127.0.0.1:%1").arg(e2e::freePort()), "-m", "raw"});
        }
    }
    ~RefusedPrint() {
        if (!refused_) return;
        if (kind_ == Rejecting) lp("cupsaccept", {queue_});
        if (kind_ == Unreachable) {
            qputenv("CUPS_SERVER", server_);
            cupsSetServer(nullptr);  // this thread's CUPS client follows the variable again
        }
    }
    RefusedPrint(const RefusedPrint&) = delete;
    RefusedPrint& operator=(const RefusedPrint&) = delete;

    bool refuse() {
        refused_ = true;
        switch (kind_) {
            case Rejecting:
                return lp("cupsreject", {queue_});
            case Removed:
                return lp("lpadmin", {"-x", queue_});
            case Unreachable:
                server_ = qgetenv("CUPS_SERVER");
                qputenv("CUPS_SERVER", "127.0.0.1:" + QByteArray::number(e2e::freePort()));
                cupsSetServer(nullptr);
                return true;
        }
        return false;
    }

    bool ok() const { return ok_; }
    const QString& queue() const { return queue_; }
    const QStringList& listed() const { return listed_; }

    // The three kinds as _data() rows: column "kind".
    static void addRows() {
        QTest::addColumn<int>("kind");
        QTest::newRow("queue rejecting jobs") << int(Rejecting);
        QTest::newRow("queue removed after the choice") << int(Removed);
        QTest::newRow("scheduler unreachable") << int(Unreachable);
    }

  private:
    static bool lp(const QString& tool, const QStringList& args) {
        return e2e::run(tool, args, QProcessEnvironment::systemEnvironment()) == 0;
    }

    Kind kind_;
    QString queue_;
    QStringList listed_;
    QByteArray server_;
    bool ok_ = false, refused_ = false;
};

// A directory that stands in for the system's temporary directory while it lives, to see
// that a print leaves no file behind.
class WatchedTemp {
  public:
    WatchedTemp() : old_(qgetenv("TMPDIR")) { qputenv("TMPDIR", dir_.path().toLocal8Bit()); }
    ~WatchedTemp() {
        if (old_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", old_);
    }
    QStringList left() const {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

  private:
    QTemporaryDir dir_;
    QByteArray old_;
};
