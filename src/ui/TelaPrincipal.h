#pragma once

#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "core/JobTable.h"

namespace Ui {
class frmPrincipal;
}
namespace reports {
class Report;
}
class TFrmImpressaoAR;

// The program directory with a trailing separator; set by FormCreate.
extern QString Caminho;

// The main window: printer choice, print options, menus, job intake and the print routine.
class TfrmPrincipal : public QMainWindow {
    Q_OBJECT

  public:
    explicit TfrmPrincipal(QWidget* parent = nullptr);
    ~TfrmPrincipal() override;

    Ui::frmPrincipal* ui;

    // Settings as loaded at start; the check boxes do not write back into them.
    bool DiretoZebra = false;
    bool DiretoLaser = false;
    bool ComData = false;
    bool ComPeso = false;
    QString VersaoExe;
    // Per-job values of the last converted record.
    QString UrlLumo, UsrLumo, RemId, ConId, CarId, SerId;

    // The job dataset and its line buffer (Memo2's lines, one per converted record, kept on
    // disk: a large job does not sit in memory, so the hidden Memo2 control shows none of them).
    core::JobDataset SdfDataSet1;
    core::JobLines Memo2Lines;

    // The five report components.
    std::unique_ptr<reports::Report> Zebra, Pnet, CEPNET, AR, ARDigital;

    // Job intake and the print routine.
    void DropFiles(const QStringList& FileNames);
    bool TransformaXML(const QString& FileName);
    void ImprimeArquivo(const QString& FileName, int TipoRel);

    // The AR queue window's prints go through this window's print routine.
    void printArQueuesOf(TFrmImpressaoAR* window);

    // Settings.
    void LerConfig();
    void GravaConfig();
    // Selects the saved printers in the printer lists (part of LerConfig).
    void LerImpressoras();

    // Version and update offer.
    QString GetVersion();
    QString GetURLAsString(const QString& url);
    void Mensagem(const QString& versaoExe, const QString& versaoAtual);

    // Handlers.
    void FormCreate();
    void FormKeyDown(int key);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void MenuItem4Click();
    void MenuItem5Click();
    void MenuItem6Click();
    void MenuItem7Click();
    void MenuItem8Click();
    void MenuItem10Click();
    void MenuItem11Click();
    void MenuItem12Click();
    void MenuItem13Click();
    void SpeedButton1Click();
    void SpeedButton2Click();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void createReports();
    void connectHandlers();
};

extern TfrmPrincipal* frmPrincipal;
