#pragma once

// Shared set-up of the triage window's scale and settings tests: a temporary program
// directory, scripted desktop services that also note whether the test component was open at
// each box, and the window, shown with its filling timer stopped.

#include <QComboBox>
#include <QtTest>
#include <memory>

#include "common/ScriptedDesktop.h"
#include "common/TempProgramDir.h"
#include "core/IniFile.h"
#include "scale/Scale.h"
#include "ui/triagem.h"
#include "ui_triagem.h"  // each including test names it too, for AUTOUIC

struct TriagemDesktop : ScriptedDesktop {
    std::function<bool()> probe;
    QList<bool> openAtBox;  // the probe's answer at each messageBox
    int messageBox(const QString& text, const QString& caption, int flags) override {
        openAtBox << (probe && probe());
        return ScriptedDesktop::messageBox(text, caption, flags);
    }
};

class TriagemScaleFixture {
  public:
    std::unique_ptr<TempProgramDir> dir;
    std::unique_ptr<TriagemDesktop> desktop;
    std::unique_ptr<TfrmTriagem> w;

    void setUp() {
        for (int n = 1; n <= 8; ++n) qunsetenv(QString("PRINTCENTER_COM%1").arg(n).toLatin1());
        dir = std::make_unique<TempProgramDir>();
        desktop = std::make_unique<TriagemDesktop>();
        w = std::make_unique<TfrmTriagem>();
        w->Timer1->stop();
        desktop->probe = [this] { return w->ACBrBAL1->Ativo(); };
    }
    void tearDown() {
        w.reset();
        desktop.reset();
        dir.reset();
        for (int n = 1; n <= 8; ++n) qunsetenv(QString("PRINTCENTER_COM%1").arg(n).toLatin1());
    }

    // Shows the window as the program does (its show handler loads the settings); the filling
    // timer is stopped again, these tests have no job.
    void show() {
        w->show();
        w->Timer1->stop();
    }

    // The item of that text, or no choice for an empty text.
    static void choose(QComboBox* box, const QString& text) {
        box->setCurrentIndex(text.isEmpty() ? -1 : box->findText(text));
        QVERIFY(text.isEmpty() || box->currentIndex() >= 0);
    }

    // A complete Balanca section and the Triagem keys, in the order the window writes them.
    static QByteArray settings(const QByteArray& modelo, const QByteArray& porta,
                               const QByteArray& usaBalanca = "0", const QByteArray& imprime = "0",
                               const QByteArray& velocidade = "9600",
                               const QByteArray& handShake = "NENHUM") {
        return "[Balanca]\nModelo=" + modelo + "\nVelocidade=" + velocidade + "\nPorta=" + porta +
               "\nDataBit=8\nParidade=NONE\nStopBit=S1\nHandShake=" + handShake +
               "\nPeso=KILOGRAMAS\nDecimais=1\n[Triagem]\nUsaBalanca=" + usaBalanca +
               "\nImprime=" + imprime + "\n";
    }
    QByteArray iniValue(const char* section, const char* key) const {
        return core::IniFile(dir->iniPath()).readValue(section, key, "<missing>");
    }
};
