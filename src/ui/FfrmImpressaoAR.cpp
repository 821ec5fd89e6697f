#include "ui/FfrmImpressaoAR.h"

TFrmImpressaoAR* FrmImpressaoAR = nullptr;

TFrmImpressaoAR::TFrmImpressaoAR(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("FrmImpressaoAR");
    FrmImpressaoAR = this;
}

TFrmImpressaoAR::~TFrmImpressaoAR() {
    if (FrmImpressaoAR == this) FrmImpressaoAR = nullptr;
}
