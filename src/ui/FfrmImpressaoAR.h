#pragma once

#include <QWidget>

// The AR queue window: shown without blocking the main window.
class TFrmImpressaoAR : public QWidget {
    Q_OBJECT

public:
    explicit TFrmImpressaoAR(QWidget* parent = nullptr);
    ~TFrmImpressaoAR() override;
};

extern TFrmImpressaoAR* FrmImpressaoAR;
