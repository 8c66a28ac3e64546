#pragma once
// The lists folder: the named list files the documents can link to.

#include <QString>
#include <vector>

namespace recipients {

class ListFolder {
public:
    /// `folder` is Folder_Lists; empty when the folder could not be made,
    /// and then there are no lists and nothing is written.
    explicit ListFolder(QString folder) : m_folder(std::move(folder)) {}

    struct Entry {
        QString name; ///< the file name, shown in the pop-up
        QString path; ///< its absolute path
    };
    /// The visible files of the folder (no sub-folders), by name ignoring case.
    std::vector<Entry> lists() const;

    /// Why `name` cannot name a list file (German, for the user), or "" when
    /// it can. A name must stay inside the folder and show in the pop-up:
    /// no "/", no control characters, no ":", not empty, not "." or "..",
    /// no leading dot (hidden files are not listed).
    static QString NameProblem(const QString& name);

    /// The path of the list `name` (which must have no NameProblem).
    QString pathOf(const QString& name) const;
    bool exists(const QString& name) const;
    bool isAvailable() const { return !m_folder.isEmpty(); }

private:
    QString m_folder;
};

} // namespace recipients
