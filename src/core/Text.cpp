/*
 * Trims codes 0..32 at both ends: "\t ab c\r\n" gives "ab c", and an all-blank text gives an empty
 * one.
 */
#include "core/Text.h"

namespace core {

QString trimControls(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32) ++begin;
    while (end > begin && text[end - 1].unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

}  // namespace core
