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

// One running instance per program directory. The first start listens on a local socket named
// after its program directory; a later start sends its job paths (made absolute) there and
// returns true once the running instance has queued them, after which it ends. Starts at the
// same moment decide one at a time which of them listens. Returns false when this start is the
// instance (it then listens), also when the running instance was ending and let go of the name.
bool handOverToRunningInstance(const QStringList& openDocuments);
// The socket's name for the current program directory (a path in the user's runtime directory).
QString instanceServerName();

// Jobs from outside (drops, the open-documents request, hand-overs) wait in one queue in
// arrival order. Each runs through the main window's drop handler out of the event that brought
// it, once no modal window is open and no other queued job runs.
// Queues the files of a drop or of the open-documents request (an empty list does nothing).
void queueDrop(const QStringList& files);
// Queues what a later start handed over (an empty list brings the main window forward).
void deliverOpenDocuments(const QStringList& files);
// Asks the program to end. While a queued job runs or waits, the end is held until the last of
// them has gone through; the program stops taking hand-overs before it ends.
void requestEnd();

// Start-up after the application object exists: installs the desktop services (unless a test
// installed its own), creates the four windows in order, shows the main window and, once it
// exists, queues the open-documents request (job paths) for its drop handler.
void createWindows(const QStringList& openDocuments);

}  // namespace ui
