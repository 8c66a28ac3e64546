#pragma once
#include "TestSupport.h"
#include "storage/DocumentFile.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

/// A temporary folder, an in-memory password store and a scripted user.
class DocumentFixture : public ::testing::Test {
protected:
    void SetUp() override { SecretStore::install(&secrets); }
    void TearDown() override { SecretStore::install(nullptr); }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    /// Saves `doc` under `name` and returns the file's bytes.
    QByteArray save(MailDocument& doc, const QString& name = QStringLiteral("doc.brv"))
    {
        doc.filePath = path(name);
        const storage::SaveResult r = storage::saveDocument(doc, prefs);
        EXPECT_TRUE(r.ok) << r.message.toStdString();
        return readFile(doc.filePath);
    }

    /// Loads `name` into `doc`.
    storage::LoadResult load(MailDocument& doc, const QString& name = QStringLiteral("doc.brv"))
    {
        doc.filePath = path(name);
        return storage::loadDocument(doc);
    }

    QTemporaryDir dir;
    MemorySecretStore secrets;
    ScriptedUser user;
    Preferences prefs;
};
