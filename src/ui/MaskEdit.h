#pragma once

#include <QLineEdit>
#include <QString>

namespace ui {

// An edit field with an edit mask written as "mask;keep;blank": in the mask "9" is an optional
// digit, "0" a required digit, "A" a required letter or digit, any other character fixed text;
// keep "1" keeps the fixed text in the field's text; blank is shown for an unfilled position.
// Typing follows the mask; the text is read with a blank (space) for every unfilled position.
class MaskEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString editMask READ editMask WRITE setEditMask)

  public:
    explicit MaskEdit(QWidget* parent = nullptr);

    QString editMask() const { return editMask_; }
    void setEditMask(const QString& mask);

    // The text as the mask gives it: fixed text kept, a space where nothing was typed.
    QString maskedText() const;
    // Puts a text into the field through the mask's rules (characters that fit no position
    // are dropped; missing ones stay unfilled).
    void setMaskedText(const QString& text);

  private:
    QString editMask_;
    QChar blank_ = u'_';
};

}  // namespace ui
