#pragma once

#include <QString>

namespace core {

// The maker's web site: one host (scheme included, no trailing '/') for the version page, the
// installer and the help page. The program uses the build-time setting MAKER_WEB_HOST; tests
// point it at a local server with setMakerWebHostOverride (an empty text removes the override).
QString makerWebHost();
void setMakerWebHostOverride(const QString& host);

QString versionPageUrl();  // its body's first line is the current version text
QString installerUrl();
QString helpPageUrl();

}  // namespace core
