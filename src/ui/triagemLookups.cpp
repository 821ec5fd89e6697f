// The triage window's look-ups on the job's server: sender, contract, card and service lists,
// the postal code and the recipient search.
#include <QListWidget>

#include "core/DesktopServices.h"
#include "core/Error.h"
#include "core/LookupAnswer.h"
#include "core/LookupRequests.h"
#include "core/Text.h"
#include "ui/triagem.h"
#include "ui_triagem.h"

namespace {

// Where a list's entries come from in each record.
struct Layout {
    // Position of the id in a record whose fields are split by '|'.
    int idField;
    int textField;  // -1: the last field
};

// Empties the box and its lists, then takes each record that has fields: its id, its text
// and (for services) the whole record. A record without the fields read stops the load with
// the list's index error; the records before it stay.
void fillList(ui::DropDownList& box, QStringList& ids, QStringList* records, const QString& answer,
              Layout layout) {
    // Records are split by ';'. Everything is emptied first, so a failure leaves only the records
    // read before it.
    const QStringList cut = core::cutItems(answer, u';');
    box.clearEntries();
    ids.clear();
    if (records) records->clear();
    QStringList texts;
    texts.reserve(cut.size());
    ids.reserve(cut.size());
    if (records) records->reserve(cut.size());
    // Entry i of the box stays tied to entry i of ids: both grow together, and on an error the
    // texts read so far are still added before the exception goes on.
    try {
        for (const QString& record : cut) {
            const core::PickedFields f =
                core::pickFields(record, u'|', {layout.idField, layout.textField});
            if (f.count == 0) continue;
            // A field index at or past the record's field count throws. The service layout's -1
            // never does, so only its id field is checked.
            for (const int i : {layout.idField, layout.textField})
                if (i >= f.count) core::fieldAt({}, i);  // the list's index error
            ids << f.values[0];
            if (records) *records << record;
            texts << f.values[1];
        }
    } catch (...) {
        box.addEntries(texts);
        throw;
    }
    box.addEntries(texts);
}

}  // namespace

// Every look-up of the window goes through here, with the window's limits.
QString TfrmTriagem::GetURLAsString(const QString& URL) {
    return core::lookupGet(URL, lookupLimits);
}

// ---- Sender, contract, card and service lists ----

void TfrmTriagem::RemetenteLoad() {
    // The per-job values are read afresh, so each load uses the current job's server and user.
    const core::PerJobValues v = jobValues();
    const QString answer = GetURLAsString(core::sendersLookupUrl(v.UrlLumo, v.UsrLumo));
    // A blank answer leaves the box and its ids as they were.
    if (core::trimControls(answer).isEmpty()) return;
    fillList(*ui->cmbrem, RemetenteIds, nullptr, answer, {0, 1});
    // Selects the entry whose id matches the job's sender.
    ui->cmbrem->selectEntry(core::indexOfId(RemetenteIds, v.RemId));
}

void TfrmTriagem::ContratoLoad() {
    const core::PerJobValues v = jobValues();
    const QString answer =
        core::trimControls(GetURLAsString(core::contractsLookupUrl(v.UrlLumo, v.UsrLumo)));
    if (answer.isEmpty()) return;
    fillList(*ui->cmbcont, ContratoIds, nullptr, answer, {0, 1});
    ui->cmbcont->selectEntry(core::indexOfId(ContratoIds, v.ConId));
}

void TfrmTriagem::CartaoLoad() {
    const int contract = ui->cmbcont->currentIndex();
    // Cards depend on the chosen contract; without one, the card list is left untouched.
    if (contract < 0) return;
    const core::PerJobValues v = jobValues();
    // Sends the contract's id and the number taken from its shown text.
    const QString answer = core::trimControls(GetURLAsString(
        core::cardsLookupUrl(v.UrlLumo, v.UsrLumo, ContratoIds.value(contract),
                             core::contractNumber(ui->cmbcont->itemText(contract)))));
    if (answer.isEmpty()) return;
    // No card is preselected here; cmbcontChange picks the first one.
    fillList(*ui->cmbcart, CartaoIds, nullptr, answer, {0, 1});
}

void TfrmTriagem::ServicoLoad() {
    const int card = ui->cmbcart->currentIndex();
    if (card < 0) return;
    const core::PerJobValues v = jobValues();
    const QString answer = core::trimControls(GetURLAsString(
        core::servicesLookupUrl(v.UrlLumo, v.UsrLumo, core::trimControls(CartaoIds.value(card)))));
    if (answer.isEmpty()) return;
    // The service id comes from field 11 and the text from the last field. The whole record is
    // kept for cmbservChange.
    fillList(*ui->cmbserv, ServicoIds, &ServicoRegistros, answer, {11, -1});
}

void TfrmTriagem::cmbcontChange() {
    CartaoLoad();
    if (ui->cmbcart->count() > 0) ui->cmbcart->selectEntry(0);
}

void TfrmTriagem::cmbcartChange() { ServicoLoad(); }

// ---- Postal code ----

void TfrmTriagem::btnbuscaCEPClick() {
    const QString code = core::trimControls(ui->txtcep_dest->maskedText());
    const core::PerJobValues v = jobValues();
    const QString answer = GetURLAsString(core::cepLookupUrl(v.UrlLumo, code));
    const QString trimmed = core::trimControls(answer);
    // A blank answer, or five empty fields, counts as not found. It clears the address fields and
    // puts the state box on its first entry.
    if (trimmed.isEmpty() || trimmed == QLatin1String("||||")) {
        core::desktop().showMessage("CEP " + code + " não localizado.");
        ui->txtend_dest->clear();
        ui->txtcid_dest->clear();
        ui->txtbrr_dest->clear();
        ui->cmbuf->setCurrentIndex(0);
        return;
    }
    const QStringList fields = core::cutItems(answer, u'|');
    // An answer with fewer than five fields throws here, before any field is touched.
    core::fieldAt(fields, 4);  // a short answer changes no field
    // Fields 0, 1 and 3 fill the street, city and district. Field 4 names the state, and field 2
    // is not used.
    ui->txtend_dest->setText(core::trimControls(fields[0]));
    ui->txtcid_dest->setText(core::trimControls(fields[1]));
    ui->txtbrr_dest->setText(core::trimControls(fields[3]));
    ui->txtcompl_dest->clear();
    selectState(fields[4]);
}

// ---- Recipient search ----

void TfrmTriagem::txtnomedestKeyDown(int Key, Qt::KeyboardModifiers) {
    if (Key != Qt::Key_F9) return;
    // The search needs at least 3 UTF-8 bytes of trimmed name, e.g. "Zé" is 3 bytes and passes.
    if (core::trimControls(ui->txtnomedest->text()).toUtf8().size() < 3) return;
    DestinatarioLoad();
    if (ui->ListaDest->count() == 0) return;
    // Right under the name field, as wide as the field.
    const QPoint below =
        ui->txtnomedest->mapTo(ui->centralwidget, QPoint(0, ui->txtnomedest->height()));
    // An 88-pixel-high panel placed over the central widget, so it covers the fields below the
    // name.
    ui->pLista->setGeometry(below.x(), below.y(), ui->txtnomedest->width(), 88);
    ui->ListaDest->setGeometry(0, 0, ui->pLista->width(), ui->pLista->height());
    ui->pLista->show();
    ui->pLista->raise();
    ui->ListaDest->setFocus();
    ui->ListaDest->setCurrentRow(0);
}

void TfrmTriagem::DestinatarioLoad() {
    const core::PerJobValues v = jobValues();
    const QString name = core::trimControls(ui->txtnomedest->text());
    const QString answer =
        core::trimControls(GetURLAsString(core::recipientsLookupUrl(v.UrlLumo, v.UsrLumo, name)));
    if (answer.isEmpty()) return;
    const QStringList cut = core::cutItems(answer, u';');
    ui->ListaDest->clear();
    DestinatarioRegistros.clear();
    QStringList names;
    names.reserve(cut.size());
    DestinatarioRegistros.reserve(cut.size());
    try {
        for (const QString& record : cut) {
            // A record's shown name is its field 1. A record with only field 0 raises the list's
            // index error.
            const core::PickedFields f = core::pickFields(record, u'|', {1});
            if (f.count == 0) continue;
            if (f.count < 2) core::fieldAt({}, 1);  // the list's index error
            names << f.values[0];
            DestinatarioRegistros << record;
        }
    } catch (...) {
        // The names read before an error are still shown, matching DestinatarioRegistros row by
        // row.
        ui->ListaDest->addItems(names);
        throw;
    }
    ui->ListaDest->addItems(names);
}

void TfrmTriagem::ListaDestKeyDown(int Key, Qt::KeyboardModifiers) {
    if (Key == Qt::Key_Escape) {
        ui->txtnomedest->setFocus();
        ui->pLista->hide();
        return;
    }
    if (Key != Qt::Key_Return && Key != Qt::Key_Enter) return;
    const QListWidgetItem* item = ui->ListaDest->currentItem();
    // Enter acts only on a current row that is also selected.
    if (!item || !item->isSelected()) return;
    const QString record =
        core::trimControls(DestinatarioRegistros.value(ui->ListaDest->currentRow()));
    if (record.isEmpty()) return;
    const QStringList fields = core::cutItems(record, u'|');
    // A record with fewer than nine fields throws here, before any field is touched.
    core::fieldAt(fields, 8);  // a short record changes no field
    // Fields 1 to 8 fill the name, street, number, complement, district, city, state and postal
    // code in that order.
    ui->txtnomedest->setText(fields[1]);
    ui->txtend_dest->setText(fields[2]);
    ui->txtnum_dest->setText(fields[3]);
    ui->txtcompl_dest->setText(fields[4]);
    ui->txtbrr_dest->setText(fields[5]);
    ui->txtcid_dest->setText(fields[6]);
    selectState(fields[7]);
    ui->txtcep_dest->setMaskedText(fields[8]);
    ui->pLista->hide();
    ui->txtnomedest->setFocus();
}
