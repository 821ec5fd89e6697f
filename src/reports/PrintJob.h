#pragma once

#include <QString>

namespace reports {

// "Não foi possível abrir a impressora NAME." ("... a impressora." when there is no name).
QString cannotOpenPrinter(const QString& printerName);

}  // namespace reports
