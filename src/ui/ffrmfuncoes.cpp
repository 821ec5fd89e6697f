#include "ui/ffrmfuncoes.h"

TfrmFuncoes* frmFuncoes = nullptr;

TfrmFuncoes::TfrmFuncoes(QWidget* parent) : QDialog(parent) {
    setObjectName("frmFuncoes");
    setWindowTitle("Aguarde...");
    frmFuncoes = this;
}
