#include "scale/Drivers.h"

namespace scale {

using namespace framing;

QByteArray UranoDriver::request() const { return QByteArray(1, ENQ); }

void UranoDriver::parse() {
    for (;;) {
        const qsizetype p = buffer_.toUpper().indexOf("PESO");
        if (p < 0) {
            // Keep a possible start of "PESO" and the two bytes before it.
            buffer_ = buffer_.right(5);
            return;
        }
        qsizetype colon = p + 4;
        while (colon < buffer_.size() && buffer_[colon] == ' ') ++colon;
        if (colon >= buffer_.size()) return;  // the rest has not arrived yet
        if (buffer_[colon] != ':') {
            buffer_.remove(0, p + 4);
            continue;
        }
        const qsizetype k = buffer_.toLower().indexOf('k', colon);
        if (k < 0) {
            if (buffer_.size() - colon > 32)
                buffer_.remove(0, colon);  // no unit: not a weight
            else
                return;
            continue;
        }
        const QByteArray value = buffer_.mid(colon + 1, k - colon - 1).trimmed();
        const bool unstable = p >= 2 && buffer_[p - 2] == ' ';
        buffer_.remove(0, k + 1);
        if (unstable) return finish(kUnstable);
        if (value.startsWith('-')) return finish(kNegative);
        if (const auto v = number(value)) return finish(*v);
    }
}

}  // namespace scale
