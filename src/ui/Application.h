#pragma once

#include <QString>
#include <QStringList>

namespace ui {

// The application title: the caption of the plain message boxes and of the error dialog. It
// is never appended to window captions (no application display name is set).
extern const char* const applicationTitle;

// Loads Qt's Brazilian Portuguese translation, so Qt's own dialogs and buttons speak the
// program's language. Returns false when the translation is not installed.
bool installQtTranslation();

// One running instance per program directory: the process that holds the instance lock (a
// kernel lock, released when the process dies, also when it is killed) listens on a local socket
// named after its program directory. A later start sends its job paths (made absolute) there and
// returns true once the running instance's job runner has queued them and kept them on disk,
// after which it ends. A start waits as long as a live instance holds the lock, however slow it
// is to take the connection; it never takes the name of a live instance. Returns false when this
// start runs its jobs itself: it became the instance (it listens, and the jobs a killed instance
// had taken wait in the queue before its own), or it runs alone (the lock is not this user's, or
// the instance refuses every job); its own jobs are then queued.
bool handOverToRunningInstance(const QStringList& openDocuments);
// The socket's name for the current program directory (a path in the user's runtime directory,
// else in the temporary directory; the user id is part of the name). The queue file is this name
// plus ".queue".
QString instanceServerName();

// The job runner's doors (JobRunner.h), for the windows and the desktop services:
// queues the files of a drop or of the open-documents request (an empty list does nothing);
void queueDrop(const QStringList& files);
// queues what a later start handed over (false when not taken: the program is ending, or the job
// cannot be kept on disk);
bool deliverOpenDocuments(const QStringList& files);
// asks the program to end once what runs and waits is through.
void requestEnd();

// Start-up after the application object exists: installs the desktop services (unless a test
// installed its own), creates the four windows in order, shows the main window, hands it to the
// job runner and queues the open-documents request (job paths) for its drop handler. Jobs queued
// before (handed over during start-up) run once the windows exist.
void createWindows(const QStringList& openDocuments);

}  // namespace ui
