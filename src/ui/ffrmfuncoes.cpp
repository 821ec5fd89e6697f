/*
 * Builds the borderless wait dialog: one bold, centred "Aguarde..." label in a vertical layout.
 * The constructor registers the dialog as the global frmFuncoes. The three static members only
 * forward to core/Scramble and keep no state of their own.
 */
#include "ui/ffrmfuncoes.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "core/Scramble.h"

TfrmFuncoes* frmFuncoes = nullptr;

TfrmFuncoes::TfrmFuncoes(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("frmFuncoes");
    setWindowTitle("Aguarde...");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel("Aguarde...", this);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    layout->addWidget(label);
    frmFuncoes = this;
    // Lets the events waiting at creation through, once.
    QCoreApplication::processEvents();
}

// Clears the global only while it still points here, so deleting an older form never drops a newer
// one.
TfrmFuncoes::~TfrmFuncoes() {
    if (frmFuncoes == this) frmFuncoes = nullptr;
}

// Goes through quint8 so bytes above 127 arrive as 128..255, not as negative values.
qint32 TfrmFuncoes::IndiceCaractere(char c) { return core::characterIndex(static_cast<quint8>(c)); }

QByteArray TfrmFuncoes::Embaralha(const QByteArray& Texto, qint32 Chave) {
    return core::scramble(Texto, Chave);
}

QByteArray TfrmFuncoes::Desembaralha(const QByteArray& Texto, qint32 Chave) {
    return core::unscramble(Texto, Chave);
}
