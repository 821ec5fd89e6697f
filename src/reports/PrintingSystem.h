#pragma once

#include <QByteArray>
#include <QList>
#include <QMarginsF>
#include <QPair>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>

namespace reports::printing {

// The printing system (the CUPS scheduler that CUPS_SERVER or the client's set-up names) is
// another process and may hang. Every call here connects with a time-out, gives up on an answer
// that does not come within the limit and runs on a worker thread; the calling thread meanwhile
// handles paint and posted events but no input, timer or socket event, so its windows keep
// painting and nothing the operator does starts inside the call. A call that gets no answer in
// time throws core::Error with noAnswer().

// "Não foi possível imprimir na impressora NAME: o sistema de impressão não respondeu."
QString noAnswer(const QString& printerName);

// How long one wait for the scheduler may last, in milliseconds (connecting, or any answer).
int answerLimitMs();
// For tests: a short limit instead of the normal one (<= 0 restores it).
void setAnswerLimitMs(int ms);

struct Printers {
    QStringList names;    // queues, and instances as "QUEUE/instance", in the system's order
    QString defaultName;  // "" when the system has none
};
// The printers and the default one; a scheduler that cannot be reached has none.
Printers printers();
// The same, asked on a worker while the caller goes on: done runs on the caller's thread from
// its event loop, or from finishPrinters(), whichever comes first, with the printers, or with
// none when the system did not answer (ok false).
using PrintersDone = std::function<void(const Printers& printers, bool ok)>;
void printersLater(PrintersDone done);
// Waits (bounded, as above) for every printersLater() still under way and delivers it now.
void finishPrinters();

struct Facts {
    QSizeF defaultMediaMm;  // invalid when the printer reports none
    QMarginsF marginsMm;    // what it cannot print on, at the edges of the paper asked about
    bool color = false;     // prints in colour by default
};
// What a printer says of itself, with its margins on paper of paperMm (invalid: on its default
// media); a printer the system does not know, or one without a list of sizes, has none.
Facts facts(const QString& printerName, const QSizeF& paperMm = QSizeF());

// Runs work as the calls above run (for work that reaches the printing system on its own, such
// as making a QPrinter, which asks for the default printer); work must own what it touches.
// Throws core::Error with noAnswer(printerName) when it does not end in time.
void runBoundedCall(std::function<void()> work, const QString& printerName);

// A print dialog's choices, as option name and value.
using Choices = QList<QPair<QByteArray, QByteArray>>;

// Hands a PDF file to the named printer ("QUEUE" or "QUEUE/instance"; "" = the system's
// default) as one job of one copy, on paper of paperMm (the media of that size), with the
// instance's own options and then the choices. Returns the job id the scheduler gave: the print
// counts as done only then. A refusal, a printer that is gone or a scheduler that cannot be
// reached throw core::Error with our text followed by the system's reason.
int submitPdf(const QString& printerName, const QString& pdfPath, const QString& title,
              const QSizeF& paperMm, const Choices& choices = {});

}  // namespace reports::printing
