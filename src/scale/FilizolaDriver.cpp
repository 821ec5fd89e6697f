#include "scale/Drivers.h"

namespace scale {

using namespace framing;

QByteArray FilizolaDriver::request() const { return QByteArray(1, ENQ); }

void FilizolaDriver::parse() {
    while (const auto frame = takeFrame(buffer_, STX, QByteArray("\x03\r"), kMaxFrame)) {
        const auto v = stxPayload(*frame);
        if (!v) continue;
        if (*v != kUnstable) return finish(*v);
        // Unstable: what a time-out leaves, unless a later answer settles.
        pending(kUnstable);
        reaskAfter(kReaskMs);
    }
}

}  // namespace scale
