#include "CommandLine.h"

#include "recipients/RecipientList.h"
#include "storage/DocumentFile.h"
#include "storage/MailDocument.h"
#include "platform/Text.h"

#include <QFileInfo>
#include <map>

namespace cli {

namespace {
const QString kShow = QStringLiteral("--show");
const QString kRecipients = QStringLiteral("--recipients");

int usage(QTextStream& err)
{
    err << "Aufruf: brevora --show DATEI.brv | --recipients DATEI.brv\n";
    return 1;
}

void show(const MailDocument& doc, QTextStream& out)
{
    const QString keys = QString::fromUtf8(storage::KeyLines(doc));
    for (const QString& line : keys.split(u'\r', Qt::SkipEmptyParts))
        if (!text::Equal(text::NthField(line, QStringLiteral("\t"), 1), u"POPPassword"))
            out << line << '\n';

    const recipients::RecipientList& list = doc.LB_AddrList;
    int total = 0, unsent = 0, locked = 0, sent = 0, failed = 0;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.isDetailRow(row))
            continue;
        ++total;
        const QString status = list.status(row);
        if (text::Equal(status, recipients::kStatusSent))
            ++sent;
        else if (text::Equal(status, recipients::kStatusFailed))
            ++failed;
        else if (status == recipients::kStatusLocked)
            ++locked;
        else
            ++unsent;
    }
    out << "Empfänger\t" << total << '\n'
        << "Nicht gesendet\t" << unsent << '\n'
        << "In Arbeit\t" << locked << '\n'
        << "Gesendet\t" << sent << '\n'
        << "Fehlgeschlagen\t" << failed << '\n';
}

void listRecipients(const MailDocument& doc, QTextStream& out)
{
    using namespace recipients;
    const RecipientList& list = doc.LB_AddrList;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.isDetailRow(row))
            continue;
        out << list.status(row) << '\t' << (list.isChecked(row) ? '1' : '0') << '\t' << list.cell(row, kAddress)
            << '\t' << list.cell(row, kFirstName) << '\t' << list.cell(row, kLastName) << '\t'
            << list.cell(row, kCompany) << '\n';
    }
}
} // namespace

bool IsHeadlessCommand(const QStringList& args)
{
    return args.contains(kShow) || args.contains(kRecipients);
}

int Run(const QStringList& args, QTextStream& out, QTextStream& err)
{
    if (args.size() != 2 || (args[0] != kShow && args[0] != kRecipients))
        return usage(err);
    MailDocument doc;
    doc.Mailfile = QFileInfo(args[1]).absoluteFilePath();
    const storage::LoadResult loaded = storage::Document_Load(doc);
    if (!loaded.ok) {
        err << loaded.message << '\n';
        return 1;
    }
    if (!loaded.message.isEmpty())
        err << loaded.message << '\n';
    if (args[0] == kShow)
        show(doc, out);
    else
        listRecipients(doc, out);
    return 0;
}

} // namespace cli
