#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QMainWindow>
#include <QQueue>
#include <QString>
#include <functional>

namespace Ui {
class FrmImpressaoAR;
}
class QButtonGroup;
class QTimer;
class TcpBlockServer;

// The URL of the hidden settings field: empty at start, set by every settings load and, while
// "Kest" is the chosen system, by every settings write.
extern QString UrlConfig;

// The AR queue window: codes typed, scanned or received on TCP port 2219 are checked with the
// web server, queued in `Lista` and printed in one batch through the main window's print
// routine, when the job runner gives the print its turn. Shown without blocking the main window;
// the close box only hides it, and it keeps working while hidden.
class TFrmImpressaoAR : public QMainWindow {
    Q_OBJECT

  public:
    explicit TFrmImpressaoAR(QWidget* parent = nullptr);
    ~TFrmImpressaoAR() override;

    Ui::FrmImpressaoAR* ui;
    // The listener on port 2219; off when created.
    TcpBlockServer* Server;
    // The print routine that queue prints go through: the main window's by default.
    std::function<void(const QString& FileName, int TipoRel)> printRoutine;

    // The queue.
    void IncluirRegistro();
    // The web server's requests.
    bool VerificaExistencia(const QString& code);
    bool SalvaArquivo();
    void ImprimeFila();
    // Settings (section ImpressaoAR).
    void LerConfig();
    void GravaConfig();

    // Handlers.
    void txtRegistroKeyDown(int key);
    void ServerRecebeDados(const QByteArray& received);
    void FormKeyDown(int key);
    void FormShow();
    void BitBtn1Click();
    void BitBtn4Click();
    void MenuItem2Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void chkImpChange();
    void cmbARChange();
    void rdgSistemaClick();

    // The status line's text as the program set it (a line break is CR); the label itself
    // shows it with LF, which is what Qt breaks lines on.
    QString lblInfoText() const { return lblInfoText_; }
    // The radio group's item index: -1 (none), 0 "Lumo", 1 "Kest". Another value throws.
    int rdgSistemaIndex() const;
    void setRdgSistemaIndex(int index);
    // Is a queue print started here under way (its preview may be open)?
    bool isPrinting() const { return printing_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void connectHandlers();
    void setStatus(const QString& text, const QColor& background);
    // Runs an action that may reach a queue print. While one runs (or while earlier held
    // actions are being handled), the action waits its turn, so prints never nest and arrivals
    // keep their order.
    void inTurn(std::function<void()> action);
    // Takes the listener's oldest code, unless a print or another handler is under way.
    void takeNetworkCode();
    void rebuildQueued();
    // ImprimeFila's work, run by the job runner.
    void printQueue();

    QString lblInfoText_;
    QButtonGroup* rdgSistemaGroup_ = nullptr;  // "Lumo" id 0, "Kest" id 1
    bool loading_ = false;
    bool printing_ = false;
    bool printFailed_ = false;  // the status line shows a queue print's failure
    bool draining_ = false;
    QQueue<std::function<void()>> held_;
    QTimer* networkTurn_ = nullptr;
    QHash<QString, int> queued_;  // case-folded queue items and how often each is in the list
};

extern TFrmImpressaoAR* FrmImpressaoAR;
