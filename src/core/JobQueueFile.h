#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace core {

// The running instance's queue on disk (format in HandOverMessage.h), kept so that a job whose
// start heard "k" survives the instance's death, and a job that was started is not run again.
// The name is never followed when it is a link, and nothing but a regular file of this user is
// read; the file is replaced whole (a new file, synced, renamed over the name), so a save that
// fails leaves the previous file as it was.
class JobQueueFile {
  public:
    explicit JobQueueFile(const QString& path) : path_(path) {}

    const QString& path() const { return path_; }

    // The jobs a previous instance left and had not started. A file that is no whole queue (cut
    // short, zero-filled, too large), a link or any other kind of file is set aside beside the
    // name (".damaged", ".damaged.2", ...) and yields nothing; another user's file is left alone.
    QList<QStringList> load();

    // Makes the file hold exactly these waiting jobs (empty ones are not kept; none at all
    // removes it). False when that did not reach the disk: the file is as it was.
    bool save(const QList<QStringList>& waiting);

    // The first waiting job was taken and starts now; rest are the others. When the file cannot
    // be replaced (no space left, a read-only directory), the taken job is counted as started
    // inside the file as it stands, which needs no new space, so the others are still kept and
    // the started one is not run again after a crash. False when neither reached the disk: the
    // started job stays listed there until a later save succeeds.
    bool takeFirst(const QStringList& taken, const QList<QStringList>& rest);

  private:
    bool markStarted(int started);

    QString path_;
    QList<QStringList> onDisk_;  // the jobs of the file as this object last left it
    int started_ = 0;            // of which started, as the file says
    int unmarked_ = 0;           // taken since, not yet counted in the file
};

}  // namespace core
