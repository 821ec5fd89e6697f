#include "ui/TelaPrincipal.h"

QString TfrmPrincipal::GetVersion() { return QString(); }

QString TfrmPrincipal::GetURLAsString(const QString&) { return QString(); }

void TfrmPrincipal::Mensagem(const QString&, const QString&) {}

void TfrmPrincipal::MenuItem4Click() {}

void TfrmPrincipal::MenuItem5Click() {}

void TfrmPrincipal::MenuItem6Click() {}

void TfrmPrincipal::MenuItem12Click() {}
