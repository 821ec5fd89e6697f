#include "core/Scramble.h"

namespace core {

// Keys outside 1..10 (mod 256) would let some stored passwords come back as other bytes.
static_assert((kScrambleKey & 0xFF) >= 1 && (kScrambleKey & 0xFF) <= 10,
              "SCRAMBLE_KEY must be 1..10 (mod 256)");

namespace {

bool blankOnly(const QByteArray& text) {
    for (const char c : text)
        if (static_cast<quint8>(c) > 32) return false;
    return true;
}

QByteArray shift(const QByteArray& text, qint32 delta) {
    if (delta == 0 || blankOnly(text)) return text;
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Unsigned arithmetic: the low 8 bits of the sum, without signed overflow.
        const quint32 sum = static_cast<quint32>(characterIndex(static_cast<quint8>(text[i]))) +
                            static_cast<quint32>(delta);
        out[i] = static_cast<char>(sum & 0xFF);
    }
    return out;
}

}  // namespace

qint32 characterIndex(quint8 byte) { return byte >= 32 && byte <= 254 ? byte : 255; }

QByteArray scramble(const QByteArray& text, qint32 key) { return shift(text, key); }

QByteArray unscramble(const QByteArray& text, qint32 key) {
    // -key as unsigned wraps to the same low 8 bits as subtracting the key.
    return shift(text, static_cast<qint32>(0u - static_cast<quint32>(key)));
}

}  // namespace core
