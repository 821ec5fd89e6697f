/*
 * Converts between the operator's amount text and doubles under a NumberFormat taken from a
 * locale. Parsing first rejects grouped text or a foreign "." and then checks a strict number
 * pattern. Formatting rounds to two decimals by hand on the printed decimal digits, not on the
 * binary value.
 */
#include "core/Amount.h"

#include <QRegularExpression>
#include <cmath>

#include "core/Error.h"

namespace core {

NumberFormat NumberFormat::fromLocale(const QLocale& locale) {
    NumberFormat format;
    const QString decimal = locale.decimalPoint();
    // When the locale gives no decimal point text, the format falls back to "."; otherwise only
    // the first character is kept.
    format.decimal = decimal.isEmpty() ? QChar(u'.') : decimal.front();
    // Under the C locale thousands stays null, so parseAmount skips the grouping check.
    if (locale.language() != QLocale::C) {
        const QString group = locale.groupSeparator();
        if (!group.isEmpty()) format.thousands = group.front();
    }
    return format;
}

double parseAmount(const QString& text, const NumberFormat& format) {
    const auto invalid = [&] { return Error(QString("\"%1\" is an invalid float").arg(text)); };
    // When both separators are the same character, grouping can't be told from the decimal point,
    // so only the replacement below applies.
    if (!format.thousands.isNull() && format.thousands != format.decimal &&
        text.contains(format.thousands))
        throw invalid();
    if (format.decimal != u'.' && text.contains(u'.')) throw invalid();
    QString plain = text;
    // Only the first decimal separator becomes "."; a second one stays and fails the pattern, e.g.
    // "1,2,3" under "," becomes "1.2,3".
    const qsizetype point = plain.indexOf(format.decimal);
    if (point >= 0) plain[point] = u'.';
    static const QRegularExpression number(
        R"(\A[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?\z)");
    if (!number.match(plain).hasMatch()) throw invalid();
    bool ok = false;
    const double value = plain.toDouble(&ok);
    // A too-large exponent such as "1e400" is rejected here, whether the conversion reports
    // failure or returns infinity.
    if (!ok || !std::isfinite(value)) throw invalid();
    return value;
}

QString formatAmount(double value, const NumberFormat& format) {
    const bool negative = value < 0;
    const double magnitude = std::fabs(value);
    // Fifteen significant digits, then decimal rounding of the third decimal.
    const int exponent = magnitude > 0 ? static_cast<int>(std::floor(std::log10(magnitude))) : 0;
    // Example: 1234.5 has exponent 3, so 11 decimals are printed; from exponent 11 up, 3 decimals
    // are kept, so digits[dot + 3] always exists.
    const int decimals = std::max(3, 14 - exponent);
    QString digits = QString::number(magnitude, 'f', decimals);
    const qsizetype dot = digits.indexOf(u'.');
    QString whole = digits.left(dot);
    QString cents = digits.mid(dot + 1, 2);
    // The third decimal decides the rounding. For example, 2.675 printed with 14 decimals reads
    // "2.67500000000000", so it carries to "2.68" even though the double lies slightly below.
    if (digits[dot + 3] >= u'5') {
        // Carry one cent.
        QString all = whole + cents;
        int i = static_cast<int>(all.size()) - 1;
        while (i >= 0 && all[i] == u'9') all[i--] = u'0';
        if (i >= 0)
            all[i] = QChar(all[i].unicode() + 1);
        else
            all.prepend(u'1');
        whole = all.left(all.size() - 2);
        cents = all.right(2);
    }
    // Leading zeros go, so 0.5 is written ".50" and 0 is written ".00".
    whole.remove(QRegularExpression("^0+"));
    // A negative value that rounds to zero, e.g. -0.001, is written without "-".
    const bool zero = whole.isEmpty() && cents == QLatin1String("00");
    return (negative && !zero ? "-" : "") + whole + format.decimal + cents;
}

}  // namespace core
