#pragma once

#include <QList>
#include <QStringList>

// The running instance's side of the hand-over: the lock that makes a process the instance for
// its whole life, the local socket later starts hand their jobs to, and the queue kept on disk
// so that a job the instance acknowledged survives its death.
namespace ui::instance {

enum class LockState {
    Taken,        // this process is the instance now
    HeldByOther,  // a live process holds it
    Unusable,     // not ours (another user's file, not a plain file) or cannot be opened
};
// Tries once, without waiting, to take the lock file at path (created 0600 when missing). The
// lock is the kernel's (flock): it goes with the process, also when the process is killed.
LockState tryLock(const QString& path);

// Whether this process holds the instance lock.
bool isInstance();

// Writes the waiting jobs to the queue file so that they reach the disk before the call returns
// (an empty queue removes the file). Does nothing when this process is not the instance. False
// when the jobs could not be kept.
bool saveQueue(const QList<QStringList>& waiting);

// Later starts are no longer taken (the program ends); the lock stays until the process exits.
void stopListening();

}  // namespace ui::instance
