#include "TagMerge.h"

#include "platform/EngineEnvironment.h"
#include "platform/Text.h"

#include <QDateTime>
#include <QLocale>

namespace personalise {

namespace {

const QString kCountFormat = QStringLiteral("###,###,###");

QString tag(const QString& name)
{
    return u'[' + name + u']';
}

/// A locale time format without its time-zone token: the merge formats a
/// bare time of day, and a zone name in a letter would only confuse readers.
QString withoutTimeZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
        } else if (!quoted && c == u't') {
            while (i + 1 < format.size() && format[i + 1] == u't')
                ++i;
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
        } else {
            out += c;
        }
    }
    return out.trimmed();
}

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString mergeDateTags(QString text)
{
    static const QString weekdays[7] = {
        QStringLiteral("Sonntag"),    QStringLiteral("Montag"),  QStringLiteral("Dienstag"),
        QStringLiteral("Mittwoch"),   QStringLiteral("Donnerstag"), QStringLiteral("Freitag"),
        QStringLiteral("Samstag")};
    static const QString months[12] = {
        QStringLiteral("Januar"),  QStringLiteral("Februar"),   QStringLiteral("März"),
        QStringLiteral("April"),   QStringLiteral("Mai"),       QStringLiteral("Juni"),
        QStringLiteral("Juli"),    QStringLiteral("August"),    QStringLiteral("September"),
        QStringLiteral("Oktober"), QStringLiteral("November"),  QStringLiteral("Dezember")};

    // One reading, so a merge that straddles midnight cannot mix two days.
    const QDateTime now = engine::Environment::current().now();
    const QDate date = now.date();
    const QTime time = now.time();
    const QLocale locale = QLocale::system();
    const QString shortDate = locale.toString(date, QLocale::ShortFormat);

    const std::pair<QString, QString> tags[] = {
        {QStringLiteral("[Datum]"), shortDate},
        {QStringLiteral("[Kurzes Datum]"), shortDate},
        {QStringLiteral("[Langes Datum]"), locale.toString(date, QLocale::LongFormat)},
        {QStringLiteral("[Abgekürztes Datum]"), locale.toString(date, QStringLiteral("ddd, d. MMM yyyy"))},
        {QStringLiteral("[Lange Zeit]"),
         locale.toString(time, withoutTimeZone(locale.timeFormat(QLocale::LongFormat)))},
        {QStringLiteral("[Kurze Zeit]"),
         locale.toString(time, withoutTimeZone(locale.timeFormat(QLocale::ShortFormat)))},
        {QStringLiteral("[Tag der Woche]"), weekdays[date.dayOfWeek() % 7]},
        {QStringLiteral("[Tag]"), QString::number(date.day())},
        {QStringLiteral("[Monat]"), months[date.month() - 1]},
        {QStringLiteral("[Jahr]"), QString::number(date.year())},
        {QStringLiteral("[Woche des Jahres]"), QString::number(date.weekNumber())},
        {QStringLiteral("[Tag des Jahres]"), QString::number(date.dayOfYear())},
        {QStringLiteral("[Stunden]"), QString::number(time.hour())},
        {QStringLiteral("[Minuten]"), twoDigits(time.minute())},
        {QStringLiteral("[Sekunden]"), twoDigits(time.second())},
    };
    for (const auto& [name, value] : tags)
        text = text::ReplaceAll(text, name, value);
    return text;
}

} // namespace

QString Mail_ProcessTags(const QString& text, const QStringList& entries, int pointer,
                         const TagContext& context)
{
    // Every tag starts with "[", and values can only bring in tags where a
    // tag already stood.
    if (!text.contains(u'['))
        return text;

    // Grouped mode and a recipient that is not there both merge to nothing
    // rather than to another recipient's values or an empty message.
    // The connection has already moved its pointer past the recipient whose
    // message is being written: that recipient is entry pointer - 1 (1-based).
    const bool haveRow = context.SMTP_Custom && pointer >= 2 && pointer - 1 <= entries.size();
    QString row;
    if (haveRow)
        row = entries.at(pointer - 2);
    const auto field = [&row](int n) { return text::NthField(row, QStringLiteral("\t"), n); };

    QString first, surname, company, address, full;
    QString deliveryNumber, recipientNumber, totalRecipients;
    if (haveRow) {
        first = text::Trim(field(1));
        address = text::Trim(field(2));
        surname = text::Trim(field(4));
        company = text::Trim(field(5));
        full = surname.isEmpty() ? first : first + u' ' + surname;
        // "Dr., Anna" reads as a list in a salutation.
        full = text::ReplaceAll(full, QStringLiteral(", "), QStringLiteral(" "));
        deliveryNumber = text::FormatPattern(double(context.Prefs_DeliveryNumber + 1), kCountFormat);
        recipientNumber = text::FormatPattern(text::Val(field(3)) + 1, kCountFormat);
        totalRecipients = text::FormatPattern(double(context.SMTP_TotalRecipients), kCountFormat);
    }

    // The order matters: a value inserted here is seen by the passes that
    // follow, so a first name "[Firma]" ends up as the company.
    QString out = text;
    out = text::ReplaceAll(out, QStringLiteral("[Vollständiger Name]"), full);
    out = text::ReplaceAll(out, QStringLiteral("[Vorname]"), first);
    out = text::ReplaceAll(out, QStringLiteral("[Nachname]"), surname);
    out = text::ReplaceAll(out, QStringLiteral("[Firma]"), company);
    out = text::ReplaceAll(out, QStringLiteral("[E-Mail Adresse]"), address);
    for (int i = 1; i <= 20; ++i)
        out = text::ReplaceAll(out, tag(context.Tag_Opt[i]), haveRow ? field(5 + i) : QString());
    out = text::ReplaceAll(out, QStringLiteral("[Versandnummer]"), deliveryNumber);
    out = text::ReplaceAll(out, QStringLiteral("[Empfängernummer]"), recipientNumber);
    out = text::ReplaceAll(out, QStringLiteral("[Gesamtempfänger]"), totalRecipients);
    return mergeDateTags(out);
}

QString RenameOptionalTags(const QString& text, const TagNames& oldNames, const TagNames& newNames)
{
    std::array<QString, 21> from;
    for (int i = 1; i <= 20; ++i)
        from[i] = tag(oldNames[i]);

    QString out;
    out.reserve(text.size());
    const QStringView view(text);
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(u'[', at);
        if (open < 0)
            break;
        out += view.mid(at, open - at);
        at = open;
        int hit = 0;
        for (int i = 1; i <= 20 && hit == 0; ++i) {
            if (view.mid(open).startsWith(from[i], Qt::CaseInsensitive))
                hit = i;
        }
        if (hit) {
            out += tag(newNames[hit]);
            at += from[hit].size();
        } else {
            out += u'[';
            ++at;
        }
    }
    out += view.mid(at);
    return out;
}

TaggedTexts Interface_RenameTagsInDoc(const TaggedTexts& texts, const TagNames& oldNames,
                                      const TagNames& newNames)
{
    return {RenameOptionalTags(texts.ED_Subject, oldNames, newNames),
            RenameOptionalTags(texts.ED_Body, oldNames, newNames),
            RenameOptionalTags(texts.ED_Signature, oldNames, newNames)};
}

namespace {
const QStringList& recipientTagNames()
{
    static const QStringList names = {
        QStringLiteral("Vollständiger Name"), QStringLiteral("Vorname"), QStringLiteral("Nachname"),
        QStringLiteral("Firma"), QStringLiteral("E-Mail Adresse")};
    return names;
}

const QStringList& dateTagNames()
{
    static const QStringList names = {
        QStringLiteral("Langes Datum"),  QStringLiteral("Kurzes Datum"),  QStringLiteral("Abgekürztes Datum"),
        QStringLiteral("Lange Zeit"),    QStringLiteral("Kurze Zeit"),    QStringLiteral("Tag der Woche"),
        QStringLiteral("Tag"),           QStringLiteral("Monat"),         QStringLiteral("Jahr"),
        QStringLiteral("Woche des Jahres"), QStringLiteral("Tag des Jahres"), QStringLiteral("Stunden"),
        QStringLiteral("Minuten"),       QStringLiteral("Sekunden")};
    return names;
}
} // namespace

const QStringList& ReservedTagNames()
{
    static const QStringList names = recipientTagNames() + dateTagNames()
        + QStringList{QStringLiteral("Versandnummer"), QStringLiteral("Empfängernummer"),
                      QStringLiteral("Gesamtempfänger")};
    return names;
}

std::optional<QString> RenameTags_Conflict(const TagNames& newNames)
{
    QStringList taken = ReservedTagNames();
    std::optional<QString> clash;
    for (int i = 1; i <= 20; ++i) {
        const QString& name = newNames[i];
        const bool matches = std::any_of(taken.cbegin(), taken.cend(),
                                         [&name](const QString& t) { return text::Equal(name, t); });
        if (matches)
            clash = name;
        else if (!clash)
            taken.append(name);
    }
    return clash;
}

QString RenameTags_ConflictMessage(const QString& name)
{
    return QStringLiteral("Felder \"%\" schon vorhanden ist. Wählen Sie bitte ein anderes Namens aus.")
        .replace(u'%', name);
}

std::vector<TagMenuItem> PopupTagsItems(const TagNames& tagOpt)
{
    std::vector<TagMenuItem> items;
    for (const QString& name : recipientTagNames())
        items.push_back({false, name});
    items.push_back({true, {}});
    for (const QString& name : dateTagNames())
        items.push_back({false, name});
    items.push_back({true, {}});
    for (int i = 1; i <= 20; ++i)
        items.push_back({false, tagOpt[i]});
    return items;
}

} // namespace personalise
