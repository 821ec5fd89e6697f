#include "core/LookupRequests.h"

#include <QRegularExpression>

#include "core/FormEncoding.h"
#include "core/HttpClient.h"
#include "core/LookupAnswer.h"
#include "core/Text.h"

namespace core {

namespace {

const char kRemote[] = "/lumo/remoto/ConsultaRemota.php?USR=";

QString enc(const QString& value) { return QString::fromLatin1(formEncode(value)); }

QString remote(const QString& base, const QString& account, const char* opt) {
    return base + kRemote + enc(account) + "&OPT=" + opt;
}

// The job file names the server, so only web schemes are requested: a file: or other scheme
// would let a job read local files or reach other services. A base without a scheme is plain
// HTTP (libcurl would otherwise guess the scheme from the host name). Returns the URL to
// request, or an empty text for a refused scheme.
QString webUrl(const QString& url) {
    static const QRegularExpression scheme("^([A-Za-z][A-Za-z0-9+.-]*)://");
    const QRegularExpressionMatch m = scheme.match(url);
    if (!m.hasMatch()) return "http://" + url;
    const QString name = m.captured(1).toLower();
    return name == QLatin1String("http") || name == QLatin1String("https") ? url : QString();
}

}  // namespace

QString cepLookupUrl(const QString& base, const QString& cep) {
    return base + "/lumo/remoto/ConsultaCEP.php?" + "&cep=" + enc(cep);
}

QString sendersLookupUrl(const QString& base, const QString& account) {
    return remote(base, account, "1");
}

QString contractsLookupUrl(const QString& base, const QString& account) {
    return remote(base, account, "2");
}

QString cardsLookupUrl(const QString& base, const QString& account, const QString& contractId,
                       const QString& contractNumber) {
    return remote(base, account, "3") + "&ConID=" + enc(contractId) +
           "&ConNum=" + enc(contractNumber);
}

QString servicesLookupUrl(const QString& base, const QString& account, const QString& cardId) {
    return remote(base, account, "4") + "&CarID=" + enc(cardId);
}

QString recipientsLookupUrl(const QString& base, const QString& account, const QString& name) {
    return remote(base, account, "5") + "&Dest=" + enc(name);
}

QString contractNumber(const QString& entryText) {
    const qsizetype dash = entryText.indexOf(u'-');
    return dash < 0 ? QString() : trimControls(entryText.left(dash));
}

QString lookupGet(const QString& url, const LookupLimits& limits) {
    HttpRequest request;
    request.url = webUrl(url);
    if (request.url.isEmpty()) return {};
    request.idleTimeoutMs = limits.idleTimeoutMs;
    request.maxBodyBytes = limits.maxBodyBytes;
    request.firstLineOnly = true;
    const HttpResponse response = httpRequest(request);
    if (!response.answered) return {};
    return answerLine(response.body);
}

}  // namespace core
