/*
 * Builds the operator's message when a printer cannot be opened.
 */
#include "reports/PrintJob.h"

namespace reports {

QString cannotOpenPrinter(const QString& printerName) {
    // An empty name (the system's default printer) leaves the name out of the sentence.
    return printerName.isEmpty()
               ? QString("Não foi possível abrir a impressora.")
               : QString("Não foi possível abrir a impressora %1.").arg(printerName);
}

}  // namespace reports
