// Saves one settings file over and over, for the test that kills a save at random moments.
// Usage: inifile_saver PATH PHASE [UID]. Each save sets [Triagem] Dado to the value that the
// other content holds (kSavedA / kSavedB of the test). "saving" on stdout after the first save.
// PHASE: a file of at least one byte, shared with the test: its first byte is 1 while a save
// runs and 0 between saves, so the test sees where a kill landed. UID: the file-system user to
// act as (a root test runs it as a user the permissions stop).

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

#include "core/Error.h"
#include "core/IniFile.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    // Mapped shared: what the saver stores there is in the file even when it is killed.
    const int fd = ::open(argv[2], O_RDWR | O_CLOEXEC);
    if (fd < 0) return 2;
    auto* phase =
        static_cast<volatile char*>(::mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (phase == MAP_FAILED) return 2;
    if (argc > 3) {
        const int id = std::atoi(argv[3]);
        setfsgid(id);
        setfsuid(id);
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QByteArray a(40000, 'a'), b(25000, 'b');
    try {
        for (long i = 0;; ++i) {
            *phase = 1;
            core::IniFile ini(path);
            ini.writeValue("Triagem", "Dado", ini.readValue("Triagem", "Dado") == a ? b : a);
            *phase = 0;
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
