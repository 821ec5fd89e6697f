#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVector>

namespace reports {

// One job record as the templates read it: a value is the column's text with the blanks at
// its end dropped, as the job dataset gives it.
class RecordView {
  public:
    explicit RecordView(const QStringList& values) : values_(&values) {}
    QString value(int column) const;

  private:
    const QStringList* values_;
};

// The content of a template object, compiled from its notation:
//   lines separated by ¶, pieces of a line joined by +;
//   'text' prints as written ('' inside is one quote);
//   a column name prints the record's value, followed by any of the modifiers
//     upper, trimmed, CEP (nnnnn-nnn), first N;
//   date prints today's date in the system's short date format.
// Pieces join without added blanks, so an empty column keeps its separators.
class Content {
  public:
    // Throws core::Error naming the object for an unknown column or a malformed notation.
    static Content compile(const QString& notation, const QString& objectName);

    bool isEmpty() const { return lines_.isEmpty(); }
    // True when no piece reads the record (the text is the same for every record).
    bool isConstant() const;
    // A content of exactly one column piece without modifiers: its column, else -1.
    int soleColumn() const;
    QString evaluate(const RecordView& record, const QString& today) const;

  private:
    enum Modifier { Upper = 1, Trimmed = 2, Cep = 4, First = 8 };
    struct Piece {
        enum Kind { Literal, Column, Date } kind = Literal;
        QString text;
        int column = -1;
        int modifiers = 0;
        int first = 0;
    };
    QVector<QVector<Piece>> lines_;
};

// A date in the locale's short date format, as the date pieces print it.
QString dateText(const QDate& date, const QLocale& locale);
// Today's date in the system's short date format.
QString todayText();

}  // namespace reports
