#pragma once

#include <QDialog>

namespace Ui {
class Form2;
}

// The about box: a picture, a description of the program, the help link and the update check.
class TForm2 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    Ui::Form2* ui;

    void FormCreate();
    void Label2Click();  // "Ajuda": the help page
    void Label4Click();  // "Verificar Atualização": the about box's own update check

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The latest about box.
extern TForm2* Form2;
