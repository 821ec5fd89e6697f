#pragma once

// Shared set-up of the triage window tests: the fake web server as the job's server, scripted
// desktop services, a job dataset on a one-record job table, and helpers to script the six
// look-ups and read back the requests the server received.

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "common/FakeWebServer.h"
#include "common/ScriptedDesktop.h"
#include "core/JobTable.h"
#include "core/ProgramDir.h"
#include "ui/triagem.h"
#include "ui_triagem.h"  // each including test names it too, for AUTOUIC

inline const QString kRemote = "/lumo/remoto/ConsultaRemota.php";
inline const QString kCep = "/lumo/remoto/ConsultaCEP.php";

// A service record: 25 fields, the id at 11, AR/MP/AD flags at 4, 5 and 13, the name last.
inline QString service(const QString& id, const QString& name, const QString& ar = "1",
                       const QString& mp = "1", const QString& ad = "1") {
    QStringList f(24, "0");
    f[0] = "SVC";
    f[4] = ar;
    f[5] = mp;
    f[11] = id;
    f[13] = ad;
    f << name;
    return f.join('|');
}

class TriagemFixture {
  public:
    std::unique_ptr<FakeWebServer> web;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ScriptedDesktop> desktop;
    std::unique_ptr<TfrmTriagem> w;
    core::JobDataset job;
    core::PerJobValues values;

    void startServer() { web = std::make_unique<FakeWebServer>(); }

    // A new window on a job whose first record has these columns (others empty); the timer
    // is stopped so that the test decides when the window fills.
    void setUp(const QMap<QString, QString>& columns = {}) {
        dir = std::make_unique<QTemporaryDir>();
        // The window loads and saves its settings: in the test's own program directory.
        core::setProgramDirOverride(dir->path());
        desktop = std::make_unique<ScriptedDesktop>();
        web->clearRequests();
        answer({});
        values = core::PerJobValues{web->baseUrl(), "loja1", "0", "0", "0", "0"};
        setJob(columns);
        w = std::make_unique<TfrmTriagem>();
        w->Timer1->stop();
        w->SdfDataSet1 = &job;
        w->jobValues = [this] { return values; };
        w->lookupLimits.idleTimeoutMs = 1000;
    }

    void tearDown() {
        w.reset();
        job.close();
        desktop.reset();
        core::setProgramDirOverride({});
        dir.reset();
    }

    void setJob(const QMap<QString, QString>& columns) {
        QStringList line(core::kJobColumnCount);
        for (auto it = columns.begin(); it != columns.end(); ++it) {
            const int i = core::jobColumnIndex(it.key());
            if (i < 0) qFatal("no column %s", qPrintable(it.key()));
            line[i] = it.value();
        }
        const QString path = dir->filePath("ImpQrx.csv");
        core::saveJobLines(path, {core::formatJobLine(line)});
        job.close();
        job.setFileName(path);
        job.open();
    }

    // Scripts the server: each key is a query selector of the remote script ("OPT=3&ConID=12"),
    // or "CEP" for the postal-code script; each value the answer body, or several in order.
    // Everything else gets an empty answer.
    void answer(const QMap<QString, QVariant>& answers) {
        QJsonObject routes;
        for (auto it = answers.begin(); it != answers.end(); ++it) {
            const QString route = it.key() == "CEP" ? kCep : kRemote + "?" + it.key();
            QJsonArray list;
            const QStringList bodies = it.value().typeId() == QMetaType::QStringList
                                           ? it.value().toStringList()
                                           : QStringList{it.value().toString()};
            for (const QString& body : bodies) list << FakeWebServer::answer(body.toUtf8());
            routes[route] = list;
        }
        web->setScript(QJsonObject{{"routes", routes}, {"default", FakeWebServer::answer("")}});
    }
    void answerRaw(const QString& selector, const QJsonObject& raw) {
        web->setScript(QJsonObject{{"routes", QJsonObject{{kRemote + "?" + selector, raw}}},
                                   {"default", FakeWebServer::answer("")}});
    }

    // The queries received so far ("USR=loja1&OPT=1", ...), and forgetting them.
    QStringList queries() const {
        QStringList out;
        for (const QJsonObject& r : web->requests()) {
            const QString path = r["path"].toString();
            out << (path == kCep ? "CEP?" : "") + r["query"].toString();
        }
        return out;
    }
    void forget() { web->clearRequests(); }

    // Fills the window as the timer's tick does, with its error handling.
    void fill() {
        w->Timer1->start();
        QVERIFY(QTest::qWaitFor([&] { return !w->Timer1->isActive(); }, 15000));
    }

    static QStringList entries(const QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }
    static QString chosen(const QComboBox* box) {
        return box->currentIndex() < 0 ? QString("<none>") : box->currentText();
    }
    // The ticks of AR, MP and AD as "AR MP" and so on; "-" for none.
    QString ticks() const {
        QStringList on;
        if (w->ui->chkar->isChecked()) on << "AR";
        if (w->ui->chkmp->isChecked()) on << "MP";
        if (w->ui->chkad->isChecked()) on << "AD";
        return on.isEmpty() ? "-" : on.join(' ');
    }

    // Shows the window and puts the focus on a control, so keys go where an operator's do.
    bool showWith(QWidget* focus) {
        w->show();
        w->Timer1->stop();  // no filling in the middle of the keys
        return QTest::qWaitFor([&] {
            if (QApplication::focusWidget() == focus) return true;
            w->activateWindow();
            focus->setFocus(Qt::OtherFocusReason);
            return false;
        });
    }
};
