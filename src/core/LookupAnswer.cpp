/*
 * Turns the raw body of a look-up answer into text and cuts it into parts: answerLine keeps and
 * decodes the first line, cutAnswer cuts it into records at ';' and fields at '|' through
 * cutItems, and pickFields reads only chosen positions of one record. lookupInteger, fieldAt and
 * indexOfId read the fields that result, throwing core::Error when a field is missing or is not a
 * number.
 */
#include "core/LookupAnswer.h"

#include <QStringDecoder>

#include "core/Error.h"
#include "core/Text.h"

namespace core {

QString answerLine(const QByteArray& body) {
    qsizetype end = 0;
    while (end < body.size() && body[end] != '\r' && body[end] != '\n') ++end;
    const QByteArray line = body.left(end);
    // Stateless keeps no partial sequence between calls, so a multi-byte sequence cut off at the
    // end counts as an error.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(line);
    // Latin-1 maps each byte to one code point, so any bytes decode: invalid UTF-8 bytes C3 28
    // give "Ã(".
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(line);
}

namespace {

// Reads a quoted item whose opening quote stands before `pos`; returns the value and leaves
// `pos` after the closing quote (or at the end).
QString readQuoted(QStringView text, qsizetype& pos) {
    QString value;
    const qsizetype n = text.size();
    while (pos < n) {
        const qsizetype quote = text.indexOf(u'"', pos);
        if (quote < 0) {
            value += text.mid(pos);
            pos = n;
            break;
        }
        value += text.mid(pos, quote - pos);
        // A doubled quote adds one '"' and skips both: from pos 0 in a""b" the value is a"b and
        // pos ends at 5.
        if (quote + 1 < n && text[quote + 1] == u'"') {
            value += u'"';
            pos = quote + 2;
        } else {
            pos = quote + 1;
            break;
        }
    }
    return value;
}

}  // namespace

QStringList cutItems(QStringView text, QChar separator) {
    QStringList items;
    const qsizetype n = text.size();
    if (n == 0) return items;
    // Without any quote the result equals the general loop's, so the faster indexOf scan can be
    // used.
    if (!text.contains(u'"')) {
        // No quoted item: every separator ends an item (the common, fast case).
        items.reserve(text.count(separator) + 1);
        qsizetype begin = 0;
        for (qsizetype end; (end = text.indexOf(separator, begin)) >= 0; begin = end + 1)
            items.emplace_back(text.data() + begin, end - begin);
        // The text after the last separator is the final item, so "a;" gives "a" and "".
        items.emplace_back(text.data() + begin, n - begin);
        return items;
    }
    qsizetype pos = 0;
    for (;;) {
        // Only a quote at the very start of an item opens a quoted item; a quote later inside an
        // item is an ordinary character.
        if (pos < n && text[pos] == u'"') {
            ++pos;
            items << readQuoted(text, pos);
            // For "x"y;z this gives x, then y, then z.
            if (pos < n && text[pos] != separator) {
                // Characters after the closing quote form an item of their own.
                qsizetype end = text.indexOf(separator, pos);
                if (end < 0) end = n;
                items << text.mid(pos, end - pos).toString();
                pos = end;
            }
        } else {
            qsizetype end = text.indexOf(separator, pos);
            if (end < 0) end = n;
            items << text.mid(pos, end - pos).toString();
            pos = end;
        }
        // pos is at the end or on a separator here, so stepping past one separator starts the next
        // item.
        if (pos >= n) break;
        ++pos;  // the separator; a separator at the end leaves an empty last item
    }
    return items;
}

QVector<LookupRecord> cutAnswer(QStringView line) {
    const QStringList records = cutItems(line, u';');
    QVector<LookupRecord> out;
    out.reserve(records.size());
    // An empty record gives empty fields because cutItems returns nothing for an empty text.
    for (const QString& record : records) out.push_back({record, cutItems(record, u'|')});
    return out;
}

PickedFields pickFields(QStringView record, QChar separator, std::initializer_list<int> positions) {
    PickedFields picked;
    picked.values.reserve(static_cast<qsizetype>(positions.size()));
    // Generic so it takes both the QStringList of cutItems and the QStringView list of split,
    // whose items are copied only when picked.
    const auto pick = [&](const auto& items, auto toString) {
        picked.count = items.size();
        for (const int p : positions) {
            // With 3 fields, -1 picks index 2; with no fields it gives -1, which yields an empty
            // text.
            const qsizetype i = p < 0 ? picked.count - 1 : p;
            picked.values << (i >= 0 && i < picked.count ? toString(items[i]) : QString());
        }
    };
    // An empty text must go through cutItems: split would give one empty item (count 1) where
    // cutItems gives none (count 0).
    if (record.isEmpty() || record.contains(u'"')) {
        pick(cutItems(record, separator), [](const QString& s) { return s; });
    } else {
        pick(record.split(separator), [](QStringView v) { return v.toString(); });
    }
    return picked;
}

int lookupInteger(const QString& field) {
    const QString text = trimControls(field);
    bool ok = false;
    // Fails on any other character and outside the int range; " 42\n" trims to "42" and gives 42.
    const int value = text.toInt(&ok, 10);
    if (!ok) throw Error(QString("\"%1\" is an invalid integer").arg(text));
    return value;
}

const QString& fieldAt(const QStringList& fields, int index) {
    // The bounds are checked first because operator[] on the list does not check them.
    if (index < 0 || index >= fields.size())
        throw Error(QString("List index (%1) out of bounds").arg(index));
    return fields[index];
}

int indexOfId(const QStringList& ids, const QString& id) {
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (ids[i].compare(id, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

}  // namespace core
