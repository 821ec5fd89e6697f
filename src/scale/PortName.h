#pragma once

#include <QString>

namespace scale {

// The serial device behind a port name. "COM<n>" (n >= 1, letter case ignored) is the device
// named by the environment variable PRINTCENTER_COM<n> when it is set and not empty, else
// /dev/ttyS<n-1>; any other name (a path such as /dev/ttyUSB0) is used as it stands.
QString devicePath(const QString& porta);

}  // namespace scale
