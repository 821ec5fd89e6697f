/*
 * Compiles a template object's content notation into lines of pieces and evaluates them against
 * job records. compile scans the notation once with a small state machine. It turns quoted texts,
 * the word date and column names into pieces, and words after a column into that column's
 * modifiers. evaluate joins each line's pieces, and the lines, with newlines. RecordView supplies
 * column values without trailing spaces. dateText gives the text a caller passes to evaluate as
 * today, so one date serves a whole run.
 */
#include "reports/Content.h"

#include <QDate>
#include <QLocale>

#include "core/Error.h"
#include "core/JobTable.h"
#include "core/Text.h"

namespace reports {

QString RecordView::value(int column) const {
    // A column outside the record gives an empty text. Only spaces are dropped, not tabs, so "SP
    // " gives "SP".
    if (column < 0 || column >= values_->size()) return QString();
    const QString& v = (*values_)[column];
    int end = v.size();
    while (end > 0 && v[end - 1] == ' ') --end;
    return end == v.size() ? v : v.left(end);
}

namespace {

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == '_'; }

}  // namespace

Content Content::compile(const QString& notation, const QString& objectName) {
    // Declared to return Content so that fail can end any branch; it always throws.
    auto fail = [&](const QString& why) -> Content {
        throw core::Error(QString("Objeto %1: %2").arg(objectName, why));
    };
    Content content;
    QVector<Piece> line;
    // True where a piece must come next; any word met while it is false is taken as a modifier.
    bool expectPiece = true;  // after start, + or ¶
    const int n = notation.size();
    int pos = 0;
    while (pos < n) {
        const QChar c = notation[pos];
        if (c.isSpace()) {
            ++pos;
        } else if (c == QChar(0x00B6)) {  // ¶
            if (expectPiece) fail("linha vazia no conteúdo");
            content.lines_.append(line);
            line.clear();
            expectPiece = true;
            ++pos;
        } else if (c == '+') {
            if (expectPiece) fail("'+' sem texto antes");
            expectPiece = true;
            ++pos;
        } else if (c == '\'') {
            if (!expectPiece) fail("falta '+' antes de um texto");
            QString text;
            ++pos;
            bool closed = false;
            while (pos < n) {
                if (notation[pos] == '\'') {
                    // A doubled quote is one quote in the text, not its end: 'd''agua' gives
                    // d'agua.
                    if (pos + 1 < n && notation[pos + 1] == '\'') {
                        text += '\'';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                text += notation[pos++];
            }
            if (!closed) fail("texto sem aspas de fechamento");
            Piece p;
            p.text = text;
            line.append(p);
            expectPiece = false;
        } else if (isWordChar(c)) {
            const int start = pos;
            while (pos < n && isWordChar(notation[pos])) ++pos;
            // Digits count as word characters, so first10 reads as one unknown modifier.
            const QString word = notation.mid(start, pos - start);
            if (!expectPiece) {
                // A modifier of the column piece before it.
                Piece* last = line.isEmpty() ? nullptr : &line.last();
                // Only a column piece takes modifiers, so 'x' upper fails.
                if (!last || last->kind != Piece::Column) fail("modificador sem coluna: " + word);
                if (word == "upper") {
                    last->modifiers |= Upper;
                } else if (word == "trimmed") {
                    last->modifiers |= Trimmed;
                } else if (word == "CEP") {
                    last->modifiers |= Cep;
                } else if (word == "first") {
                    while (pos < n && notation[pos].isSpace()) ++pos;
                    // The count may follow after blanks. With no digits toInt fails, so first
                    // alone is refused.
                    const int numStart = pos;
                    while (pos < n && notation[pos].isDigit()) ++pos;
                    bool ok = false;
                    last->first = notation.mid(numStart, pos - numStart).toInt(&ok);
                    if (!ok || last->first < 0) fail("'first' sem número");
                    last->modifiers |= First;
                } else {
                    fail("modificador desconhecido: " + word);
                }
                continue;
            }
            Piece p;
            // The word date is checked before the column names and always becomes a date piece.
            if (word == "date") {
                p.kind = Piece::Date;
            } else {
                p.kind = Piece::Column;
                p.column = core::jobColumnIndex(word);
                if (p.column < 0) fail("coluna desconhecida: " + word);
            }
            line.append(p);
            expectPiece = false;
        } else {
            fail(QString("caractere inesperado '%1' no conteúdo").arg(c));
        }
    }
    // An empty or all-blank notation compiles to empty content. Any other notation that ends after
    // + or ¶ is refused, so 'a' ¶ fails.
    if (expectPiece && !(content.lines_.isEmpty() && line.isEmpty()))
        fail("conteúdo termina sem texto");
    if (!line.isEmpty()) content.lines_.append(line);
    return content;
}

bool Content::isConstant() const {
    for (const auto& line : lines_)
        for (const Piece& p : line)
            if (p.kind != Piece::Literal) return false;
    return true;
}

int Content::soleColumn() const {
    if (lines_.size() != 1 || lines_[0].size() != 1) return -1;
    const Piece& p = lines_[0][0];
    // Any modifier rules it out, because the printed text may then differ from the column's value.
    return p.kind == Piece::Column && p.modifiers == 0 ? p.column : -1;
}

QString Content::evaluate(const RecordView& record, const QString& today) const {
    QString out;
    for (int l = 0; l < lines_.size(); ++l) {
        // Lines are joined by newlines, with none after the last line.
        if (l) out += '\n';
        for (const Piece& p : lines_[l]) {
            switch (p.kind) {
                case Piece::Literal:
                    out += p.text;
                    break;
                case Piece::Date:
                    out += today;
                    break;
                case Piece::Column: {
                    QString v = record.value(p.column);
                    // Modifiers apply in this fixed order, whatever order the notation gives. With
                    // CEP and first 5, "01310100" gives "01310-100" and then "01310". A value
                    // under 5 characters still gets the hyphen: "0131" gives "0131-".
                    if (p.modifiers & Trimmed) v = core::trimControls(v);
                    if (p.modifiers & Upper) v = v.toUpper();
                    if (p.modifiers & Cep) v = v.left(5) + '-' + v.mid(5, 3);
                    if (p.modifiers & First) v = v.left(p.first);
                    out += v;
                    break;
                }
            }
        }
    }
    return out;
}

QString dateText(const QDate& date, const QLocale& locale) {
    return locale.toString(date, QLocale::ShortFormat);
}

// Reads the clock and the system locale on each call.
QString todayText() { return dateText(QDate::currentDate(), QLocale::system()); }

}  // namespace reports
