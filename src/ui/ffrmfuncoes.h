#pragma once

#include <QDialog>

// The wait form: never shown; carries the password scrambling pair.
class TfrmFuncoes : public QDialog {
    Q_OBJECT

public:
    explicit TfrmFuncoes(QWidget* parent = nullptr);
};

extern TfrmFuncoes* frmFuncoes;
