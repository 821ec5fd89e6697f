#include "core/JobTable.h"

#include <QFile>
#include <QHash>
#include <QStringEncoder>

#include "core/Error.h"

namespace core {

const QStringList& jobColumns() {
    static const QStringList columns = {
        "tip_rel",   "rem_nom",      "rem_log",  "rem_nro", "rem_cpl",  "rem_brr",  "rem_cid",
        "rem_cep",   "rem_uf",       "rem_pais", "des_nom", "des_log",  "des_nro",  "des_cpl",
        "des_brr",   "des_cid",      "des_uf",   "des_cep", "des_pais", "ect_reg",  "ect_ARD",
        "ect_sigep", "ect_adc",      "ect_vdc",  "ect_acb", "vol_pes",  "vol_obs1", "vol_obs2",
        "vol_obs3",  "vol_pos",      "vol_qtd",  "not_ser", "not_num",  "not_vlr",  "ctt_nro",
        "ctt_car",   "ctt_adm",      "ctt_der",  "ctt_cbo", "lot_nom",  "nom_acf",  "ser_dsc",
        "pnet",      "nomechancela", "exe_ver",  "vol_dim", "vol_dim2", "vol_dim3", "conteudo",
        "cto_sms",   "des_tel",      "des_eml",  "urllumo", "EtqSigla", "Italico",  "MP"};
    return columns;
}

int jobColumnIndex(const QString& name) {
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        for (int i = 0; i < jobColumns().size(); ++i) h.insert(jobColumns()[i], i);
        return h;
    }();
    return index.value(name, -1);
}

namespace {

bool isSkippable(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

bool isLineBreak(QChar c) { return c == u'\n' || c == u'\r'; }

}  // namespace

bool jobValueNeedsQuotes(QStringView v) {
    bool leading = true;  // still inside the run of codes 1..32 that the reader skips
    for (const QChar c : v) {
        if (c == u';' || isLineBreak(c)) return true;
        if (leading) {
            if (c == u'"') return true;
            leading = isSkippable(c);
        }
    }
    return false;
}

void appendJobValue(QString& line, QStringView v) {
    if (!jobValueNeedsQuotes(v)) {
        line += v;
        return;
    }
    line += u'"';
    for (const QChar c : v) {
        if (c == u'"') line += u'"';
        line += c;
    }
    line += u'"';
}

void appendJobValueUtf8(std::string& line, std::string_view v) {
    bool quote = false;
    bool leading = true;
    for (const char c : v) {
        if (c == ';' || c == '\n' || c == '\r' || (leading && c == '"')) {
            quote = true;
            break;
        }
        leading = leading && isSkippable(QChar(static_cast<uchar>(c)));
    }
    if (!quote) {
        line.append(v);
        return;
    }
    line += '"';
    for (const char c : v) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

QString formatJobLine(const QStringList& values) {
    QString line;
    for (int i = 0; i < values.size(); ++i) {
        if (i) line += u';';
        appendJobValue(line, values[i]);
    }
    return line;
}

void saveJobLines(const QString& path, const QStringList& lines) {
    // A plain write, no sync to disk: the file lives only for one print run, and the print
    // routine deletes any earlier one before it writes.
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    qsizetype size = 0;
    for (const QString& line : lines) size += toUtf8.requiredSpace(line.size()) + 1;
    QByteArray bytes(size, Qt::Uninitialized);
    char* end = bytes.data();
    for (const QString& line : lines) {
        end = toUtf8.appendToBuffer(end, line);
        *end++ = '\n';
    }
    bytes.truncate(end - bytes.constData());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(
            QString("Não foi possível criar o arquivo %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw Error(
            QString("Não foi possível gravar o arquivo %1: %2").arg(path, file.errorString()));
}

QVector<QStringList> JobDataset::parse(const QString& text) {
    QVector<QStringList> records;
    const QChar* const data = text.constData();
    const int n = text.size();
    int pos = 0;
    while (pos < n) {
        QStringList values;
        values.reserve(kJobColumnCount);
        bool lineEnded = false;
        while (!lineEnded) {
            while (pos < n && isSkippable(data[pos]) && !isLineBreak(data[pos])) ++pos;
            QString value;
            if (pos < n && data[pos] == u'"') {
                // Quoted: ends at a quote followed by ';', a line break or the end; a doubled
                // quote stands for one.
                const int open = pos++;
                bool closed = false;
                while (pos < n) {
                    const QChar c = data[pos];
                    if (c == u'"') {
                        if (pos + 1 < n && data[pos + 1] == u'"') {
                            value += u'"';
                            pos += 2;
                            continue;
                        }
                        if (pos + 1 >= n || data[pos + 1] == u';' || isLineBreak(data[pos + 1])) {
                            ++pos;
                            closed = true;
                            break;
                        }
                    }
                    value += c;
                    ++pos;
                }
                if (!closed) {
                    // Never closed: the value runs to the end of its own line only.
                    value.clear();
                    pos = open + 1;
                    while (pos < n && !isLineBreak(data[pos])) {
                        if (data[pos] == u'"' && pos + 1 < n && data[pos + 1] == u'"') ++pos;
                        value += data[pos++];
                    }
                }
            } else {
                const int start = pos;
                while (pos < n && data[pos] != u';' && !isLineBreak(data[pos])) ++pos;
                value = text.mid(start, pos - start);
            }
            values << value;
            if (pos < n && data[pos] == u';') {
                ++pos;
            } else {
                lineEnded = true;
                if (pos < n && data[pos] == u'\r') ++pos;
                if (pos < n && data[pos] == u'\n') ++pos;
            }
        }
        while (values.size() < kJobColumnCount) values << QString();
        if (values.size() > kJobColumnCount)
            values.erase(values.begin() + kJobColumnCount, values.end());
        records << values;
    }
    return records;
}

void JobDataset::open() {
    QFile file(fileName_);
    if (!file.exists()) throw Error(QString("O arquivo %1 não existe").arg(fileName_));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QString("Não foi possível ler o arquivo %1: %2").arg(fileName_, file.errorString()));
    records_ = parse(QString::fromUtf8(file.readAll()));
    current_ = 0;
    active_ = true;
}

void JobDataset::close() {
    records_.clear();
    current_ = 0;
    active_ = false;
}

void JobDataset::setRecNo(int recNo) {
    if (recNo >= 1 && recNo <= recordCount()) current_ = recNo - 1;
}

void JobDataset::next() {
    if (current_ < recordCount()) ++current_;
}

int JobDataset::checkedColumn(const QString& name) const {
    const int column = jobColumnIndex(name);
    if (column < 0) throw Error(QString("Field not found : \"%1\"").arg(name));
    if (!active_) throw Error("Operation cannot be performed on an inactive dataset");
    return column;
}

QString JobDataset::fieldAsString(const QString& name) const {
    const int column = checkedColumn(name);
    if (current_ >= recordCount()) return QString();
    QString v = records_[current_][column];
    int end = v.size();
    while (end > 0 && v[end - 1] == ' ') --end;
    v.truncate(end);
    return v;
}

int JobDataset::fieldAsInteger(const QString& name) const {
    const QString v = fieldAsString(name);
    bool ok = false;
    const int value = v.toInt(&ok, 10);
    if (!ok) throw Error(QString("\"%1\" is an invalid integer").arg(v));
    return value;
}

void JobDataset::setFieldValue(const QString& name, const QString& value) {
    const int column = checkedColumn(name);
    if (current_ < recordCount()) records_[current_][column] = value;
}

}  // namespace core
