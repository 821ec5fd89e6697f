// The triage window's entry checks: key filters, amounts, AR/AD and the chosen service's rules.
#include <QLineEdit>

#include "core/Amount.h"
#include "core/LookupAnswer.h"
#include "core/Text.h"
#include "ui/triagem.h"
#include "ui_triagem.h"

namespace {

// Digits, Backspace and Tab go through; with `comma`, "," as well. Others become null.
void digitsOnly(QChar& key, bool comma) {
    const char16_t c = key.unicode();
    const bool pass = (c >= u'0' && c <= u'9') || c == 8 || c == 9 || (comma && c == u',');
    if (!pass) key = QChar();
}

}  // namespace

void TfrmTriagem::txtpesoKeyPress(QChar& Key) { digitsOnly(Key, false); }
void TfrmTriagem::txtaltKeyPress(QChar& Key) { digitsOnly(Key, false); }
void TfrmTriagem::txtlargKeyPress(QChar& Key) { digitsOnly(Key, false); }
void TfrmTriagem::txtcompKeyPress(QChar& Key) { digitsOnly(Key, false); }
void TfrmTriagem::txtcobraKeyPress(QChar& Key) { digitsOnly(Key, false); }
void TfrmTriagem::txtdeclKeyPress(QChar& Key) { digitsOnly(Key, true); }
void TfrmTriagem::txtvalorKeyPress(QChar& Key) { digitsOnly(Key, true); }

void (TfrmTriagem::*TfrmTriagem::keyPressHandler(const QObject* field) const)(QChar&) {
    if (field == ui->txtpeso) return &TfrmTriagem::txtpesoKeyPress;
    if (field == ui->txtalt) return &TfrmTriagem::txtaltKeyPress;
    if (field == ui->txtlarg) return &TfrmTriagem::txtlargKeyPress;
    if (field == ui->txtcomp) return &TfrmTriagem::txtcompKeyPress;
    if (field == ui->txtcobra) return &TfrmTriagem::txtcobraKeyPress;
    if (field == ui->txtdecl) return &TfrmTriagem::txtdeclKeyPress;
    if (field == ui->txtvalor) return &TfrmTriagem::txtvalorKeyPress;
    return nullptr;
}

// An empty field stays as it is; a text that is no number raises the conversion error and
// stays as well.
void TfrmTriagem::formatAmountField(QLineEdit* field) {
    const QString text = core::trimControls(field->text());
    if (text.isEmpty()) return;
    field->setText(core::formatAmount(core::parseAmount(text, numberFormat), numberFormat));
}

void TfrmTriagem::txtdeclExit() { formatAmountField(ui->txtdecl); }
void TfrmTriagem::txtcobraExit() { formatAmountField(ui->txtcobra); }
void TfrmTriagem::txtvalorExit() { formatAmountField(ui->txtvalor); }

void TfrmTriagem::chkadChange() {
    if (ui->chkad->isChecked()) ui->chkar->setChecked(false);
}

void TfrmTriagem::chkarChange() {
    if (ui->chkar->isChecked()) ui->chkad->setChecked(false);
}

// The chosen service's record decides which additional services stay possible: a 0 unticks
// and disables the box. The fields are read in order and the first unreadable one stops here.
void TfrmTriagem::cmbservChange() {
    const int index = ui->cmbserv->currentIndex();
    if (index < 0) return;
    const QStringList fields = core::cutItems(ServicoRegistros.value(index), u'|');
    if (fields.isEmpty()) return;
    core::fieldAt(fields, 0);
    core::fieldAt(fields, 11);
    for (const int i : {18, 20, 22, 19, 21, 23, 17, 8})
        core::lookupInteger(core::fieldAt(fields, i));
    // AR and MP boxes that an earlier service disabled are enabled again when this one allows
    // them; AD stays as created (only the job ticks it).
    if (core::lookupInteger(core::fieldAt(fields, 4)) == 0) {
        ui->chkar->setChecked(false);
        ui->chkar->setEnabled(false);
    } else {
        ui->chkar->setEnabled(true);
    }
    if (core::lookupInteger(core::fieldAt(fields, 5)) == 0) {
        ui->chkmp->setChecked(false);
        ui->chkmp->setEnabled(false);
    } else {
        ui->chkmp->setEnabled(true);
    }
    if (core::lookupInteger(core::fieldAt(fields, 13)) == 0) {
        ui->chkad->setChecked(false);
        ui->chkad->setEnabled(false);
    }
}
