#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace core {

// The key of the stored AR password: a build-time setting. Only its value modulo 256 counts;
// 0 passes every text through. With a key of 1 to 10 every byte of a UTF-8 text without control
// characters (32..126, 128..244) and its scrambled value lie in 32..254, so such a text comes back
// byte for byte, and no scrambled byte is one that the settings reader trims (0..32).
constexpr qint32 kScrambleKey = SCRAMBLE_KEY;

// Character index of one byte: the byte itself for 32..254, else 255.
qint32 characterIndex(quint8 byte);

// Byte-wise (index + key) mod 256. A text that is empty once trimmed of bytes 0..32, or key 0,
// comes back unchanged (untrimmed).
QByteArray scramble(const QByteArray& text, qint32 key);
// Byte-wise (index - key) mod 256, with the same pass-through rule.
QByteArray unscramble(const QByteArray& text, qint32 key);

}  // namespace core
