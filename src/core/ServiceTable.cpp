/*
 * Holds the fixed postal service table and decides, for a service code, the family, name, italic
 * mark and effect a record gets. lookUpService searches a sorted index of the codes that is built
 * once on first use; the QStringView form converts to UTF-8 and calls the byte form.
 * contractFamily then applies the contract rule to the family chosen by the service step.
 */
#include "core/ServiceTable.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace core {

namespace {

using E = ServiceEffect;

// Codes must stay ASCII and distinct: the lookup compares bytes and accepts only the first sorted
// entry not less than the code.
const ServiceRow kRows[kServiceRowCount] = {
    {"40010", "2", "", 1, E::None},           {"40045", "2", "SEDEX", 1, E::None},
    {"40126", "2", "SEDEX", 1, E::None},      {"40215", "2", "SEDEX 10", 0, E::None},
    {"41564", "2", "SEDEX 10", 0, E::None},   {"40290", "2", "SEDEX Hoje", 0, E::None},
    {"41599", "2", "SEDEX Hoje", 0, E::None}, {"40096", "2", "SEDEX", 1, E::None},
    {"40436", "2", "SEDEX", 1, E::None},      {"40444", "2", "SEDEX", 1, E::None},
    {"40568", "2", "SEDEX", 1, E::None},      {"40606", "2", "SEDEX", 1, E::None},
    {"41556", "2", "SEDEX", 1, E::None},      {"41408", "2", "SEDEX", 0, E::ReplaceObs3},
    {"41106", "1", "", 0, E::None},           {"41211", "1", "PAC", 0, E::None},
    {"41602", "1", "PAC", 0, E::None},        {"41068", "1", "PAC", 0, E::None},
    {"41300", "1", "PAC", 0, E::AppendGf},    {"41378", "1", "PAC", 0, E::AppendGf},
    {"41270", "1", "PAC", 0, E::AppendGf},    {"41491", "1", "PAC", 0, E::ReplaceObs3},
    {"81019", "2", "e-SEDEX", 1, E::None},    {"81027", "2", "e-SEDEX", 1, E::None},
    {"81035", "2", "e-SEDEX", 1, E::None},    {"81868", "2", "e-SEDEX", 1, E::None},
    {"81833", "2", "e-SEDEX", 1, E::None},    {"81850", "2", "e-SEDEX", 1, E::None},
    {"10065", "3", "CARTA", 0, E::None},      {"41009", "2", "SEDEX", 0, E::None},
    {"10138", "3", "CARTA", 0, E::None},      {"40169", "2", "SEDEX 12", 0, E::None},
    {"41572", "2", "SEDEX 12", 0, E::None},   {"10014", "3", "CARTA", 0, E::None},
    {"10030", "3", "CARTA", 0, E::None},
};

}  // namespace

const ServiceRow* serviceTable() { return kRows; }

ServiceStep lookUpService(QByteArrayView utf8Code) {
    ServiceStep step;
    // Empty or "0" returns before the index is searched, so the name stays empty and italic stays
    // 0.
    if (utf8Code.isEmpty() || utf8Code == QByteArrayView("0")) {
        step.family = "0";
        return step;
    }
    // The table's codes are ASCII, so a UTF-8 text equals one exactly when the bytes are equal.
    // The codes are distinct, so a sorted index finds the one row that can match.
    using Entry = std::pair<std::string_view, const ServiceRow*>;
    // The function-local static is built once, on first call, by sorting pairs by code text;
    // because codes are distinct, the pointer half never decides the order.
    static const std::array<Entry, kServiceRowCount> index = [] {
        std::array<Entry, kServiceRowCount> entries;
        for (int i = 0; i < kServiceRowCount; ++i) entries[i] = {kRows[i].code, &kRows[i]};
        std::sort(entries.begin(), entries.end());
        return entries;
    }();
    const std::string_view code(utf8Code.data(), std::size_t(utf8Code.size()));
    // lower_bound gives the first entry not less than the code: "40011" lands on "40045", which
    // fails the equality test, so the family stays empty.
    const auto it =
        std::lower_bound(index.begin(), index.end(), code,
                         [](const Entry& e, std::string_view c) { return e.first < c; });
    if (it != index.end() && it->first == code) {
        const ServiceRow& row = *it->second;
        step.family = row.family;
        step.name = row.name;
        step.italic = row.italic;
        step.effect = row.effect;
    }
    return step;
}

// The temporary from toUtf8 lives until the full expression ends, so the view stays valid during
// the call.
ServiceStep lookUpService(QStringView code) { return lookUpService(QByteArrayView(code.toUtf8())); }

const char* contractFamily(const char* family, QByteArrayView utf8Contract) {
    return utf8Contract.isEmpty() || utf8Contract == QByteArrayView("0") ? "0" : family;
}

// Compares the text directly, with no UTF-8 conversion.
const char* contractFamily(const char* family, QStringView contract) {
    return contract.isEmpty() || contract == u"0" ? "0" : family;
}

}  // namespace core
