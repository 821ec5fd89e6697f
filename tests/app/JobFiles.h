/*
 * Builds the XML job files that print tests feed the program. record() makes one complete record
 * whose values vary with its index, with() changes, adds or drops elements, and job() collects n
 * records numbered from 1. xml() writes them under one qrx root, one objeto per record, keeping
 * record and element order, and write() stores the bytes; write(path, bytes) also serves other
 * files.
 */
#pragma once

// Job files for print tests: complete records with distinct values per record, any element
// overridable (an override with a null QString drops the element).

#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <utility>

namespace jobfiles {

using Record = QList<std::pair<QString, QString>>;

// Record i (1-based) of a job of report type tipRel: a PAC label with a contract, so the label
// shows its service mark; registration codes, names and invoice numbers differ per record.
inline Record record(int i, const QString& tipRel = "1") {
    const QString n = QString::number(i);
    // Zero-padded to eight digits: record 12 gives "00000012", so ect_reg is "SX000000120BR" and
    // kro_PNET is "PN00000012007"; des_cep uses only i % 10, so records 1 and 11 share it.
    const QString seq = QString("%1").arg(i, 8, 10, QChar('0'));
    return {
        {"tip_rel", tipRel},
        {"rem_nom", "Livraria Pôr do Sol Ltda"},
        {"rem_log", "Rua Visconde de Pirajá"},
        {"rem_nro", "414"},
        {"rem_cpl", "Sala 1203"},
        {"rem_brr", "Ipanema"},
        {"rem_cid", "Rio de Janeiro"},
        {"rem_cep", "22410002"},
        {"rem_uf", "RJ"},
        {"rem_pais", "Brasil"},
        {"des_nom", "Destinatária Número " + n},
        {"des_log", "Avenida Brigadeiro Faria Lima"},
        {"des_nro", "18" + n},
        {"des_cpl", "Conjunto " + n},
        {"des_brr", "Jardim Paulistano"},
        {"des_cid", "São Paulo"},
        {"des_uf", "SP"},
        {"des_cep", QString("0145200%1").arg(i % 10)},
        {"des_pais", "Brasil"},
        {"ect_reg", "SX" + seq.right(8) + "0BR"},
        {"ect_ARD", "AR" + seq.right(8) + "0BR"},
        {"ect_sigep", "0"},
        {"ect_adc", "025 019"},
        {"ect_srv", "41068"},
        {"ect_vdc", "150,00"},
        {"ect_acb", "0,00"},
        {"vol_pes", QString::number(800 + i)},
        {"vol_obs1", "Pedido " + n},
        {"vol_obs2", "Frágil"},
        {"vol_obs3", "Entregar em horário comercial"},
        {"vol_pos", "1"},
        {"vol_qtd", "1"},
        {"not_ser", "1"},
        {"not_num", QString::number(700000 + i)},
        {"not_vlr", "150,00"},
        {"ctt_nro", "9912345678"},
        {"ctt_car", "0067599079"},
        {"ctt_adm", "12345678"},
        {"ctt_der", "SPM"},
        {"lot_nom", "Lote de teste"},
        {"nom_acf", "AC Central do Rio de Janeiro"},
        {"kro_PNET", "PN" + seq + "007"},
        {"nomechancela", "Pôr do Sol Livros"},
        {"exe_ver", "2.3.0.0"},
        {"conteudo", "Livros"},
        {"EtqSigla", "SPM"},
    };
}

// Only the first element with the override's name is changed (break); a null value removes it. A
// name not in the record is appended at the end, in QMap key order, and a null override for such a
// name does nothing.
inline Record with(Record r, const QMap<QString, QString>& overrides) {
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        bool found = false;
        for (int k = 0; k < r.size(); ++k)
            if (r[k].first == it.key()) {
                found = true;
                if (it.value().isNull())
                    r.removeAt(k);
                else
                    r[k].second = it.value();
                break;
            }
        if (!found && !it.value().isNull()) r.append({it.key(), it.value()});
    }
    return r;
}

inline QString escaped(QString s) {
    // & must go first: replacing it after < would turn "&lt;" into "&amp;lt;".
    return s.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

inline QByteArray xml(const QList<Record>& records) {
    QString out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qrx>\n";
    for (const Record& r : records) {
        out += "  <objeto>\n";
        // Element names go out as given, unescaped; only values pass through escaped().
        for (const auto& [name, value] : r)
            out += QString("    <%1>%2</%1>\n").arg(name, escaped(value));
        out += "  </objeto>\n";
    }
    out += "</qrx>\n";
    return out.toUtf8();
}

inline bool write(const QString& path, const QByteArray& content) {
    QFile f(path);
    // Truncate keeps no tail of a longer earlier file; false when the file cannot be opened or not
    // every byte was written.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(content) == content.size();
}

inline bool write(const QString& path, const QList<Record>& records) {
    return write(path, xml(records));
}

// n records of one report type.
inline QList<Record> job(int n, const QString& tipRel = "1") {
    QList<Record> records;
    // n of 0 or less gives an empty list, which xml() writes as an empty qrx root.
    for (int i = 1; i <= n; ++i) records << record(i, tipRel);
    return records;
}

}  // namespace jobfiles
