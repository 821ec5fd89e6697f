/*
 * Holds the serial settings, opens and configures the port for the chosen model, and reads one
 * weight. Setters validate each setting and throw scale::Error. Ativar builds the driver and the
 * port, and Desativar drops both. LePeso needs an active scale: it sends the driver's request,
 * feeds the arriving bytes to the driver until it is done or the time-out expires, re-asks when
 * the driver wants, and reports the result through OnLePeso. A port error outside a reading closes
 * the port through a queued call; during a reading, errors are thrown by portFailure.
 */
#include "scale/Scale.h"

#include <poll.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <algorithm>

#include "scale/Error.h"
#include "scale/PortName.h"

namespace scale {

namespace {

// The port's failure in the program's language: QtSerialPort's own texts have no Portuguese
// translation.
QString reasonOf(QSerialPort::SerialPortError error) {
    // UnknownError and any value outside the switch fall through to the generic text below.
    switch (error) {
        case QSerialPort::NoError:
            return QStringLiteral("sem erro");
        case QSerialPort::DeviceNotFoundError:
            return QStringLiteral("dispositivo não encontrado");
        case QSerialPort::PermissionError:
            return QStringLiteral("acesso negado, ou o dispositivo está em uso por outro programa");
        case QSerialPort::OpenError:
            return QStringLiteral("o dispositivo já está aberto");
        case QSerialPort::NotOpenError:
            return QStringLiteral("a porta não está aberta");
        case QSerialPort::WriteError:
            return QStringLiteral("erro de escrita no dispositivo");
        case QSerialPort::ReadError:
            return QStringLiteral("erro de leitura no dispositivo");
        case QSerialPort::ResourceError:
            return QStringLiteral("o dispositivo foi removido ou deixou de responder");
        case QSerialPort::UnsupportedOperationError:
            return QStringLiteral("operação não suportada pelo dispositivo");
        case QSerialPort::TimeoutError:
            return QStringLiteral("tempo de espera esgotado");
        case QSerialPort::UnknownError:
            break;
    }
    return QStringLiteral("erro desconhecido");
}

}  // namespace

void SerialDevice::setHandShake(int position) {
    // Each setter throws before storing, so a stored position is always within its enum's range
    // when Ativar maps it.
    if (position < hsNenhum || position > hsDTR_DSR)
        throw Error(QString("HandShake inválido: %1").arg(position));
    handShake_ = position;
}

void SerialDevice::setParity(int position) {
    if (position < pNone || position > pSpace)
        throw Error(QString("Paridade inválida: %1").arg(position));
    parity_ = position;
}

void SerialDevice::setStop(int position) {
    if (position < s1 || position > s2)
        throw Error(QString("Stop bits inválido: %1").arg(position));
    stop_ = position;
}

void SerialDevice::setData(int bits) {
    // 5 to 8 are the values of QSerialPort's DataBits enum, which Ativar casts to directly.
    if (bits < 5 || bits > 8) throw Error(QString("Data bits inválido: %1 (de 5 a 8)").arg(bits));
    data_ = bits;
}

void SerialDevice::setBaud(int baud) {
    if (baud < kMinBaud || baud > kMaxBaud)
        throw Error(
            QString("Velocidade inválida: %1 (de %2 a %3)").arg(baud).arg(kMinBaud).arg(kMaxBaud));
    baud_ = baud;
}

Scale::Scale(QObject* parent) : QObject(parent) {}

Scale::~Scale() = default;

bool Scale::Ativo() const { return port_ && port_->isOpen(); }

void Scale::setModelo(int modelo) {
    // The driver is built from modelo_ only in Ativar, so a change while active would not reach
    // the live driver.
    if (Ativo()) throw Error("Não é possível mudar o modelo com a balança ativa");
    if (modelo < balNenhum || modelo > balMagna)
        throw Error(QString("Modelo de balança inválido: %1").arg(modelo));
    modelo_ = modelo;
}

void Scale::Ativar() {
    if (Ativo()) return;
    // The driver and port are kept local until the end: any throw leaves the scale inactive with
    // the new port destroyed.
    auto driver = makeDriver(modelo_);
    if (!driver) throw Error("Modelo de balança não definido");
    const QString porta = device_.Porta();
    if (porta.isEmpty()) throw Error("Porta da balança não definida");
    const QString path = devicePath(porta);
    // For example "COM1 (/dev/ttyS0)", so messages name both what was set and what was opened.
    const QString where = path == porta ? porta : QString("%1 (%2)").arg(porta, path);

    auto port = std::make_unique<QSerialPort>();
    port->setPortName(path);
    if (!port->open(QIODevice::ReadWrite))
        throw Error(
            QString("Não foi possível abrir a porta %1: %2").arg(where, reasonOf(port->error())));
    auto refuse = [&](const QString& what) {
        QString message = QString("A porta %1 não aceita %2").arg(where, what);
        // A setter can fail without recording an error, so Qt's reason is added only when there is
        // one.
        if (port->error() != QSerialPort::NoError) message += ": " + reasonOf(port->error());
        throw Error(message);
    };

    static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                   QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                   QSerialPort::SpaceParity};
    if (!port->setBaudRate(device_.Baud())) refuse(QString("a velocidade %1").arg(device_.Baud()));
    if (!port->setDataBits(static_cast<QSerialPort::DataBits>(device_.Data())))
        refuse(QString("%1 data bits").arg(device_.Data()));
    // The table follows the positions pNone to pSpace that setParity accepts.
    if (!port->setParity(parities[device_.Parity()])) refuse("a paridade escolhida");
    // termios has no one and a half stop bits and Qt would quietly set one.
    if (device_.Stop() == SerialDevice::s1eMeio) refuse("1,5 stop bits");
    if (!port->setStopBits(device_.Stop() == SerialDevice::s2 ? QSerialPort::TwoStop
                                                              : QSerialPort::OneStop))
        refuse("os stop bits escolhidos");
    bool flow = true;
    switch (device_.HandShake()) {
        case SerialDevice::hsNenhum:
            flow = port->setFlowControl(QSerialPort::NoFlowControl);
            break;
        case SerialDevice::hsXON_XOFF:
            flow = port->setFlowControl(QSerialPort::SoftwareControl);
            break;
        case SerialDevice::hsRTS_CTS:
            flow = port->setFlowControl(QSerialPort::HardwareControl);
            break;
        case SerialDevice::hsDTR_DSR:
            // The line has no DTR/DSR flow control: raise DTR to tell the scale we are ready.
            flow = port->setFlowControl(QSerialPort::NoFlowControl) &&
                   port->setDataTerminalReady(true);
            break;
    }
    if (!flow) refuse("o HandShake escolhido");

    // An open scale that nobody reads must not fill memory: past this Qt stops reading.
    port->setReadBufferSize(kReadBuffer);
    // A line that hangs up keeps the port readable, each read finding the end of the data: the
    // event loop would spin on it. Outside a reading, a failing port is closed (after the signal,
    // not inside it); the next set-up opens it again.
    const quint64 opening = ++openings_;
    connect(port.get(), &QSerialPort::errorOccurred, this,
            [this, opening](QSerialPort::SerialPortError error) {
                // During LePeso the reading's own checks report failures, and time-outs are an
                // expected part of waiting.
                if (reading_ || error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
                    return;
                QMetaObject::invokeMethod(
                    this,
                    [this, opening] {
                        if (opening == openings_ && Ativo()) Desativar();
                    },
                    Qt::QueuedConnection);
            });
    port_ = std::move(port);
    driver_ = std::move(driver);
}

void Scale::Desativar() {
    // The driver is dropped first, so Ativo() turns false together with the port being gone.
    driver_.reset();
    if (port_) port_->close();
    port_.reset();
}

bool Scale::lineGone() const {
    // A zero time-out only samples the line's state; POLLHUP, POLLERR or POLLNVAL mean it hung up
    // or failed.
    pollfd p{int(port_->handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

// Always throws, naming the action, the configured port name and the reason.
void Scale::portFailure(const QString& what) {
    // After a hang-up the system's error text is whatever an earlier call left.
    const QString reason =
        lineGone() ? QStringLiteral("a linha foi desligada") : reasonOf(port_->error());
    throw Error(QString("Falha ao %1 porta %2: %3").arg(what, device_.Porta(), reason));
}

void Scale::send(const QByteArray& bytes, const QDeadlineTimer& deadline) {
    // A scale that sends by itself has an empty request, so nothing is written.
    if (bytes.isEmpty()) return;
    port_->clearError();
    if (port_->write(bytes) != bytes.size()) portFailure("escrever na");
    // Held back by flow control until the deadline is no failure: the reading then times out.
    while (port_->bytesToWrite() > 0 && !deadline.hasExpired()) {
        // The wait is at least 1 ms, so a deadline with under a millisecond left still waits
        // rather than passing 0.
        if (port_->waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
            continue;
        if (port_->error() != QSerialPort::NoError && port_->error() != QSerialPort::TimeoutError)
            portFailure("escrever na");
    }
}

double Scale::LePeso(int timeoutMs) {
    if (!Ativo()) throw Error("A balança não está ativa");
    const QDeadlineTimer deadline(std::max(0, timeoutMs));
    // reading_ stays true until return or throw, muting the errorOccurred handler for this
    // reading.
    const QScopedValueRollback<bool> reading(reading_, true);

    // Bytes from before the request belong to no reading of ours.
    port_->clear(QSerialPort::Input);
    // The clear drops what the system holds, readAll what Qt has already buffered.
    port_->readAll();
    driver_->reset();
    QByteArray received;

    QElapsedTimer sinceRequest;
    send(driver_->request(), deadline);
    sinceRequest.start();
    while (!driver_->done()) {
        qint64 wait = deadline.remainingTime();
        if (wait <= 0) break;
        // Filizola re-asks after 200 ms: at 150 ms since the request, due is 50 and the wait
        // shrinks to it; LucasTec asks 0, so the request goes out on the next pass.
        if (const int reask = driver_->reaskAfterMs(); reask >= 0) {
            const qint64 due = reask - sinceRequest.elapsed();
            if (due <= 0) {
                driver_->reasked();
                send(driver_->request(), deadline);
                sinceRequest.restart();
                continue;
            }
            wait = std::min(wait, due);
        }
        port_->clearError();
        if (port_->waitForReadyRead(int(wait))) {
            const QByteArray bytes = port_->readAll();
            received += bytes;
            // Only the last kMaxResposta bytes are kept for ultimaResposta_; the driver gets every
            // byte.
            if (received.size() > kMaxResposta) received = received.right(kMaxResposta);
            driver_->feed(bytes);
        } else if (port_->error() != QSerialPort::NoError &&
                   port_->error() != QSerialPort::TimeoutError) {
            portFailure("ler a");
        }
    }

    // On time-out this is what the driver left: 0, or kUnstable after unstable answers.
    ultimoPesoLido_ = driver_->peso();
    ultimaResposta_ = QString::fromLatin1(received);
    emit OnLePeso(ultimoPesoLido_, ultimaResposta_);
    return ultimoPesoLido_;
}

}  // namespace scale
