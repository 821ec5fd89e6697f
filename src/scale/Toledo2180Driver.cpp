#include "scale/Drivers.h"

namespace scale {

using namespace framing;

namespace {
constexpr qsizetype kFrameSize = 17;  // STX, A, B, C, 6 + 6 digits, CR (the checksum follows)

// Status A bits 0-2: where the decimal point sits in the six weight digits.
double decimalFactor(int code) {
    static const double factors[] = {100, 10, 1, 0.1, 0.01, 0.001, 0.0001, 0.00001};
    return factors[code & 7];
}
}  // namespace

QByteArray Toledo2180Driver::request() const { return {}; }

void Toledo2180Driver::resetState() {
    last_.reset();
    agreeing_ = 0;
}

void Toledo2180Driver::parse() {
    for (;;) {
        const qsizetype s = buffer_.indexOf(STX);
        if (s < 0) {
            buffer_.clear();
            return;
        }
        if (buffer_.size() - s < kFrameSize) {
            buffer_.remove(0, s);
            return;
        }
        // Bit 7 of every byte may be parity.
        QByteArray f = buffer_.mid(s, kFrameSize);
        for (char& c : f) c = char(c & 0x7F);
        bool digits = f[16] == CR;
        for (int i = 4; i < 16 && digits; ++i) digits = f[i] >= '0' && f[i] <= '9';
        if (!digits) {
            buffer_.remove(0, s + 1);  // not a frame: look for the next start
            continue;
        }
        buffer_.remove(0, s + kFrameSize);

        const int a = f[1], b = f[2];
        if (b & 0x04) return finish(kOverload);
        if (b & 0x02) return finish(kNegative);
        if (b & 0x08) {  // in motion
            pending(kUnstable);
            last_.reset();
            agreeing_ = 0;
            continue;
        }
        double w = f.mid(4, 6).toInt() * decimalFactor(a);
        if (!(b & 0x10)) w /= 1000.0;  // no kilogram flag: grams
        agreeing_ = last_ && *last_ == w ? agreeing_ + 1 : 1;
        last_ = w;
        if (agreeing_ >= kAgreeingFrames) return finish(w);
    }
}

}  // namespace scale
