#pragma once

#include <QChar>
#include <QLocale>
#include <QString>

namespace core {

// The number format in which the operator types and sees amounts.
struct NumberFormat {
    QChar decimal = u'.';
    QChar thousands;  // null: the locale groups no digits

    // The format of a locale. The C locale (no locale settings in the environment) groups
    // no digits.
    static NumberFormat fromLocale(const QLocale& locale);
    // The format of the locale the program adopted from its environment.
    static NumberFormat system() { return fromLocale(QLocale::system()); }
};

// Reads an amount: a text holding the thousands separator (when it differs from the decimal
// one), or a "." when the decimal separator is not ".", is not a number; the first decimal
// separator is the decimal point and the rest must be a plain decimal number (optional sign,
// digits, optional fraction, optional exponent). Throws core::Error ("<text>" is an invalid
// float) when the text is not a number.
double parseAmount(const QString& text, const NumberFormat& format);

// Writes an amount as the pattern "#.00" does: rounded half away from zero to two decimals (on
// the value's 15 significant digits), the whole part without grouping and without a leading
// zero, "-" before a negative value.
QString formatAmount(double value, const NumberFormat& format);

}  // namespace core
