#pragma once
// A scratch folder that only this user can enter, for copies of files that
// must not be left readable to others (encoded attachments).

#include <QString>
#include <QTemporaryDir>

namespace files {

class PrivateFolder {
public:
    /// Creates the folder under the system's temporary folder. It is made
    /// exclusively with a fresh random name and mode 0700, so no other user
    /// can have placed or entered it; it goes with everything in it when the
    /// object goes.
    PrivateFolder();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    /// The system's reason when the folder could not be made.
    QString errorString() const { return m_dir.errorString(); }

    /// Creates an empty file for `name` in the folder and returns its path,
    /// or "" when no file could be made. "/" and control characters in the
    /// name become "-"; a name that is taken gets " 2", " 3", ... before its
    /// extension. The file is created exclusively, never reused.
    QString createFile(const QString& name);

    /// Removes every file in the folder, keeping the folder.
    void clear();

private:
    QTemporaryDir m_dir;
};

} // namespace files
