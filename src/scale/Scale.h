#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

#include "scale/Driver.h"

class QDeadlineTimer;
class QSerialPort;

namespace scale {

// The serial line settings of a scale. Positions follow the scale panel's lists; a value the
// line cannot take raises Error with a message. The settings reach the port at Ativar.
class SerialDevice {
  public:
    enum HandShakePos { hsNenhum, hsXON_XOFF, hsRTS_CTS, hsDTR_DSR };
    enum ParityPos { pNone, pOdd, pEven, pMark, pSpace };
    enum StopPos { s1, s1eMeio, s2 };
    static constexpr int kMinBaud = 50, kMaxBaud = 4000000;

    void setHandShake(int position);
    void setParity(int position);
    void setStop(int position);
    void setData(int bits);  // 5..8
    void setBaud(int baud);  // kMinBaud..kMaxBaud bits per second
    // "COM1".."COM8" or a device path (see devicePath).
    void setPorta(const QString& porta) { porta_ = porta; }

    int HandShake() const { return handShake_; }
    int Parity() const { return parity_; }
    int Stop() const { return stop_; }
    int Data() const { return data_; }
    int Baud() const { return baud_; }
    const QString& Porta() const { return porta_; }

  private:
    int handShake_ = hsNenhum;
    int parity_ = pNone;
    int stop_ = s1;
    int data_ = 8;
    int baud_ = 9600;
    QString porta_ = "COM1";
};

// A serial scale: pick the model and the line settings, open it with Ativar, ask for one weight
// with LePeso. Everything runs on the calling thread; LePeso blocks it for at most its
// time-out and runs no event loop. There is no periodic reading.
class Scale : public QObject {
    Q_OBJECT
  public:
    explicit Scale(QObject* parent = nullptr);
    ~Scale() override;

    bool Ativo() const;
    int Modelo() const { return modelo_; }
    // A position of the Modelo list; refused while the scale is open.
    void setModelo(int modelo);
    SerialDevice& Device() { return device_; }

    // Opens the port with the settings and starts the model's driver; failures raise Error.
    // While open and not reading, a port that reports a failure or a hang-up is closed.
    void Ativar();
    void Desativar();

    // Asks for one weight and waits at most timeoutMs for it. Returns, and first reports
    // through OnLePeso, a weight in kilograms > 0 or a code: 0 nothing readable in time,
    // -1 unstable, -2 negative, -10 overload. A port that fails while reading raises Error.
    double LePeso(int timeoutMs);
    double UltimoPesoLido() const { return ultimoPesoLido_; }
    // The bytes the scale sent for the last reading (at most its last kMaxResposta bytes).
    const QString& UltimaResposta() const { return ultimaResposta_; }
    static constexpr qsizetype kMaxResposta = 1024;

  signals:
    // Raised on the thread that called LePeso, before LePeso returns; UltimoPesoLido already
    // holds Peso.
    void OnLePeso(double Peso, const QString& Resposta);

  private:
    void send(const QByteArray& bytes, const QDeadlineTimer& deadline);
    static constexpr qint64 kReadBuffer = 4096;
    // Raises Error "Falha ao <what> porta <name>: <reason>" (what: "ler a", "escrever na").
    [[noreturn]] void portFailure(const QString& what);
    // The open port's line has hung up or failed (a pulled adapter, a closed pty peer).
    bool lineGone() const;

    int modelo_ = balNenhum;
    SerialDevice device_;
    std::unique_ptr<QSerialPort> port_;
    std::unique_ptr<Driver> driver_;
    double ultimoPesoLido_ = 0;
    QString ultimaResposta_;
    bool reading_ = false;  // LePeso runs: it reports port failures itself
    quint64 openings_ = 0;  // counts Ativar, so a late failure of an earlier port closes nothing
};

}  // namespace scale
