#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace core {

// The fixed text that replaces the third observation line for the repost services.
inline const QString kRepostagemText = QStringLiteral("Repostagem - Entregue pelos Correios");

// Further effect of a service code on the record.
enum class ServiceEffect { None, AppendGf, ReplaceObs3 };

// One row of the postal service table.
struct ServiceRow {
    const char* code;    // compared as text, exactly
    const char* family;  // ctt_cbo: "1" PAC, "2" SEDEX, "3" CARTA
    const char* name;    // ser_dsc, may be empty
    int italic;          // Italico: 1 or 0
    ServiceEffect effect;
};

// The 35 rows, in the order in which codes are tested.
const ServiceRow* serviceTable();
constexpr int kServiceRowCount = 35;

// What the service step decides for one record (static ASCII texts).
struct ServiceStep {
    const char* family = "";  // "0", "1", "2", "3" or empty (unknown code)
    const char* name = "";
    int italic = 0;
    ServiceEffect effect = ServiceEffect::None;
};

// The service step for a service code (the ect_srv text, unchanged): "0" or empty gives
// family "0"; a code matching a row exactly (no trimming, no numeric reading) gives that row;
// any other code leaves family and name empty and the italic mark 0.
ServiceStep lookUpService(QStringView code);
ServiceStep lookUpService(QByteArrayView utf8Code);

// The contract rule applied after the service step: a contract number of "0" or empty
// forces family "0"; any other contract keeps the family.
const char* contractFamily(const char* family, QStringView contract);
const char* contractFamily(const char* family, QByteArrayView utf8Contract);

}  // namespace core
