// The version record parser: any bytes either load or fail with core::Error, never read outside
// the data; a record that loads gives the same result when loaded again.
//
// Run with PRINTCENTER_FUZZ_SEED_DIR=<dir> to write the program's own record there as a seed.
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>

#include "core/Error.h"
#include "core/VersionInfo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const QByteArray seeds = qgetenv("PRINTCENTER_FUZZ_SEED_DIR");
    if (!seeds.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(seeds));
        QFile f(QString::fromLocal8Bit(seeds) + "/own-record");
        if (f.open(QIODevice::WriteOnly)) f.write(TVersionInfo::ownRecord());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TVersionInfo info;
    try {
        info.Load(bytes);
    } catch (const core::Error&) {
        return 0;
    }
    const TVersionFixedInfo fixed = info.GetFixedInfo();
    const auto tables = info.StringTables();
    const auto translations = info.Translations();
    TVersionInfo again;
    again.Load(bytes);  // must not throw now
    const TVersionFixedInfo& f2 = again.GetFixedInfo();
    if (f2.FileVersion != fixed.FileVersion || f2.Signature != fixed.Signature ||
        again.Translations() != translations || again.StringTables().size() != tables.size())
        std::abort();
    return 0;
}
