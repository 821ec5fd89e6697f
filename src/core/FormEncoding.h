#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace core {

// application/x-www-form-urlencoded value of a text's UTF-8 bytes: ASCII letters, digits and
// "*-._" as they are, space as "+", every other byte as "%XX" (upper-case hex).
QByteArray formEncode(const QByteArray& bytes);
QByteArray formEncode(const QString& text);

// name=value pairs joined by "&"; names are sent as given, values must already be encoded.
QByteArray formBody(const QList<QPair<QByteArray, QByteArray>>& encodedFields);

}  // namespace core
