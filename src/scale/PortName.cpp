/*
 * Resolves a port name to a device path; "COM0", "COM1000" and other names match nothing and pass
 * through unchanged, while "COM1" becomes /dev/ttyS0 unless PRINTCENTER_COM1 names another.
 */
#include "scale/PortName.h"

#include <QRegularExpression>

namespace scale {

QString devicePath(const QString& porta) {
    static const QRegularExpression com("^COM([1-9][0-9]{0,2})$",
                                        QRegularExpression::CaseInsensitiveOption);
    const auto match = com.match(porta);
    if (!match.hasMatch()) return porta;
    const int n = match.captured(1).toInt();
    const QString fromEnv = qEnvironmentVariable(QString("PRINTCENTER_COM%1").arg(n).toLatin1());
    if (!fromEnv.isEmpty()) return fromEnv;
    return QString("/dev/ttyS%1").arg(n - 1);
}

}  // namespace scale
