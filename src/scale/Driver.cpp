/*
 * Defines the base reading cycle shared by all scale drivers and the framing helpers they parse
 * with. reset() clears the buffer, the reading and the re-ask request, then the subclass's own
 * state; feed() appends bytes and calls the subclass's parse() until it calls finish().
 * makeDriver() turns a model position into its driver. takeFrame, LineCutter, number and
 * stxPayload extract STX frames and lines from the buffer and turn their text into kilograms or a
 * reading code.
 */
#include "scale/Driver.h"

#include "scale/Drivers.h"

namespace scale {

// Must run before each reading: otherwise done_ stays true from the last one and feed() ignores
// every byte.
void Driver::reset() {
    buffer_.clear();
    peso_ = kNoReading;
    done_ = false;
    reaskMs_ = -1;
    resetState();
}

bool Driver::feed(const QByteArray& bytes) {
    // Once final, later bytes are not even buffered, so the reading cannot change.
    if (done_) return true;
    buffer_ += bytes;
    parse();
    return done_;
}

std::unique_ptr<Driver> makeDriver(int modelo) {
    switch (modelo) {
        case balFilizola:
            return std::make_unique<FilizolaDriver>();
        case balToledo:
            return std::make_unique<ToledoDriver>();
        case balToledo2180:
            return std::make_unique<Toledo2180Driver>();
        case balUrano:
            return std::make_unique<UranoDriver>();
        case balLucasTec:
            return std::make_unique<LucasTecDriver>();
        case balMagna:
            return std::make_unique<MagnaDriver>();
        default:
            // balNenhum (position 0) also lands here and gives no driver.
            return nullptr;
    }
}

namespace framing {

std::optional<QByteArray> takeFrame(QByteArray& buf, char start, const QByteArray& ends,
                                    qsizetype maxLen) {
    qsizetype s = -1;  // the start byte of the frame being read
    for (qsizetype i = 0; i < buf.size(); ++i) {
        const char c = buf[i];
        // Example: STX "12" STX "00500" ETX; the second STX moves s to 3, the ETX at 9 returns
        // "00500" and drops all 10 bytes.
        if (c == start) {
            s = i;
        } else if (s < 0) {
            continue;
        } else if (ends.contains(c)) {
            QByteArray frame = buf.mid(s + 1, i - s - 1);
            buf.remove(0, i + 1);
            return frame;
        } else if (i - s > maxLen) {
            // Bytes after the dropped start are still scanned, so a start byte inside the noise
            // begins a new frame.
            s = -1;  // too long for a frame
        }
    }
    // Keeping the bytes from the last start lets a frame split across pieces complete on the next
    // feed; with no start byte nothing can begin a frame, so all is dropped.
    if (s < 0)
        buf.clear();
    else
        buf.remove(0, s);
    return std::nullopt;
}

std::optional<QByteArray> LineCutter::take(QByteArray& buf) {
    for (;;) {
        qsizetype end = -1;
        for (qsizetype i = 0; i < buf.size() && end < 0; ++i)
            if (ends_.contains(buf[i])) end = i;
        if (end < 0) {
            // The line's end has not come yet, so skipping_ marks its rest, arriving later, to be
            // dropped at its end byte.
            if (buf.size() > maxLen_) {
                skipping_ = true;
                buf.clear();
            }
            return std::nullopt;
        }
        QByteArray line = buf.left(end);
        buf.remove(0, end + 1);
        const bool whole = !skipping_ && line.size() <= maxLen_;
        skipping_ = false;
        // A dropped line loops on to the next end byte in the same buffer.
        if (whole) return line;
    }
}

std::optional<double> number(const QByteArray& text) {
    QByteArray t = text.trimmed();
    t.replace(',', '.');
    // A sign is accepted only as the first character, and at most one separator; "-1,250" becomes
    // -1.25.
    if (t.isEmpty() || t.count('.') > 1) return std::nullopt;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (!((c >= '0' && c <= '9') || c == '.' || (i == 0 && (c == '-' || c == '+'))))
            return std::nullopt;
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
}

bool hasSeparator(const QByteArray& text) { return text.contains('.') || text.contains(','); }

std::optional<double> stxPayload(const QByteArray& payload) {
    const QByteArray t = payload.trimmed().toUpper();
    if (t.isEmpty()) return std::nullopt;
    switch (t[0]) {
        case 'I':
            return kUnstable;
        case 'N':
            return kNegative;
        case 'S':
            return kOverload;
    }
    const auto v = number(t);
    if (!v) return std::nullopt;
    if (*v < 0) return kNegative;
    // "00500" has no separator and gives 500 / 1000 = 0.5 kg; "0.500" gives 0.5 directly.
    return hasSeparator(t) ? *v : *v / 1000.0;
}

}  // namespace framing

}  // namespace scale
