#include "ui/DropDownList.h"

#include <QScopedValueRollback>

#include "ui/Guard.h"

namespace ui {

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // Sizing from the contents would measure every entry of a long list.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (programmatic_ || index < 0 || !onChange) return;
        ui::runHandler(onChange);
    });
}

void DropDownList::clearEntries() {
    QScopedValueRollback<bool> quiet(programmatic_, true);
    clear();
}

void DropDownList::addEntries(const QStringList& texts) {
    if (texts.isEmpty()) return;
    QScopedValueRollback<bool> quiet(programmatic_, true);
    const int selected = currentIndex();
    addItems(texts);
    // QComboBox selects the first entry by itself when entries go into an empty list.
    if (currentIndex() != selected) setCurrentIndex(selected);
}

void DropDownList::selectEntry(int index) {
    if (index < -1 || index >= count()) index = -1;
    if (index == currentIndex()) return;
    {
        QScopedValueRollback<bool> quiet(programmatic_, true);
        setCurrentIndex(index);
    }
    if (index >= 0 && onChange) onChange();
}

}  // namespace ui
