/*
 * Builds the maker's site addresses from one host: a function-local static holds the override, and
 * each URL call reads makerWebHost again, so a new override changes every later URL.
 */
#include "core/MakerWebSite.h"

namespace core {

namespace {
QString& hostOverride() {
    static QString host;
    return host;
}
}  // namespace

QString makerWebHost() {
    return hostOverride().isEmpty() ? QStringLiteral(MAKER_WEB_HOST) : hostOverride();
}

void setMakerWebHostOverride(const QString& host) { hostOverride() = host; }

QString versionPageUrl() { return makerWebHost() + "/downloads/versaoQRX.php"; }

QString installerUrl() { return makerWebHost() + "/downloads/InstaladorQRX.exe"; }

QString helpPageUrl() { return makerWebHost() + "/ajuda/qrx"; }

}  // namespace core
