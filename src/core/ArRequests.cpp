/*
 * Builds and sends the AR requests. The host comes from a process-wide override or the build-time
 * LUMO_SERVER_HOST, and the script URL is derived from it. The form body is built from the
 * credentials and codes, and sendArRequest puts them into one blocking POST through httpRequest.
 * The host and time-limit overrides live in function-local statics, so a setter affects every
 * later request until it is reset.
 */
#include "core/ArRequests.h"

#include "core/FormEncoding.h"
#include "core/Text.h"

namespace core {

namespace {
// An empty text means no override.
QString& hostOverride() {
    static QString host;
    return host;
}
struct Limits {
    int idleTimeoutMs = 0;
    int totalTimeoutMs = 0;
};
// Zeros mean the request keeps HttpRequest's own limits.
Limits& limitsOverride() {
    static Limits limits;
    return limits;
}
}  // namespace

QString lumoServerHost() {
    const QString& host = hostOverride();
    return host.isEmpty() ? QString::fromUtf8(LUMO_SERVER_HOST) : host;
}

void setLumoServerHostOverride(const QString& host) { hostOverride() = host; }

QString arScriptUrl() {
    QString base = lumoServerHost();
    if (!base.contains("://")) base.prepend("http://");
    while (base.endsWith('/')) base.chop(1);
    return base + "/lumo/remoto/ImpressaoRemota.php";
}

QByteArray arRequestBody(const QString& usr, const QString& pwd, const QStringList& codes) {
    QByteArray lista;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        // Each code is encoded on its own and the comma is added raw, so a comma inside a code
        // arrives as %2C and is not taken for a separator.
        if (i > 0) lista += ',';
        lista += formEncode(codes[i]);
    }
    return formBody({{"Usr", formEncode(trimControls(usr))},
                     {"Pwd", formEncode(trimControls(pwd))},
                     {"Filtro", "1"},
                     {"Ordem", "1"},
                     {"Saida", "0"},
                     {"Lista", lista}});
}

void setArRequestLimitsOverride(int idleTimeoutMs, int totalTimeoutMs) {
    limitsOverride().idleTimeoutMs = idleTimeoutMs;
    limitsOverride().totalTimeoutMs = totalTimeoutMs;
}

HttpResponse sendArRequest(const QString& usr, const QString& pwd, const QStringList& codes,
                           qint64 maxBodyBytes) {
    HttpRequest request;
    // Only positive overrides replace the request's limits; 0 leaves them as they are.
    if (limitsOverride().idleTimeoutMs > 0) request.idleTimeoutMs = limitsOverride().idleTimeoutMs;
    if (limitsOverride().totalTimeoutMs > 0)
        request.totalTimeoutMs = limitsOverride().totalTimeoutMs;
    // The caller's cap, kArCheckMaxBody or kArJobMaxBody, goes to httpRequest unchanged.
    request.maxBodyBytes = maxBodyBytes;
    request.method = "POST";
    request.url = arScriptUrl();
    request.body = arRequestBody(usr, pwd, codes);
    request.contentType = "application/x-www-form-urlencoded";
    return httpRequest(request);
}

}  // namespace core
