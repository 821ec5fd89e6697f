#include "scale/Drivers.h"

namespace scale {

using namespace framing;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The weights of a line: the number before each "kg" followed by one of the marks B, T, L
// (blanks allowed around "kg", letter case ignored); the first of each mark counts. One pass:
// the text looked back over before a "kg" lies after the previous one.
struct Weights {
    std::optional<double> gross, tare, net;
};

Weights weightsOf(const QByteArray& line) {
    Weights w;
    const qsizetype n = line.size();
    for (qsizetype k = 0; k + 1 < n; ++k) {
        if (lower(line[k]) != 'k' || lower(line[k + 1]) != 'g') continue;
        qsizetype after = k + 2;
        while (after < n && isBlank(line[after])) ++after;
        if (after >= n) continue;
        std::optional<double>* slot = nullptr;
        switch (lower(line[after])) {
            case 'b':
                slot = &w.gross;
                break;
            case 't':
                slot = &w.tare;
                break;
            case 'l':
                slot = &w.net;
                break;
        }
        if (!slot || *slot) continue;
        // Back over blanks, then digits, an optional separator with digits before it, a sign.
        qsizetype end = k;
        while (end > 0 && isBlank(line[end - 1])) --end;
        qsizetype start = end;
        while (start > 0 && isDigit(line[start - 1])) --start;
        if (start == end) continue;
        if (start >= 2 && (line[start - 1] == '.' || line[start - 1] == ',') &&
            isDigit(line[start - 2])) {
            start -= 2;
            while (start > 0 && isDigit(line[start - 1])) --start;
        }
        if (start > 0 && (line[start - 1] == '-' || line[start - 1] == '+')) --start;
        *slot = number(line.mid(start, end - start));
    }
    return w;
}

}  // namespace

QByteArray LucasTecDriver::request() const { return QByteArray(1, ENQ); }

void LucasTecDriver::resetState() {
    last_.reset();
    lines_.reset();
}

void LucasTecDriver::parse() {
    while (const auto line = lines_.take(buffer_)) {
        const Weights w = weightsOf(*line);
        if (!w.gross) continue;
        const QByteArray weights = QByteArray::number(*w.gross) + '/' +
                                   QByteArray::number(w.tare.value_or(0)) + '/' +
                                   QByteArray::number(w.net.value_or(0));
        // Ask for the next line to see whether the weight holds.
        reaskAfter(0);
        if (!last_ || *last_ != weights) {
            if (last_) pending(kUnstable);
            last_ = weights;
            continue;
        }
        if (w.tare && *w.tare > *w.gross) return finish(kNegative);
        if (*w.gross < 0) return finish(kNegative);
        return finish(w.net && *w.net > 0 ? *w.net : *w.gross);
    }
}

}  // namespace scale
