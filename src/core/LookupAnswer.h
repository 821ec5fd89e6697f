#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>
#include <initializer_list>

namespace core {

// The answer line of a look-up: the body up to (not including) its first CR or LF; the whole
// body when it has no line break. Decoded as UTF-8 when the bytes are valid UTF-8 (a leading
// byte-order mark kept as U+FEFF), else as ISO-8859-1, so no byte is lost or replaced.
QString answerLine(const QByteArray& body);

// Cuts a text into items at a separator. An empty text gives no items; n separators give n + 1
// items, empty ones included; nothing is trimmed. An item that begins with '"' is quoted: it
// ends at the next '"' not followed by another one, a doubled '"' inside stands for one, and
// separators inside are ordinary characters; what follows the closing quote up to the next
// separator is an item of its own. An unclosed quoted item runs to the end of the text.
QStringList cutItems(QStringView text, QChar separator);

// One record of a list answer: its text as cut at ';' and its fields cut at '|'.
struct LookupRecord {
    QString text;
    QStringList fields;  // empty for an empty record
};

// A list answer line cut into records at ';', each cut into fields at '|'.
QVector<LookupRecord> cutAnswer(QStringView line);

// Some fields of a record, cut as cutItems cuts it, without building the fields not asked for
// (a service record has 25 fields of which a list needs two): the number of fields, and the
// field at each position asked for (-1: the last field; an empty text past the end).
struct PickedFields {
    qsizetype count = 0;
    QStringList values;
};
PickedFields pickFields(QStringView record, QChar separator, std::initializer_list<int> positions);

// A field read as a 32-bit signed decimal integer after trimming codes 0-32 at both ends.
// Throws core::Error naming the text when it is not one.
int lookupInteger(const QString& field);

// Field `index` of a record; throws core::Error (the list's index error) when it has no such
// field.
const QString& fieldAt(const QStringList& fields, int index);

// Position of the first id equal to the value, letter case ignored, nothing trimmed; -1 when
// none is.
int indexOfId(const QStringList& ids, const QString& id);

}  // namespace core
