#pragma once

#include <QByteArray>
#include <QDialog>

// The wait form: borderless, showing "Aguarde...", never shown; it carries the password
// scrambling pair, which uses no state of the form (the byte rules live in core/Scramble).
class TfrmFuncoes : public QDialog {
    Q_OBJECT

  public:
    explicit TfrmFuncoes(QWidget* parent = nullptr);
    ~TfrmFuncoes() override;

    // Character index of one byte: the byte itself for 32..254, else 255.
    static qint32 IndiceCaractere(char c);
    // Byte-wise (index + key) mod 256 and (index - key) mod 256; a text that is blank once
    // trimmed, or key 0, passes unchanged.
    static QByteArray Embaralha(const QByteArray& Texto, qint32 Chave);
    static QByteArray Desembaralha(const QByteArray& Texto, qint32 Chave);
};

extern TfrmFuncoes* frmFuncoes;
