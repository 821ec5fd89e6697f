#include "core/Version.h"

#include <QStringList>
#include <limits>

#include "core/DesktopServices.h"
#include "core/Error.h"
#include "core/MakerWebSite.h"

namespace core {

namespace {

// A decimal 32-bit signed integer: leading blanks and tabs, an optional sign, digits and
// nothing else. Returns false when the text has no such number.
bool toInt32(const QString& text, qint64* value) {
    int i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) return false;
    qint64 n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        n = n * 10 + (text[i].unicode() - '0');
        if (n > qint64(std::numeric_limits<qint32>::max()) + 1) return false;
    }
    if (negative) n = -n;
    if (n > std::numeric_limits<qint32>::max() || n < std::numeric_limits<qint32>::min())
        return false;
    *value = n;
    return true;
}

// The version's fields as numbers; throws when its dotless text is no 32-bit integer.
QList<qint64> fieldsOf(const QString& version) {
    QString dotless = version;
    dotless.remove('.');
    qint64 number = 0;
    if (!toInt32(dotless, &number))
        throw Error(QString("\"%1\" is an invalid integer").arg(dotless));
    // The dotless text passed, so each field is digits (the first may carry blanks and a
    // sign) or empty, and each fits the range.
    QList<qint64> fields;
    for (const QString& field : version.split('.')) {
        qint64 n = 0;
        fields << (toInt32(field, &n) ? n : 0);
    }
    return fields;
}

}  // namespace

QString versionText(const std::array<quint16, 4>& v) {
    return QString("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

bool isNewerVersion(const QString& other, const QString& own) {
    const QList<qint64> mine = fieldsOf(own);
    const QList<qint64> theirs = fieldsOf(other);
    for (qsizetype i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
        const qint64 a = i < theirs.size() ? theirs[i] : 0;
        const qint64 b = i < mine.size() ? mine[i] : 0;
        if (a != b) return a > b;
    }
    return false;
}

QString newerVersionOfferText(const QString& own, const QString& other) {
    return QString("Existe uma Versão Mais nova deste Executável.") + '\r' + "Este exe: " + own +
           " - Atual: " + other + "\r\r" +
           "Deseja Baixar o instalador Agora? Execute-o como administrador para atualização";
}

bool offerNewerVersion(const QString& own, const QString& other) {
    const int answer =
        desktop().messageBox(newerVersionOfferText(own, other),
                             "Informação:", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer != IDYES) return false;
    desktop().openUrl(installerUrl());
    return true;
}

}  // namespace core
