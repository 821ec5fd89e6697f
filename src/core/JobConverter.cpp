#include "core/JobConverter.h"

namespace core {
bool convertJobFile(const QString&, QStringList&, PerJobValues&) { return false; }
}  // namespace core
