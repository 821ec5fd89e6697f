// Saves one settings file over and over, for the test that kills a save at random moments.
// Usage: inifile_saver PATH [UID]. Each save sets [Triagem] Dado to the value that the other
// content holds (kSavedA / kSavedB of the test). "saving" on stdout after the first save. UID:
// the file-system user to act as (a root test runs it as a user the permissions stop).

#include <sys/fsuid.h>

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

#include "core/Error.h"
#include "core/IniFile.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (argc > 2) {
        const int id = std::atoi(argv[2]);
        setfsgid(id);
        setfsuid(id);
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QByteArray a(40000, 'a'), b(25000, 'b');
    try {
        for (long i = 0;; ++i) {
            core::IniFile ini(path);
            ini.writeValue("Triagem", "Dado", ini.readValue("Triagem", "Dado") == a ? b : a);
            if (i == 0) {
                std::puts("saving");
                std::fflush(stdout);
            }
        }
    } catch (const core::Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
}
