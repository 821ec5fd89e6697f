#include "core/FormEncoding.h"

namespace core {

QByteArray formEncode(const QByteArray& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<quint8>(ch);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                           (b >= '0' && b <= '9') || b == '*' || b == '-' || b == '.' || b == '_';
        if (plain) {
            out += ch;
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

QByteArray formEncode(const QString& text) { return formEncode(text.toUtf8()); }

QByteArray formBody(const QList<QPair<QByteArray, QByteArray>>& encodedFields) {
    QByteArray body;
    for (const auto& [name, value] : encodedFields) {
        if (!body.isEmpty()) body += '&';
        body += name + '=' + value;
    }
    return body;
}

}  // namespace core
