#include "ui/TelaPrincipal.h"

void TfrmPrincipal::LerConfig() {}

void TfrmPrincipal::GravaConfig() {}
