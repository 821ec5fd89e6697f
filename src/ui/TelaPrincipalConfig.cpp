// The main window's settings: sections Impressora and Impressao of the settings file.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>

#include "core/DesktopServices.h"
#include "core/Error.h"
#include "core/IniFile.h"
#include "core/ProgramDir.h"
#include "ui/TelaPrincipal.h"
#include "ui_TelaPrincipal.h"

namespace {

// A saved printer: the first entry equal to it without regard to letter case, none when no
// entry is; an empty value selects the first entry (none in an empty list).
void selectPrinter(QComboBox* list, const QString& saved) {
    int index = -1;
    if (saved.isEmpty()) {
        index = list->count() > 0 ? 0 : -1;
    } else {
        for (int i = 0; i < list->count(); ++i)
            if (QString::compare(list->itemText(i), saved, Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
    }
    list->setCurrentIndex(index);
}

}  // namespace

void TfrmPrincipal::LerImpressoras() {
    const core::IniFile ini;
    selectPrinter(ui->lst_impzebra, ini.readString("Impressora", "PrtZebra"));
    selectPrinter(ui->lst_implazer, ini.readString("Impressora", "PrtLaser"));
}

void TfrmPrincipal::LerConfig() {
    const core::IniFile ini;
    LerImpressoras();

    DiretoLaser = false;
    DiretoZebra = false;
    DiretoZebra = ini.readString("Impressora", "ImpZebra") == "1";
    DiretoLaser = ini.readString("Impressora", "ImpLaser") == "1";

    const QString data = ini.readString("Impressao", "ImprimeData");
    const QString peso = ini.readString("Impressao", "ImprimePeso");
    ComData = data == "1" || data.isEmpty();
    ComPeso = peso == "1" || peso.isEmpty();

    ui->chk_vislazer->setChecked(DiretoLaser);
    ui->chk_viszebra->setChecked(DiretoZebra);
    ui->chkData->setChecked(ComData);
    ui->chkPeso->setChecked(ComPeso);
}

void TfrmPrincipal::GravaConfig() {
    core::desktop().finishPrinterNames();  // the lists as the system has them, not still empty
    const QString impZebra = ui->chk_viszebra->isChecked() ? "1" : "0";
    const QString impLaser = ui->chk_vislazer->isChecked() ? "1" : "0";
    const QString imprimeData = ui->chkData->isChecked() ? "1" : "0";
    const QString imprimePeso = ui->chkPeso->isChecked() ? "1" : "0";

    const QString iniDir = core::programDir() + "ini";
    if (!QDir(iniDir).exists() && !QDir().mkdir(iniDir))
        throw core::Error(QString("Não foi possível criar o diretório \"%1\"")
                              .arg(QDir::toNativeSeparators(iniDir)));

    core::IniFile ini;
    ini.writeString("Impressora", "PrtZebra", ui->lst_impzebra->currentText());
    ini.writeString("Impressora", "PrtLaser", ui->lst_implazer->currentText());
    ini.writeString("Impressora", "ImpZebra", impZebra);
    ini.writeString("Impressora", "ImpLaser", impLaser);
    ini.writeString("Impressao", "ImprimeData", imprimeData);
    ini.writeString("Impressao", "ImprimePeso", imprimePeso);
}
