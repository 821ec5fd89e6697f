#include "reports/PrintJob.h"

#include <cups/cups.h>

#include <QFile>
#include <algorithm>

#include "core/Error.h"

namespace reports {

namespace {

// The scheduler's own words for the last failure, when it gave any.
QString systemReason() {
    const char* reason = cupsLastErrorString();
    return reason && *reason ? QString::fromUtf8(reason) : QString();
}

QString withReason(const QString& ours, const QString& reason) {
    return reason.isEmpty() ? ours : ours + ' ' + reason;
}

}  // namespace

QString cannotOpenPrinter(const QString& printerName) {
    return printerName.isEmpty()
               ? QString("Não foi possível abrir a impressora.")
               : QString("Não foi possível abrir a impressora %1.").arg(printerName);
}

int submitPdf(const QString& printerName, const QString& pdfPath, const QString& title,
              int copies) {
    // The scheduler is looked up anew for every job (CUPS_SERVER, then the client's set-up), so a
    // change of server since the last job is followed.
    cupsSetServer(nullptr);
    QByteArray destination = printerName.toUtf8();
    if (destination.isEmpty()) {
        const char* fallback = cupsGetDefault();
        if (!fallback || !*fallback)
            throw core::Error(withReason(
                cannotOpenPrinter(QString()),
                cupsLastError() >= IPP_STATUS_REDIRECTION_OTHER_SITE ? systemReason() : QString()));
        destination = fallback;
    }
    cups_option_t* options = nullptr;
    int optionCount =
        cupsAddOption("copies", QByteArray::number(std::max(1, copies)).constData(), 0, &options);
    const int job = cupsPrintFile(destination.constData(), QFile::encodeName(pdfPath).constData(),
                                  title.toUtf8().constData(), optionCount, options);
    cupsFreeOptions(optionCount, options);
    if (job <= 0) {
        QString reason = systemReason();
        if (reason.isEmpty()) reason = QString("Erro %1.").arg(int(cupsLastError()));
        throw core::Error(withReason(QString("A impressora %1 não aceitou o trabalho de impressão.")
                                         .arg(QString::fromUtf8(destination)),
                                     reason));
    }
    return job;
}

}  // namespace reports
