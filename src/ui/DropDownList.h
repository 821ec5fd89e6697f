#pragma once

#include <QComboBox>
#include <QStringList>
#include <functional>

namespace ui {

// A drop-down list (only its entries can be chosen) whose change handler runs exactly when an
// entry becomes the selected one in place of another or of none, whether the operator or the
// program selects it; never when entries are added, the list is emptied, no entry is left
// selected, or the selected entry is selected again. Adding entries selects nothing.
//
// The program selects with selectEntry: the handler then runs nested in the caller and its
// errors reach the caller. The operator's choices run it as an event handler of its own, whose
// errors go to the default error dialog.
class DropDownList : public QComboBox {
    Q_OBJECT

  public:
    explicit DropDownList(QWidget* parent = nullptr);

    std::function<void()> onChange;

    void clearEntries();
    void addEntries(const QStringList& texts);
    // Selects an entry (-1: none) and runs the handler when that is a change to an entry.
    void selectEntry(int index);

  private:
    bool programmatic_ = false;
};

}  // namespace ui
