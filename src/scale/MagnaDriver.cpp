/*
 * Asks with "P" and reads LF-ended lines through the cutter; the first line with a number between
 * its first blank and the next "k" gives the reading.
 */
#include "scale/Drivers.h"

namespace scale {

using namespace framing;

QByteArray MagnaDriver::request() const { return "P"; }

void MagnaDriver::resetState() { lines_.reset(); }

void MagnaDriver::parse() {
    while (const auto raw = lines_.take(buffer_)) {
        const QByteArray line = raw->trimmed();
        if (line.startsWith('N')) return finish(kNegative);
        const qsizetype blank = raw->indexOf(' ');
        const qsizetype k = blank < 0 ? -1 : raw->indexOf('k', blank);
        if (k < 0) continue;
        const QByteArray text = raw->mid(blank + 1, k - blank - 1);
        const auto v = number(text);
        if (!v) continue;
        if (*v < 0) return finish(kNegative);
        // "P 500kg" gives 0.5 kg; "P 0,500kg" gives 0.5.
        return finish(hasSeparator(text) ? *v : *v / 1000.0);
    }
}

}  // namespace scale
