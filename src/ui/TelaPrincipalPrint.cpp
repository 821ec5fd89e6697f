#include "ui/TelaPrincipal.h"

#include "reports/Report.h"

void TfrmPrincipal::createReports() {}

// Until the print routine lands, a job is only converted.
void TfrmPrincipal::ImprimeArquivo(const QString& FileName, int) { TransformaXML(FileName); }

void TfrmPrincipal::SpeedButton1Click() {}

void TfrmPrincipal::SpeedButton2Click() {}

void TfrmPrincipal::MenuItem10Click() { SpeedButton1Click(); }

void TfrmPrincipal::MenuItem11Click() { SpeedButton2Click(); }
