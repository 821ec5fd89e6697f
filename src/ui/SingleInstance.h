#pragma once

#include <QList>
#include <QStringList>
#include <functional>

// The hand-over's transport: the lock that makes a process the instance for its whole life, and
// the local socket later starts hand their files to. What is received goes to a receiver (the
// job runner, which keeps it on disk).
namespace ui::instance {

enum class LockState {
    Taken,        // this process is the instance now
    HeldByOther,  // a live process holds it
    Unusable,     // not ours (another user's file, not a plain file) or cannot be opened
};
// Tries once, without waiting, to take the lock file at path (created 0600 when missing). The
// lock is the kernel's (flock): it goes with the process, also when the process is killed.
LockState tryLock(const QString& path);

// What a start became.
enum class Start {
    HandedOver,  // the running instance took its files: this start ends
    Instance,    // this process is the instance; it listens for later starts
    Alone,       // it runs its files by itself (the lock is not this user's, nobody can listen,
                 // or the running instance refuses every job)
};
// Takes a later start's files; true once they are kept (on disk), and only then does that start
// hear "k".
using Receiver = std::function<bool(const QStringList& files)>;
// Hands files (absolute paths) to the running instance of this program directory, waiting as
// long as a live instance holds the lock, or becomes the instance: from the event loop on,
// every later start's files go to receive.
Start handOverOrListen(const QStringList& files, Receiver receive);

// Later starts are no longer taken (the program ends); the lock stays until the process exits.
void stopListening();

}  // namespace ui::instance
