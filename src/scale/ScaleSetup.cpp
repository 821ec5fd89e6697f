/*
 * Applies a ScaleSetup to a Scale: configureAndOpen closes it, passes each position and text
 * through the Scale and SerialDevice setters, converting data bits and speed with toInteger, then
 * opens it.
 */
#include "scale/ScaleSetup.h"

#include "scale/Error.h"
#include "scale/Scale.h"

namespace scale {

int toInteger(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok) throw Error(QString("\"%1\" is an invalid integer").arg(text));
    return v;
}

int positionOf(const QStringList& items, const QString& text) {
    for (int i = 0; i < items.size(); ++i)
        if (items[i].compare(text, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void configureAndOpen(Scale& scale, const ScaleSetup& setup) {
    // Closing comes first because setModelo is refused while the scale is open.
    if (scale.Ativo()) scale.Desativar();
    scale.setModelo(setup.modelo);
    scale.Device().setHandShake(setup.handShake);
    scale.Device().setParity(setup.parity);
    scale.Device().setStop(setup.stop);
    scale.Device().setData(toInteger(setup.data));
    scale.Device().setBaud(toInteger(setup.baud));
    scale.Device().setPorta(setup.porta);
    scale.Ativar();
}

}  // namespace scale
