#include <QRegularExpression>

#include "scale/Drivers.h"

namespace scale {

using namespace framing;

namespace {
std::optional<double> weightBefore(const QString& line, const char* mark) {
    const QRegularExpression re(QString(R"(([-+]?\d+(?:[.,]\d+)?)\s*kg\s*%1)").arg(mark),
                                QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(line);
    if (!m.hasMatch()) return std::nullopt;
    return number(m.captured(1).toLatin1());
}
}  // namespace

QByteArray LucasTecDriver::request() const { return QByteArray(1, ENQ); }

void LucasTecDriver::resetState() { last_.reset(); }

void LucasTecDriver::parse() {
    while (const auto raw = takeLine(buffer_, QByteArray("\r\n"))) {
        const QString line = QString::fromLatin1(*raw);
        const auto gross = weightBefore(line, "B");
        if (!gross) continue;
        const auto tare = weightBefore(line, "T");
        const auto net = weightBefore(line, "L");
        const QByteArray weights = QByteArray::number(*gross) + '/' +
                                   QByteArray::number(tare.value_or(0)) + '/' +
                                   QByteArray::number(net.value_or(0));
        // Ask for the next line to see whether the weight holds.
        reaskAfter(0);
        if (!last_ || *last_ != weights) {
            if (last_) pending(kUnstable);
            last_ = weights;
            continue;
        }
        if (tare && *tare > *gross) return finish(kNegative);
        if (*gross < 0) return finish(kNegative);
        return finish(net && *net > 0 ? *net : *gross);
    }
    if (buffer_.size() > 256) buffer_ = buffer_.right(256);  // a line is never this long
}

}  // namespace scale
