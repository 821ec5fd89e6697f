#include "ui/MaskEdit.h"

#include <QStringList>

namespace ui {

namespace {

// Qt's own mask characters: ours map onto them, and any of them used as fixed text is escaped.
const QString kQtMaskChars = QStringLiteral("AaNnXx90Dd#HhBb><!{}[]\\");

}  // namespace

MaskEdit::MaskEdit(QWidget* parent) : QLineEdit(parent) {}

void MaskEdit::setEditMask(const QString& mask) {
    editMask_ = mask;
    const QStringList parts = mask.split(u';');
    const QString pattern = parts.value(0);
    blank_ = parts.size() > 2 && !parts[2].isEmpty() ? parts[2].front() : QChar(u'_');
    QString qt;
    for (const QChar c : pattern) {
        if (c == u'9')
            qt += u'0';  // optional digit
        else if (c == u'0')
            qt += u'9';  // required digit
        else if (c == u'A')
            qt += u'N';  // required letter or digit
        else if (kQtMaskChars.contains(c))
            qt += QString(u'\\') + c;
        else
            qt += c;
    }
    setInputMask(qt + u';' + blank_);
}

QString MaskEdit::maskedText() const {
    // The shown text holds every position; the blank character cannot be typed into an
    // editable position (digits and letters only), so each one there is an unfilled position.
    QString shown = displayText();
    const QString pattern = editMask_.section(u';', 0, 0);
    for (qsizetype i = 0; i < shown.size() && i < pattern.size(); ++i) {
        const QChar p = pattern[i];
        const bool editable = p == u'9' || p == u'0' || p == u'A';
        if (editable && shown[i] == blank_) shown[i] = u' ';
    }
    return shown;
}

void MaskEdit::setMaskedText(const QString& text) { setText(text); }

}  // namespace ui
