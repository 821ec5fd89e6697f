#pragma once

// A temporary program directory for one test: the code's program directory points at it while
// the object lives; helpers put and read its settings file.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/ProgramDir.h"

class TempProgramDir {
  public:
    TempProgramDir() { core::setProgramDirOverride(dir_.path()); }
    ~TempProgramDir() {
        // A successor may already have taken over the override.
        if (core::programDir() == dir_.path() + '/') core::setProgramDirOverride({});
    }
    TempProgramDir(const TempProgramDir&) = delete;
    TempProgramDir& operator=(const TempProgramDir&) = delete;

    QString path() const { return dir_.path(); }
    QString iniPath() const { return dir_.path() + "/ini/QRX.ini"; }

    // Writes the settings file with exactly these bytes.
    void putIni(const QByteArray& content) const {
        QDir(dir_.path()).mkpath("ini");
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The settings file's bytes, or "<missing>".
    QByteArray iniContents() const {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

  private:
    QTemporaryDir dir_;
};
