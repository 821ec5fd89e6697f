#pragma once

#include <QString>

namespace reports {

// "Não foi possível abrir a impressora NAME." ("... a impressora." when there is no name).
QString cannotOpenPrinter(const QString& printerName);

// Hands a PDF file to the printing system (the CUPS scheduler, CUPS_SERVER respected) as one
// job of that many copies (at least one) on the named queue; an empty name means the system's
// default destination. Returns the job id the scheduler gave. The print counts as done only then: a
// queue that refuses jobs, a queue that is gone, a scheduler that cannot be reached or no
// destination at all throw core::Error with our text followed by the system's reason.
int submitPdf(const QString& printerName, const QString& pdfPath, const QString& title,
              int copies = 1);

}  // namespace reports
