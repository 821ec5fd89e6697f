#pragma once

#include <QChar>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "core/Amount.h"
#include "core/JobConverter.h"
#include "core/LookupRequests.h"

namespace Ui {
class frmTriagem;
}
namespace core {
class JobDataset;
}
class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;
namespace scale {
class Scale;
}

// The triage window: shows the first shipment of a type-90 job, fills its lists from the job's
// server, checks the entries, drives a serial scale and keeps its scale and print-option
// settings. Created once by the print routine, shown modally, hidden (never destroyed) by its
// close box; it prints nothing.
class TfrmTriagem : public QMainWindow {
    Q_OBJECT

  public:
    explicit TfrmTriagem(QWidget* parent = nullptr);
    ~TfrmTriagem() override;

    Ui::frmTriagem* ui;
    QTimer* Timer1;       // 1000 ms; running from creation, on again at each showing
    QProgressBar* Barra;  // 0..100, bottom right over the status bar

    // The job as the print routine hands it over: the main window's dataset, and the per-job
    // values, read afresh at each use (the main window's by default).
    core::JobDataset* SdfDataSet1 = nullptr;
    std::function<core::PerJobValues()> jobValues;
    // Limits of each look-up request (tests shorten the wait).
    core::LookupLimits lookupLimits;
    // The number format of the amounts: the locale's the program adopted at start.
    core::NumberFormat numberFormat = core::NumberFormat::system();

    // Beside the list boxes: entry i of each list belongs to entry i of its box.
    QStringList RemetenteIds, ContratoIds, CartaoIds, ServicoIds, ServicoRegistros;
    QStringList DestinatarioRegistros;

    // The status bar's panel text.
    QString statusText() const;
    void setStatusText(const QString& text);

    // ---- Window and filling ----
    void FormCreate();
    void FormShow();
    void Timer1Timer();
    void Preenche(int RecNo);
    void FormKeyDown(int Key);
    void FormKeyPress(QChar& Key);
    void Label40Click();
    void StaticText1Click();
    void SpeedButton3Click();
    void SpeedButton5Click();
    void SpeedButton1Click();
    void SpeedButton4Click();

    // ---- Look-ups ----
    QString GetURLAsString(const QString& URL);
    void RemetenteLoad();
    void ContratoLoad();
    void CartaoLoad();
    void ServicoLoad();
    void cmbcontChange();
    void cmbcartChange();
    void btnbuscaCEPClick();
    void txtnomedestKeyDown(int Key, Qt::KeyboardModifiers Shift);
    void DestinatarioLoad();
    void ListaDestKeyDown(int Key, Qt::KeyboardModifiers Shift);

    // ---- Entry checks ----
    void txtpesoKeyPress(QChar& Key);
    void txtaltKeyPress(QChar& Key);
    void txtlargKeyPress(QChar& Key);
    void txtcompKeyPress(QChar& Key);
    void txtcobraKeyPress(QChar& Key);
    void txtdeclKeyPress(QChar& Key);
    void txtvalorKeyPress(QChar& Key);
    void txtdeclExit();
    void txtcobraExit();
    void txtvalorExit();
    void chkarChange();
    void chkadChange();
    void cmbservChange();

    // ---- Scale and triage settings ----
    scale::Scale* ACBrBAL1 = nullptr;    // the panel's test component, open only while testing
    scale::Scale* BalTriagem = nullptr;  // the triage component, set up by HabilitarBalanca
    // The scale settings as last loaded (only LerConfig writes them, HabilitarBalanca reads
    // them), and the loaded triage options. The window lives for the whole run.
    QString CfgModelo, CfgVelocidade, CfgPorta, CfgDataBit, CfgParidade, CfgStopBit, CfgHandShake;
    QString CfgPeso, CfgDecimais, CfgUsaBalanca, CfgImprime;
    void ACBrBAL1LePeso(double Peso, const QString& Resposta);
    void HabilitarBalanca();
    void LerConfig();
    void GravaConfig();
    void SpeedButton2Click();
    void chkBalancaChange();
    void chkNaoImprimeChange();
    void chkAutomaticoChange();
    void chkImpECTChange();
    void chkImpLumoChange();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void connectHandlers();
    void setUpFields();
    QRect clientRect() const;
    void bringUp(QWidget* panel);
    void selectState(const QString& code);
    void formatAmountField(QLineEdit* field);
    // The key-press handler of a filtered field; null for the others.
    void (TfrmTriagem::*keyPressHandler(const QObject* field) const)(QChar&);

    void setUpScale();
    void untickBalanca();

    QLabel* statusPanel_ = nullptr;
    bool loadingConfig_ = false;  // LerConfig runs: GravaConfig writes nothing
    Qt::FocusPolicy listaFocusPolicy_ = Qt::StrongFocus;  // the recipient list's own
    QPointer<QWidget> focusBeforeScale_;  // the window's focus when the scale panel opened
};

extern TfrmTriagem* frmTriagem;
