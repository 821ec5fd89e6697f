/*
 * Asks for a weight with ENQ, then finishes with the first STX...ETX frame whose payload
 * stxPayload accepts.
 */
#include "scale/Drivers.h"

namespace scale {

using namespace framing;

QByteArray ToledoDriver::request() const { return QByteArray(1, ENQ); }

void ToledoDriver::parse() {
    while (const auto frame = takeFrame(buffer_, STX, QByteArray(1, ETX), kMaxFrame))
        if (const auto v = stxPayload(*frame)) return finish(*v);
}

}  // namespace scale
