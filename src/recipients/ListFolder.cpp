/*
 * Lists the files of the lists folder and checks and resolves the names of list files in it; an
 * empty folder path stands for a missing folder and yields no lists.
 */
#include "ListFolder.h"

#include <QDir>
#include <QFileInfo>

namespace recipients {

std::vector<ListFolder::Entry> ListFolder::lists() const
{
    std::vector<Entry> found;
    if (m_folder.isEmpty())
        return found;
    // Without QDir::Hidden, hidden files are left out, so a saved dot-name would never show.
    const QFileInfoList files =
        QDir(m_folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files)
        found.push_back({file.fileName(), file.absoluteFilePath()});
    return found;
}

QString ListFolder::NameProblem(const QString& name)
{
    // A name of blanks only counts as empty.
    if (name.trimmed().isEmpty())
        return QStringLiteral("Bitte geben Sie einen Namen für die Liste ein.");
    // Checked before the leading-dot rule so "." and ".." get their own message.
    if (name == u"." || name == u"..")
        return QStringLiteral("„%1“ kann nicht als Listenname verwendet werden.").arg(name);
    if (name.startsWith(u'.'))
        return QStringLiteral("Ein Listenname darf nicht mit einem Punkt beginnen.");
    for (const QChar c : name) {
        if (c == u'/' || c == u':')
            return QStringLiteral("Ein Listenname darf die Zeichen „/“ und „:“ nicht enthalten.");
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("Ein Listenname darf keine Steuerzeichen enthalten.");
    }
    return {};
}

QString ListFolder::pathOf(const QString& name) const
{
    return QDir(m_folder).absoluteFilePath(name);
}

bool ListFolder::exists(const QString& name) const
{
    // Without a folder, pathOf would resolve against the working directory.
    return !m_folder.isEmpty() && QFileInfo::exists(pathOf(name));
}

} // namespace recipients
