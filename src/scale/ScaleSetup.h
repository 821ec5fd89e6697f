#pragma once

#include <QString>
#include <QStringList>

namespace scale {

class Scale;

// What both the panel's test and the triage set-up hand to a scale: list positions (-1 for
// none) and the texts of data bits, speed and port.
struct ScaleSetup {
    int modelo = -1;
    int handShake = -1;
    int parity = -1;
    int stop = -1;
    QString data;
    QString baud;
    QString porta;
};

// Closes the scale when open, sets model, handshake, parity, stop bits, data bits, speed and
// port in this order and opens it. Any refused value or failure raises Error; the scale then
// stays closed.
void configureAndOpen(Scale& scale, const ScaleSetup& setup);

// A text as a decimal integer; anything else raises Error naming the text.
int toInteger(const QString& text);

// The position of the first item equal to text with letter case ignored, or -1.
int positionOf(const QStringList& items, const QString& text);

}  // namespace scale
