/*
 * Gives the program directory with one trailing '/': a set override wins over the executable's
 * directory, so "C:/app" becomes "C:/app/".
 */
#include "core/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>

namespace core {

namespace {
QString& overrideDir() {
    static QString dir;
    return dir;
}
}  // namespace

QString programDir() {
    QString dir = overrideDir();
    if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith('/')) dir += '/';
    return dir;
}

void setProgramDirOverride(const QString& dir) { overrideDir() = dir; }

}  // namespace core
