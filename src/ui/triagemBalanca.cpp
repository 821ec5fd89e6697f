// The triage window's scale: the panel's test, the test component's weight event, the set-up
// of the triage component, and the triage settings (sections Balanca and Triagem).
#include <QDir>
#include <QFile>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <cmath>

#include "core/DesktopServices.h"
#include "core/Error.h"
#include "core/IniFile.h"
#include "core/ProgramDir.h"
#include "scale/Error.h"
#include "scale/Scale.h"
#include "scale/ScaleSetup.h"
#include "ui/triagem.h"
#include "ui_triagem.h"

namespace {

// How long the panel's test waits for a reading, handed to LePeso in milliseconds.
constexpr int kTestTimeoutMs = 2000;

// Gathers every entry's text in list order, so that scale::positionOf can turn a saved text back
// into a box position; an empty box gives an empty list.
QStringList items(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
}

// "##0" (decimals 0) or "##0.000" (decimals 3): rounded, no grouping, "-" before a negative
// value that does not round to zero, the decimal separator of the number format.
QString formatWeight(double value, int decimals, QChar separator) {
    // The sign is added by hand after rounding the absolute value, so a tiny negative reading is
    // not shown as "-0": -0.0004 with 3 decimals gives "0.000", and -1.7 with 0 decimals gives
    // "-2".
    QString text = QString::number(std::fabs(value), 'f', decimals);
    // The text is all zeros when every character is '0' except the single decimal point: "0.000"
    // has four zeros plus the point, which makes 5, the text's size.
    const bool zero = text.count(u'0') + (decimals > 0 ? 1 : 0) == text.size();
    if (value < 0 && !zero) text.prepend(u'-');
    // QString::number always writes '.', so it is swapped for the format's separator afterwards,
    // e.g. "1.250" becomes "1,250" with ','.
    if (decimals > 0) text.replace(u'.', separator);
    return text;
}

void errorBox(const QString& text) {
    core::desktop().messageBox(text, "Erro:", core::MB_ICONERROR);
}

}  // namespace

// Both components are children of the window, so it frees them. Only the test component's weight
// event is connected here.
void TfrmTriagem::setUpScale() {
    ACBrBAL1 = new scale::Scale(this);
    BalTriagem = new scale::Scale(this);
    connect(ACBrBAL1, &scale::Scale::OnLePeso, this,
            [this](double Peso, const QString& Resposta) { ACBrBAL1LePeso(Peso, Resposta); });
}

// ---- The scale ----

void TfrmTriagem::SpeedButton2Click() {
    // For the model, the first entry counts as not chosen. For speed and port, only having no
    // selection at all fails.
    if (ui->cmbmod_bal->currentIndex() <= 0) {
        errorBox("Falta escolher o modelo da balança");
        ui->cmbmod_bal->setFocus();
        return;
    }
    if (ui->cmbvel_bal->currentIndex() < 0) {
        errorBox("Falta escolher a velocidade da porta de comunicação da balança");
        ui->cmbvel_bal->setFocus();
        return;
    }
    if (ui->cmbpor_bal->currentIndex() < 0) {
        errorBox("Falta escolher a porta de comunicação com a balança");
        ui->cmbpor_bal->setFocus();
        return;
    }

    // The test component is closed again whatever happens.
    struct Closing {
        scale::Scale* bal;
        ~Closing() {
            if (bal->Ativo()) bal->Desativar();
        }
    } closing{ACBrBAL1};
    try {
        // The model, handshake, parity and stop bits go as positions in their boxes. The data
        // bits, speed and port go as their shown texts.
        scale::configureAndOpen(*ACBrBAL1,
                                {ui->cmbmod_bal->currentIndex(), ui->cmbhnd_bal->currentIndex(),
                                 ui->cmbPar_bal->currentIndex(), ui->cmbStp_bal->currentIndex(),
                                 ui->cmbbit_bal->currentText(), ui->cmbvel_bal->currentText(),
                                 ui->cmbpor_bal->currentText()});
        ACBrBAL1->LePeso(kTestTimeoutMs);  // the weight event shows the reading
    } catch (const scale::Error& e) {
        errorBox("Erro na configuração: " + e.message());
    }
}

// Handles the test component's OnLePeso. It fills the test field, then reports success or the
// failure code.
void TfrmTriagem::ACBrBAL1LePeso(double Peso, const QString& /*Resposta*/) {
    double w = Peso;
    // With the second unit entry chosen, a reading below 1 is scaled by 1000, e.g. 0.250 becomes
    // 250. Readings of 1 or more stay as they are.
    if (ui->cmbuni_bal->currentIndex() == 1 && w < 1) w *= 1000;
    ui->teste->setText(formatWeight(w, ui->optdec_bal->isChecked() ? 3 : 0, numberFormat.decimal));
    if (w > 0) {
        core::desktop().messageBox("Leitura OK!", "Informação:", core::MB_ICONINFORMATION);
        return;
    }
    // The code comes from the component's last weight, not from the scaled value. For example,
    // -1.0 truncates to -1, which means an unstable weight. Any other value that is not positive,
    // such as -5, shows no message, only the field text.
    switch (static_cast<int>(std::trunc(ACBrBAL1->UltimoPesoLido()))) {
        case 0:
            core::desktop().messageBox("TimeOut!\nColoque o produto sobre a Balança!",
                                       "Aviso:", core::MB_ICONWARNING);
            break;
        case -1:
            core::desktop().messageBox("Peso Instavel! \nTente Nova Leitura", "Aviso",
                                       core::MB_ICONWARNING);
            break;
        case -2:
            core::desktop().messageBox("Peso Negativo!", "Aviso", core::MB_ICONWARNING);
            break;
        case -10:
            core::desktop().messageBox("Sobrepeso!", "Aviso", core::MB_ICONWARNING);
            break;
        default:
            break;
    }
}

// Works only from the Cfg values of the last LerConfig, not from what the panel now shows. Panel
// changes that GravaConfig saved reach the triage component only after the next load.
void TfrmTriagem::HabilitarBalanca() {
    if (CfgModelo.isEmpty() || CfgModelo == "NENHUMA") {
        errorBox("Balança não configurada.");
        untickBalanca();
        return;
    }
    // A scale::Error here gives a status message instead of a box, and the scale box is unticked.
    try {
        // The panel's lists only serve to look the loaded texts up; their choices play no part.
        scale::configureAndOpen(*BalTriagem,
                                {scale::positionOf(items(ui->cmbmod_bal), CfgModelo),
                                 scale::positionOf(items(ui->cmbhnd_bal), CfgHandShake),
                                 scale::positionOf(items(ui->cmbPar_bal), CfgParidade),
                                 scale::positionOf(items(ui->cmbStp_bal), CfgStopBit), CfgDataBit,
                                 CfgVelocidade, CfgPorta});
    } catch (const scale::Error& e) {
        core::desktop().showMessage("Erro na configuração, ou balança desligada: " + e.message());
        untickBalanca();
    }
}

// The program's own change of a box runs its handler right here, so that the handler's errors
// reach the caller as they would from a direct call.
void TfrmTriagem::untickBalanca() {
    // Because of this early return, a second failure while the handler runs again finds the box
    // already unticked and stops here.
    if (!ui->chkBalanca->isChecked()) return;
    {
        // The blocker keeps the box's signals quiet, so the handler runs once, from the direct
        // call below.
        const QSignalBlocker quiet(ui->chkBalanca);
        ui->chkBalanca->setChecked(false);
    }
    chkBalancaChange();
}

// ---- Settings ----

void TfrmTriagem::GravaConfig() {
    // While LerConfig runs, the handlers it triggers would otherwise write half-loaded values
    // back.
    if (loadingConfig_) return;  // loading writes nothing
    // "1" stands for three decimals, the same flag that formatWeight and LerConfig use.
    const QString decimais = ui->optdec_bal->isChecked() ? "1" : "0";
    CfgUsaBalanca = ui->chkBalanca->isChecked() ? "1" : "0";

    // Only the last directory level is created, and a failure stops the save with a core::Error
    // that names the path.
    const QString iniDir = core::programDir() + "ini";
    if (!QDir(iniDir).exists() && !QDir().mkdir(iniDir))
        throw core::Error(QString("Não foi possível criar o diretório \"%1\"")
                              .arg(QDir::toNativeSeparators(iniDir)));

    core::IniFile ini;
    // The Balanca section takes the panel boxes' current texts. The Triagem section takes the two
    // Cfg codes.
    ini.writeString("Balanca", "Modelo", ui->cmbmod_bal->currentText());
    ini.writeString("Balanca", "Velocidade", ui->cmbvel_bal->currentText());
    ini.writeString("Balanca", "Porta", ui->cmbpor_bal->currentText());
    ini.writeString("Balanca", "DataBit", ui->cmbbit_bal->currentText());
    ini.writeString("Balanca", "Paridade", ui->cmbPar_bal->currentText());
    ini.writeString("Balanca", "StopBit", ui->cmbStp_bal->currentText());
    ini.writeString("Balanca", "HandShake", ui->cmbhnd_bal->currentText());
    ini.writeString("Balanca", "Peso", ui->cmbuni_bal->currentText());
    ini.writeString("Balanca", "Decimais", decimais);
    ini.writeString("Triagem", "UsaBalanca", CfgUsaBalanca);
    ini.writeString("Triagem", "Imprime", CfgImprime);
}

void TfrmTriagem::LerConfig() {
    // The flag is set for the whole load and restored on every return or exception, so no save
    // happens in between.
    const QScopedValueRollback<bool> loading(loadingConfig_, true);
    // Without a settings file, nothing changes and the Cfg values keep what they held.
    if (!QFile::exists(core::IniFile::settingsPath())) return;
    const core::IniFile ini;

    const QString imprime = ini.readString("Triagem", "Imprime");
    if (!imprime.isEmpty()) {
        CfgImprime = imprime;
        const std::pair<QRadioButton*, void (TfrmTriagem::*)()> options[] = {
            {ui->chkNaoImprime, &TfrmTriagem::chkNaoImprimeChange},
            {ui->chkAutomatico, &TfrmTriagem::chkAutomaticoChange},
            {ui->chkImpECT, &TfrmTriagem::chkImpECTChange},
            {ui->chkImpLumo, &TfrmTriagem::chkImpLumoChange}};
        // Only a single character from '0' to '3' picks a button, e.g. "2" picks the ECT option.
        // Texts like "12" or "x" change no button, but CfgImprime still keeps the text.
        const int code = imprime.size() == 1 ? imprime[0].unicode() - u'0' : -1;
        // A button that is already checked runs no handler. Otherwise its handler sets the same
        // code, and its save is skipped during the load.
        if (code >= 0 && code < 4 && !options[code].first->isChecked()) {
            {
                const QSignalBlocker quiet(options[code].first);
                options[code].first->setChecked(true);
            }
            (this->*options[code].second)();
        }
    }

    // Without a model, the scale values, Decimais and UsaBalanca are not read, and the Cfg fields
    // keep their earlier values.
    if (ini.readString("Balanca", "Modelo").isEmpty()) return;
    CfgModelo = ini.readString("Balanca", "Modelo");
    CfgVelocidade = ini.readString("Balanca", "Velocidade");
    CfgPorta = ini.readString("Balanca", "Porta");
    CfgDataBit = ini.readString("Balanca", "DataBit");
    CfgParidade = ini.readString("Balanca", "Paridade");
    CfgStopBit = ini.readString("Balanca", "StopBit");
    CfgHandShake = ini.readString("Balanca", "HandShake");
    CfgPeso = ini.readString("Balanca", "Peso");
    CfgDecimais = ini.readString("Balanca", "Decimais");
    CfgUsaBalanca = ini.readString("Triagem", "UsaBalanca");

    const std::pair<QComboBox*, const QString*> shown[] = {
        {ui->cmbmod_bal, &CfgModelo},    {ui->cmbvel_bal, &CfgVelocidade},
        {ui->cmbpor_bal, &CfgPorta},     {ui->cmbbit_bal, &CfgDataBit},
        {ui->cmbPar_bal, &CfgParidade},  {ui->cmbStp_bal, &CfgStopBit},
        {ui->cmbhnd_bal, &CfgHandShake}, {ui->cmbuni_bal, &CfgPeso}};
    // Each panel box shows its saved text. This is also where HabilitarBalanca later looks those
    // texts up again.
    for (const auto& [box, text] : shown)
        box->setCurrentIndex(scale::positionOf(items(box), *text));

    if (CfgDecimais == "1") ui->optdec_bal->setChecked(true);  // loading never unticks it
    // Ticking runs the handler, which opens the triage scale with the values just loaded. If the
    // open fails, the box is unticked again.
    if (CfgUsaBalanca == "1" && !ui->chkBalanca->isChecked()) {
        {
            const QSignalBlocker quiet(ui->chkBalanca);
            ui->chkBalanca->setChecked(true);
        }
        chkBalancaChange();
    }
}

// The codes 0 to 3 follow the order of LerConfig's option table, and each choice is saved at once.
void TfrmTriagem::chkNaoImprimeChange() {
    CfgImprime = "0";
    GravaConfig();
}

void TfrmTriagem::chkAutomaticoChange() {
    CfgImprime = "1";
    GravaConfig();
}

void TfrmTriagem::chkImpECTChange() {
    CfgImprime = "2";
    GravaConfig();
}

void TfrmTriagem::chkImpLumoChange() {
    CfgImprime = "3";
    GravaConfig();
}

// Runs on ticking and on unticking alike. The scale is set up first, then the settings are
// written.
void TfrmTriagem::chkBalancaChange() {
    CfgUsaBalanca = ui->chkBalanca->isChecked() ? "1" : "0";
    HabilitarBalanca();
    GravaConfig();
}
