// The main window's version display, update check, newer-version offer and help entries.

#include <QStringDecoder>

#include "core/DesktopServices.h"
#include "core/Error.h"
#include "core/HttpClient.h"
#include "core/MakerWebSite.h"
#include "core/Version.h"
#include "core/VersionInfo.h"
#include "ui/TelaPrincipal.h"
#include "ui/sobre.h"

QString TfrmPrincipal::GetVersion() {
    TVersionInfo info;
    info.Load(TVersionInfo::ownRecord());
    return core::versionText(info.GetFixedInfo().FileVersion);
}

// The first line of the body of the answer to a GET, whatever its status. A line ends at CR,
// LF or CR LF. No answer, or a body without any line (empty), has no first line: that is the
// list's index error, which goes on to the caller. The line's bytes are taken as they are: a
// leading byte-order mark stays (as U+FEFF), so such a line is no version text.
QString TfrmPrincipal::GetURLAsString(const QString& url) {
    core::HttpRequest request;
    request.url = url;
    request.firstLineOnly = true;
    request.maxBodyBytes = 1 << 20;  // a page without a line break past this is no version page
    const core::HttpResponse response = core::httpRequest(request);
    const QByteArray& body = response.body;
    if (!response.answered || body.isEmpty()) throw core::Error("List index (0) out of bounds");
    qsizetype end = 0;
    while (end < body.size() && body[end] != '\r' && body[end] != '\n') ++end;
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decode(body.left(end));
}

void TfrmPrincipal::Mensagem(const QString& versaoExe, const QString& versaoAtual) {
    core::offerNewerVersion(versaoExe, versaoAtual);
}

void TfrmPrincipal::MenuItem4Click() {
    // A new about box each time, owned by the main window; earlier ones are not reused.
    auto* about = new TForm2(this);
    core::desktop().showModal(about);
}

void TfrmPrincipal::MenuItem5Click() { core::desktop().openUrl(core::helpPageUrl()); }

void TfrmPrincipal::MenuItem6Click() {
    const QString site = GetURLAsString(core::versionPageUrl());
    const QString own = GetVersion();
    if (core::isNewerVersion(site, own))
        Mensagem(own, site);
    else
        core::desktop().showMessage("Versão Atualizada: " + own);
}

void TfrmPrincipal::MenuItem12Click() { core::desktop().showMessage("Versão: " + GetVersion()); }
