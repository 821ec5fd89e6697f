#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/HttpClient.h"

namespace core {

// The web server of the AR requests: the build-time LUMO_SERVER_HOST unless overridden
// (tests point it at a local server). The value is shown as is in the AR settings panel.
QString lumoServerHost();
// An empty text removes the override.
void setLumoServerHostOverride(const QString& host);

// The remote-printing script on that host ("http://" is assumed when the host names no scheme).
QString arScriptUrl();

// The form body of an AR request: Usr, Pwd (both trimmed), Filtro=1, Ordem=1, Saida=0, and
// Lista = the codes, each form-encoded on its own and joined by a literal ",".
QByteArray arRequestBody(const QString& usr, const QString& pwd, const QStringList& codes);

// Most body bytes an AR request keeps: the check of one code reads no body at all, a queue
// request's answer is a job file.
constexpr qint64 kArCheckMaxBody = 0;
constexpr qint64 kArJobMaxBody = 64 * 1024 * 1024;

// One blocking POST of that body to the script, without proxy, with the client's idle and
// total time limits and the given body cap.
HttpResponse sendArRequest(const QString& usr, const QString& pwd, const QStringList& codes,
                           qint64 maxBodyBytes);

// Shorter time limits for the AR requests, in milliseconds (tests); 0 restores the defaults.
void setArRequestLimitsOverride(int idleTimeoutMs, int totalTimeoutMs);

}  // namespace core
