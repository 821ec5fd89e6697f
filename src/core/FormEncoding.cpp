#include "core/FormEncoding.h"

namespace core {

QByteArray formEncode(const QByteArray& bytes) {
    // Percent-encoding keeps letters, digits and "-._~": "~" is encoded here, "*" and the blank
    // are kept, and the blank then becomes "+" (no other blank is left by then).
    return bytes.toPercentEncoding(" *", "~").replace(' ', '+');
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
