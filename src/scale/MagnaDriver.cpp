#include "scale/Drivers.h"

namespace scale {

using namespace framing;

QByteArray MagnaDriver::request() const { return "P"; }

void MagnaDriver::parse() {
    while (const auto raw = takeLine(buffer_, QByteArray(1, LF))) {
        const QByteArray line = raw->trimmed();
        if (line.startsWith('N')) return finish(kNegative);
        const qsizetype blank = raw->indexOf(' ');
        const qsizetype k = blank < 0 ? -1 : raw->indexOf('k', blank);
        if (k < 0) continue;
        const QByteArray text = raw->mid(blank + 1, k - blank - 1);
        const auto v = number(text);
        if (!v) continue;
        if (*v < 0) return finish(kNegative);
        return finish(hasSeparator(text) ? *v : *v / 1000.0);
    }
    if (buffer_.size() > 256) buffer_ = buffer_.right(256);
}

}  // namespace scale
