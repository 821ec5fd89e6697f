#include <algorithm>

#include "scale/Drivers.h"

namespace scale {

using namespace framing;

namespace {
// Bounds of the "PESO: value kg" text: blanks between "PESO" and ":", and bytes between ":"
// and the unit. A longer text is no weight.
constexpr qsizetype kMaxBlanks = 4;
constexpr qsizetype kMaxValue = 16;

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Where "PESO" starts (letter case ignored), or -1.
qsizetype findPeso(const QByteArray& buf) {
    static const char word[] = "PESO";
    for (qsizetype i = 0; i + 4 <= buf.size(); ++i) {
        qsizetype j = 0;
        while (j < 4 && upper(buf[i + j]) == word[j]) ++j;
        if (j == 4) return i;
    }
    return -1;
}
}  // namespace

QByteArray UranoDriver::request() const { return QByteArray(1, ENQ); }

void UranoDriver::parse() {
    for (;;) {
        const qsizetype p = findPeso(buffer_);
        if (p < 0) {
            // Keep a possible start of "PESO" and the two bytes before it.
            buffer_ = buffer_.right(5);
            return;
        }
        qsizetype colon = p + 4;
        while (colon < buffer_.size() && colon - (p + 4) <= kMaxBlanks && buffer_[colon] == ' ')
            ++colon;
        if (colon >= buffer_.size()) return;  // the rest has not arrived yet
        if (buffer_[colon] != ':') {
            buffer_.remove(0, p + 4);
            continue;
        }
        qsizetype k = -1;
        const qsizetype last = std::min(buffer_.size(), colon + 1 + kMaxValue);
        for (qsizetype i = colon + 1; i < last && k < 0; ++i)
            if (upper(buffer_[i]) == 'K') k = i;
        if (k < 0) {
            if (last < colon + 1 + kMaxValue) return;  // the unit may still come
            buffer_.remove(0, colon);                   // no unit: not a weight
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
