#pragma once

#include <QStringList>

namespace ui {

// Start-up after the application object exists: installs the desktop services (unless a test
// installed its own), creates the four windows in order, shows the main window and, once it
// exists, hands the open-documents request (job paths) to its drop handler.
void createWindows(const QStringList& openDocuments);

}  // namespace ui
