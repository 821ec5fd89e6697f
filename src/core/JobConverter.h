#pragma once

#include <QString>
#include <QStringList>

namespace core {

struct PerJobValues {
    QString UrlLumo, UsrLumo, RemId, ConId, CarId, SerId;
};

bool convertJobFile(const QString& path, QStringList& lines, PerJobValues& values);

}  // namespace core
