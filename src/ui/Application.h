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
// after its program directory and hands what later starts send to the main window's drop
// handler; a later start sends its job paths (made absolute) to it and gets true back, after
// which it ends. Returns false when this start is the first, or when no running instance took
// the paths.
bool handOverToRunningInstance(const QStringList& openDocuments);
// What a later start handed over reaches the main window's drop handler (an empty list brings
// the main window forward), once no modal window is open.
void deliverOpenDocuments(const QStringList& files);
// The socket's name for the current program directory (a path in the user's runtime directory).
QString instanceServerName();

// Start-up after the application object exists: installs the desktop services (unless a test
// installed its own), creates the four windows in order, shows the main window and, once it
// exists, hands the open-documents request (job paths) to its drop handler.
void createWindows(const QStringList& openDocuments);

}  // namespace ui
