#pragma once
// What the fuzz targets do with one input, shared with the regression test
// that replays their findings and seeds with the normal toolchain.
//
// Each check returns "" when the input passed and otherwise a description of
// the broken expectation; the fuzz targets abort with it, the test reports
// it. A crash or a sanitizer report is a failure by itself. Nothing here may
// reach the desktop: passwords go to a store that forgets them, questions
// get the headless default answer, and every file lives in a private
// temporary folder (put TMPDIR on a tmpfs when fuzzing: saving syncs).

#include "compose/HeaderWords.h"
#include "compose/MessageComposer.h"
#include "engine/RunSetup.h"
#include "engine/SmtpReply.h"
#include "platform/EngineEnvironment.h"
#include "platform/FailureGuard.h"
#include "platform/SecretStore.h"
#include "platform/UserInteraction.h"
#include "recipients/ListFile.h"
#include "recipients/AddressCleaning.h"
#include "recipients/RecipientList.h"
#include "storage/DocumentFile.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzharness {

/// Accepts and drops every password: a store in memory would grow with
/// every input that names another account.
class ForgetfulSecretStore : public SecretStore {
public:
    void read(const QString&, ReadDone done) override { done(std::nullopt, QString()); }
    void write(const QString&, const QString&, WriteDone done) override { done(QString()); }
    void remove(const QString&, WriteDone done) override { done(QString()); }
};

/// The private folder of the run, created on first use.
inline QDir WorkDir()
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    return QDir(dir.path());
}

/// Sets up what the checks need; called once before the first input. The
/// fuzz targets pass their arguments (a QCoreApplication is created when
/// there is none yet); the test, which has its application, passes nothing.
inline void Start(int* argc = nullptr, char*** argv = nullptr)
{
    if (!QCoreApplication::instance()) {
        // Never destroyed: libFuzzer ends the process with exit(), and the
        // application must outlive every static that may still use Qt.
        static int appArgc = argc ? *argc : 0;
        static QCoreApplication* const app = new QCoreApplication(appArgc, argv ? *argv : nullptr);
        Q_UNUSED(app);
    }
    static ForgetfulSecretStore secrets;
    SecretStore::install(&secrets);
    UserInteraction::install(nullptr); // the headless default answers
    // A stopped clock: the date tags merge the same text for every input.
    static engine::ScaledEnvironment clock(QDateTime(QDate(2025, 3, 15), QTime(9, 45, 7), QTimeZone::utc()), 0.0);
    engine::Environment::install(&clock);
    // Failures the guards of save and load swallow are written here, so a
    // check can see them.
    errorlog::SetFolder(WorkDir().filePath(QStringLiteral("errors")));
}

/// One input of a libFuzzer target through `check`; a broken expectation
/// aborts with its description, which libFuzzer reports as a finding.
inline int FuzzOne(const char* target, std::string (*check)(QByteArrayView), const uint8_t* data, size_t size)
{
    const std::string failure = check(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", target, failure.c_str());
        std::abort();
    }
    return 0;
}

namespace detail {

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes a fuzz input to `name` in the work folder; "" when that fails.
inline QString writeInput(const QString& name, QByteArrayView bytes)
{
    const QString path = WorkDir().filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes.data(), bytes.size()) != bytes.size())
        return {};
    return path;
}

// The error-log lines written since the last call, and the log emptied.
inline std::string takeErrorLog()
{
    QDir folder(errorlog::Folder());
    std::string lines;
    for (const QString& name : folder.entryList(QDir::Files)) {
        lines += readFile(folder.filePath(name)).replace('\r', '\n').toStdString();
        QFile::remove(folder.filePath(name));
    }
    return lines;
}

} // namespace detail

/// Loads `bytes` as a document file into a fresh document and saves it to
/// another file. Neither may end in a failure the guards catch, and the
/// saved file must load and save back to the same bytes: a file the writer
/// wrote is one the reader takes exactly.
inline std::string DocumentLoad(QByteArrayView bytes)
{
    const QDir dir = WorkDir();
    const QString input = detail::writeInput(QStringLiteral("input.brv"), bytes);
    if (input.isEmpty())
        return "cannot write the input file";
    detail::takeErrorLog();
    const Preferences prefs;

    MailDocument loaded;
    loaded.filePath = input;
    const storage::LoadResult read = storage::loadDocument(loaded);
    loaded.filePath = dir.filePath(QStringLiteral("saved.brv"));
    const storage::SaveResult saved = storage::saveDocument(loaded, prefs);
    if (const std::string log = detail::takeErrorLog(); !log.empty())
        return "load or save of the input failed inside: " + log;
    if (!saved.ok)
        return "saving the loaded input failed: " + saved.message.toStdString();
    if (!read.ok)
        return {}; // refused, and the untouched document saved: nothing to compare

    const QByteArray first = detail::readFile(loaded.filePath);
    MailDocument again;
    again.filePath = loaded.filePath;
    const storage::LoadResult reread = storage::loadDocument(again);
    again.filePath = dir.filePath(QStringLiteral("again.brv"));
    const storage::SaveResult resaved = storage::saveDocument(again, prefs);
    if (const std::string log = detail::takeErrorLog(); !log.empty())
        return "load or save of the saved file failed inside: " + log;
    if (!reread.ok || reread.cancelled || !resaved.ok)
        return "the saved file did not load and save again: " + (reread.message + resaved.message).toStdString();
    const QByteArray second = detail::readFile(again.filePath);
    if (first != second) {
        qsizetype at = 0;
        while (at < first.size() && at < second.size() && first[at] == second[at])
            ++at;
        const qsizetype from = qMax<qsizetype>(0, at - 40);
        return "a saved file loads into a different document; saved files differ at byte " + std::to_string(at)
            + ":\n  first:  " + first.mid(from, 100).toPercentEncoding(" ").toStdString()
            + "\n  second: " + second.mid(from, 100).toPercentEncoding(" ").toStdString();
    }
    return {};
}

/// The address functions on `bytes` decoded as UTF-8, with the promises
/// their callers rely on.
inline std::string Addresses(QByteArrayView bytes)
{
    using namespace recipients;
    const QString text = QString::fromUtf8(bytes);

    // Column 3 holds addresses cleaned this way and nothing may slip through.
    const QString zapped = ZapBadChars(text);
    for (const QChar c : zapped)
        if (c.unicode() < 32 || QStringView(u"\"\u00A0\u00CA()<>,:;\\`|").contains(c))
            return "ZapBadChars left U+" + QString::number(c.unicode(), 16).toStdString();
    const auto trimmed = [](const QString& s) {
        const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
        return s.isEmpty() || (!blank(s.front()) && !blank(s.back()));
    };
    if (!trimmed(zapped))
        return "ZapBadChars left blanks at an end";
    if (ZapBadChars(zapped) != zapped)
        return "ZapBadChars changes its own result";

    // Names: the unwanted characters gone, the ends trimmed. Not a fixed
    // point: the prefixes go before the single characters, so "To:=Anna"
    // cleans to "To: Anna", and cleaning that again removes "To: ".
    const auto gremlinFree = [&](const QString& cleaned, const char* function) -> std::string {
        for (const QChar c : cleaned)
            if (c.unicode() < 32 || QStringView(u"/=*<>\\[]|\"\u00A0").contains(c))
                return std::string(function) + " left U+" + QString::number(c.unicode(), 16).toStdString();
        if (!trimmed(cleaned))
            return std::string(function) + " left blanks at an end";
        return {};
    };
    if (std::string failure = gremlinFree(ZapGremlins(text), "ZapGremlins"); !failure.empty())
        return failure;

    if (isValidAddress(text)) {
        if (text.count(u'@') != 1 || text.contains(u' '))
            return "ValidMailAddress accepted an address without exactly one \"@\" or with a blank";
        // Beyond ASCII only letters and digits, and the domain goes out in
        // its IDNA form.
        const QString wire = AceAddress(text);
        for (const QChar c : wire)
            if (c.unicode() > 127 && (c.isSurrogate() || !c.isLetterOrNumber()))
                return "ValidMailAddress accepted a character beyond ASCII that is no letter or digit";
        for (const QChar c : QStringView(wire).mid(wire.indexOf(u'@') + 1))
            if (c.unicode() > 127)
                return "ValidMailAddress accepted a domain without an ASCII form";
    }

    // An "@" anywhere means a candidate: a word of the cleaned text.
    const QString mail = ExtractMailFromText(text);
    if (mail.isEmpty() == text.contains(u'@'))
        return "ExtractMailFromText: \"" + mail.toStdString() + "\" for a text "
            + (text.contains(u'@') ? "with" : "without") + " an \"@\"";
    if (!mail.isEmpty() && (mail.contains(u' ') || !mail.contains(u'@') || !zapped.contains(mail)))
        return "ExtractMailFromText gave \"" + mail.toStdString() + "\", not a word of the cleaned text";

    if (std::string failure = gremlinFree(ExtractNameFromText(text), "ExtractNameFromText"); !failure.empty())
        return failure;

    if (ValidLine(text) && !text.contains(u'@'))
        return "ValidLine accepted a line without \"@\"";
    return {};
}

/// One message composed from `bytes`: the first three bytes choose the
/// format (text, text|HTML, HTML, a fetched web page, styled text: the body
/// and signature then stand for the page or the styled text's HTML), the
/// character set and whether the run is personalised; the rest, split at
/// NUL bytes, are the subject, body, signature, the recipient's first name,
/// last name and company, two optional fields and the sender's name. The addresses are fixed, valid
/// ones: the document check refuses any other before a message is built.
/// Whatever the texts hold, the result must be what DATA may carry: CRLF
/// line ends only, no line over 998 octets, and a header block of printable
/// ASCII.
inline std::string Compose(QByteArrayView bytes)
{
    if (bytes.size() < 3)
        return {};
    const auto byte = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
    QList<QByteArrayView> parts;
    QByteArrayView rest = bytes.sliced(3);
    while (parts.size() < 9) {
        const qsizetype nul = rest.indexOf('\0');
        parts << (nul < 0 ? rest : rest.first(nul));
        if (nul < 0)
            break;
        rest = rest.sliced(nul + 1);
    }
    while (parts.size() < 9)
        parts << QByteArrayView();
    const auto text = [&](int i) { return QString::fromUtf8(parts[i]); };

    compose::ComposeSnapshot snapshot;
    snapshot.mailFormat = MailFormat(byte(0) % 5);
    const auto charsets = compose::CharsetMenu();
    compose::SetEncoding(snapshot.charset, charsets[byte(1) % charsets.size()].index);
    snapshot.personalised = snapshot.tags.personalised = byte(2) & 1;
    snapshot.senderName = text(8);
    snapshot.senderAddress = QStringLiteral("absender@example.org");
    snapshot.tags.optionalTagNames[1] = QStringLiteral("Anrede");
    snapshot.tags.optionalTagNames[2] = QStringLiteral("Kundennummer");
    compose::MessageTexts texts{text(0), text(1), text(2)};
    if (snapshot.mailFormat == MailFormat::StyledText) {
        snapshot.StyledTextHTMLCode = texts.Body;
        snapshot.StyledTextSigCode = texts.Signature;
    }

    // The recipient as a list row gives it to a run: cells stored as the
    // list stores them, the entry made as the run makes it.
    MailDocument doc;
    recipients::RecipientList& list = doc.recipientList;
    const int row = list.appendRecipient();
    list.setCell(row, recipients::kFirstName, text(3));
    list.setCell(row, recipients::kAddress, QStringLiteral("empfaenger@example.org"));
    list.setCell(row, recipients::kLastName, text(4));
    list.setCell(row, recipients::kCompany, text(5));
    list.setCell(row, recipients::kOptFirst, text(6));
    list.setCell(row, recipients::kOptFirst + 1, text(7));
    compose::MessageInput in;
    in.snapshot = &snapshot;
    in.texts = &texts;
    in.entries = {engine::makeDeliveryEntry(doc, row)};
    in.pointer = 2;
    in.messageId = "<3159457.ABCDEFGH@example.org>";
    in.now = engine::Environment::current().now();
    in.random = [] { return 0.5; };
    const QByteArray data = compose::ComposeMessage(in).data;

    if (!data.endsWith("\r\n"))
        return "the message does not end in CRLF";
    const qsizetype headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return "no empty line ends the header block";
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\r' && (i + 1 == data.size() || data[i + 1] != '\n'))
            return "a bare CR at byte " + std::to_string(i);
        if (c == '\n' && (i == 0 || data[i - 1] != '\r'))
            return "a bare LF at byte " + std::to_string(i);
        if (c == '\n') {
            const qsizetype octets = i - 1 - lineStart;
            if (octets > compose::kMaxHeaderLine) // the limit of every line, not only the header's
                return "a line of " + std::to_string(octets) + " octets at byte " + std::to_string(lineStart);
            lineStart = i + 1;
        } else if (i < headerEnd && c != '\r' && c != '\t' && (c < 0x20 || c > 0x7e)) {
            const qsizetype lineEnd = data.indexOf('\r', i);
            return "header byte " + std::to_string(static_cast<unsigned char>(c)) + " in the line \""
                + data.mid(lineStart, lineEnd - lineStart).toPercentEncoding(" :;=?<>\"@,.()[]/").toStdString() + "\"";
        }
    }
    return {};
}

/// A list file: the first byte says whether duplicates are checked, the
/// rest is the file. Every row read must have a valid address and cells
/// without tabs or line ends, a checked list must hold no address twice,
/// and the rows written back as a list file must read back to the same
/// file.
inline std::string ListLoad(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    using namespace recipients;
    const bool dupCheck = bytes[0] & 1;
    const QDir dir = WorkDir();
    const QString input = detail::writeInput(QStringLiteral("input.txt"), bytes.sliced(1));
    if (input.isEmpty())
        return "cannot write the input file";
    RecipientList list;
    const ListLoadResult loaded = List_Load(list, input, dupCheck, kListEncoding);
    if (!loaded.read)
        return "a readable file was refused: " + loaded.error.toStdString();
    if (loaded.added != list.rowCount())
        return "added " + std::to_string(loaded.added) + " rows, the list has " + std::to_string(list.rowCount());

    QSet<QString> seen;
    for (int row = 0; row < list.rowCount(); ++row) {
        const QString address = list.cell(row, kAddress);
        if (!recipients::isValidAddress(address))
            return "row " + std::to_string(row) + " has the address \"" + address.toStdString() + "\"";
        if (dupCheck) {
            const QString key = address.toCaseFolded();
            if (seen.contains(key))
                return "a checked list holds \"" + address.toStdString() + "\" twice";
            seen.insert(key);
        }
        if (!list.gAddressBase.contains(address))
            return "\"" + address.toStdString() + "\" is missing from the address registry";
        for (int column = kFirstName; column < kColumnCount; ++column)
            for (const QChar c : list.cellText(row, column))
                if (c == u'\t' || c == u'\r' || c == u'\n')
                    return "row " + std::to_string(row) + " column " + std::to_string(column)
                        + " holds a tab or line end";
    }

    OptionalFieldNames names;
    for (int i = 1; i <= 20; ++i)
        names[size_t(i)] = QStringLiteral("Feld %1").arg(i);
    const QString first = ListFileText(list, 0, names);
    const QString written = dir.filePath(QStringLiteral("written.txt"));
    if (!List_ExportAddressList(list, written, kListEncoding, 0, names))
        return "the rows could not be written";
    RecipientList again;
    const ListLoadResult reread = List_Load(again, written, false, kListEncoding);
    if (!reread.read || again.rowCount() != list.rowCount())
        return "the written file read back " + std::to_string(again.rowCount()) + " rows of "
            + std::to_string(list.rowCount());
    if (ListFileText(again, 0, names) != first)
        return "the written file reads back to other rows";
    return {};
}

/// Server bytes read as SMTP replies: the first byte sets the size of the
/// reads (1 to 16 bytes), the rest is what the server sent. The reader must
/// come to the same reply whether the bytes come in pieces or at once, tell
/// a reply only when it has ended (or can never be one), and keep only lines
/// without their line ends.
inline std::string SmtpReplies(QByteArrayView bytes)
{
    using engine::SmtpReply;
    using engine::SmtpReplyReader;
    if (bytes.isEmpty())
        return {};
    const qsizetype step = 1 + static_cast<unsigned char>(bytes[0]) % 16;
    const QByteArrayView sent = bytes.sliced(1);

    SmtpReplyReader pieces;
    qsizetype taken = 0;
    SmtpReplyReader::Intake intake = SmtpReplyReader::Intake::Waiting;
    while (taken < sent.size() && intake == SmtpReplyReader::Intake::Waiting) {
        const QByteArrayView piece = sent.sliced(taken, std::min(step, sent.size() - taken));
        taken += piece.size();
        intake = pieces.add(piece);
        if ((intake == SmtpReplyReader::Intake::ReplyReady) != pieces.hasReply())
            return "add() and hasReply() disagree";
    }
    if (intake == SmtpReplyReader::Intake::TooLong) {
        if (pieces.holdsBytes() || pieces.hasReply())
            return "a reply over the limit left bytes behind";
        return {};
    }

    SmtpReplyReader whole;
    whole.add(sent.first(taken));
    const SmtpReply a = pieces.reply();
    const SmtpReply b = whole.reply();
    if (a.framing() != b.framing() || a.stray() != b.stray() || a.lines().size() != b.lines().size())
        return "pieces and one read give different replies";
    for (qsizetype i = 0; i < a.lines().size(); ++i) {
        const engine::SmtpReplyLine& l = a.lines()[i];
        if (l.text != b.lines()[i].text || l.code != b.lines()[i].code || l.isLast != b.lines()[i].isLast)
            return "pieces and one read give different lines";
        if (l.text.contains('\n') || l.text.endsWith('\r'))
            return "a line kept its line end";
        if (l.isLast != (l.code != 0) || (l.isLast && (l.code < 200 || l.code > 599)))
            return "a last line without a reply code, or a code on another line";
    }
    switch (a.framing()) {
    case SmtpReply::Framing::Incomplete:
        if (intake != SmtpReplyReader::Intake::Waiting || taken != sent.size())
            return "a reader that is still waiting reported a reply";
        break;
    case SmtpReply::Framing::One: {
        const QByteArray code = QByteArray::number(a.code());
        if (a.lines().isEmpty() || !a.lines().constLast().isLast || !a.stray().isEmpty())
            return "one reply that does not end with its last line";
        for (qsizetype i = 0; i + 1 < a.lines().size(); ++i)
            if (!a.lines()[i].text.startsWith(code + '-'))
                return "a continuation line with another code than its reply";
        break;
    }
    case SmtpReply::Framing::Several:
        if (a.stray().isEmpty())
            return "more than one reply, and nothing after the first";
        break;
    case SmtpReply::Framing::Malformed:
        if (std::none_of(a.lines().begin(), a.lines().end(),
                         [&](const engine::SmtpReplyLine& l) { return l.text == a.stray(); }))
            return "a malformed reply that names no line of it";
        break;
    }
    pieces.clear();
    if (pieces.holdsBytes() || pieces.hasReply())
        return "clear() left something";
    return {};
}

} // namespace fuzzharness
