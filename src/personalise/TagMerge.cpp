#include "TagMerge.h"

#include "personalise/ValueMarks.h"
#include "platform/EngineEnvironment.h"
#include "platform/Text.h"

#include <QDateTime>
#include <QLocale>
#include <array>
#include <optional>

namespace personalise {

namespace {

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

/// The names of the date tags, in replacement order.
constexpr std::array<QStringView, 15> kDateTagNames = {
    u"Datum",      u"Kurzes Datum", u"Langes Datum", u"Abgekürztes Datum", u"Lange Zeit",
    u"Kurze Zeit", u"Tag der Woche", u"Tag",         u"Monat",             u"Jahr",
    u"Woche des Jahres", u"Tag des Jahres", u"Stunden", u"Minuten",        u"Sekunden"};

/// The values of the date tags, in the order of `kDateTagNames`, from one
/// reading of the clock, so a merge that straddles midnight cannot mix two days.
std::array<QString, 15> dateTagValues()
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

    const QDateTime now = engine::Environment::current().now();
    const QDate date = now.date();
    const QTime time = now.time();
    const QLocale locale = QLocale::system();
    const QString shortDate = locale.toString(date, QLocale::ShortFormat);
    return {shortDate,
            shortDate,
            locale.toString(date, QLocale::LongFormat),
            locale.toString(date, QStringLiteral("ddd, d. MMM yyyy")),
            locale.toString(time, withoutTimeZone(locale.timeFormat(QLocale::LongFormat))),
            locale.toString(time, withoutTimeZone(locale.timeFormat(QLocale::ShortFormat))),
            weekdays[date.dayOfWeek() % 7],
            QString::number(date.day()),
            months[date.month() - 1],
            QString::number(date.year()),
            QString::number(date.weekNumber()),
            QString::number(date.dayOfYear()),
            QString::number(time.hour()),
            twoDigits(time.minute()),
            twoDigits(time.second())};
}

bool hasBracket(QStringView s)
{
    return s.contains(u'[') || s.contains(u']');
}

/// The tags of one merge and their values, in replacement order: the five
/// recipient tags, the twenty optional tags, the three delivery tags and the
/// fifteen date tags. A value is worked out when a text first uses its tag.
class MergeTags {
public:
    static constexpr int kCount = 5 + 20 + 3 + 15;

    MergeTags(const DeliveryEntries& entries, int pointer, const TagContext& context, InsertedValues form)
        : m_context(context), m_marked(form == InsertedValues::Marked)
    {
        // Grouped mode and a recipient that is not there both merge to
        // nothing rather than to another recipient's values or an empty
        // message. The connection has already moved its pointer past the
        // recipient whose message is being written: that recipient is entry
        // pointer - 1 (1-based).
        if (context.personalised)
            m_entry = entryAt(entries, pointer - 1);
    }

    /// The tag's name, without brackets.
    QStringView name(int index) const
    {
        static const QStringView fixed[] = {u"Vollständiger Name", u"Vorname", u"Nachname", u"Firma",
                                            u"E-Mail Adresse"};
        static const QStringView delivery[] = {u"Versandnummer", u"Empfängernummer", u"Gesamtempfänger"};
        if (index < 5)
            return fixed[index];
        if (index < 25)
            return m_context.optionalTagNames[size_t(index - 4)];
        if (index < 28)
            return delivery[index - 25];
        return kDateTagNames[size_t(index - 28)];
    }

    /// The first tag (in replacement order) named `inner`, letter case
    /// ignored, or -1.
    int find(QStringView inner) const
    {
        for (int i = 0; i < kCount; ++i) {
            const QStringView n = name(i);
            if (n.size() == inner.size() && n.compare(inner, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    /// True when no tag name has a bracket of its own (only optional names can).
    bool namesWithoutBrackets() const
    {
        for (int i = 1; i <= 20; ++i)
            if (hasBracket(m_context.optionalTagNames[size_t(i)]))
                return false;
        return true;
    }

    const QString& value(int index)
    {
        std::optional<QString>& slot = m_values[size_t(index)];
        if (!slot) {
            if (index >= 28) {
                const std::array<QString, 15> dates = dateTagValues();
                for (int d = 0; d < 15; ++d)
                    m_values[size_t(28 + d)] = inserted(dates[size_t(d)]);
            } else {
                slot = m_entry ? inserted(recipientValue(*m_entry, index)) : QString();
            }
        }
        return *slot;
    }

private:
    QString inserted(const QString& value) const { return m_marked ? MarkValue(value) : value; }

    QString recipientValue(const DeliveryEntry& entry, int index) const
    {
        static const QString countFormat = QStringLiteral("###,###,###");
        switch (index) {
        case 0: {
            const QString first = text::Trim(entry.firstName);
            const QString surname = text::Trim(entry.lastName);
            const QString full = surname.isEmpty() ? first : first + u' ' + surname;
            // "Dr., Anna" reads as a list in a salutation.
            return text::ReplaceAll(full, QStringLiteral(", "), QStringLiteral(" "));
        }
        case 1: return text::Trim(entry.firstName);
        case 2: return text::Trim(entry.lastName);
        case 3: return text::Trim(entry.company);
        case 4: return text::Trim(entry.address);
        case 25: return text::FormatPattern(double(m_context.deliveryNumber + 1), countFormat);
        case 26: return text::FormatPattern(double(entry.row) + 1, countFormat);
        case 27: return text::FormatPattern(double(m_context.totalEntries), countFormat);
        default: return entry.optional[size_t(index - 4)]; // optional i is tag 4 + i, untrimmed
        }
    }

    const TagContext& m_context;
    bool m_marked = false;
    const DeliveryEntry* m_entry = nullptr; ///< the recipient whose values the tags take, if any
    std::array<std::optional<QString>, kCount> m_values;
};

/// The merge as a fixed sequence of replacements (recipient, optional,
/// delivery, then date tags), each over what the ones before left of the
/// text itself: an inserted value is never searched again, so recipient data
/// cannot act as a template, neither to fetch another field nor to make a
/// merge grow with every tag.
QString mergeInOrder(const QString& text, MergeTags& tags)
{
    struct Piece {
        QString text;
        bool inserted = false;
    };
    std::vector<Piece> pieces{{text, false}};
    for (int i = 0; i < MergeTags::kCount; ++i) {
        const QString wanted = tag(tags.name(i).toString());
        std::vector<Piece> next;
        next.reserve(pieces.size());
        for (Piece& piece : pieces) {
            qsizetype from = 0;
            for (qsizetype at = piece.inserted ? -1 : text::IndexOf(piece.text, wanted); at >= 0;
                 at = text::IndexOf(piece.text, wanted, from)) {
                next.push_back({piece.text.mid(from, at - from), false});
                next.push_back({tags.value(i), true});
                from = at + wanted.size();
            }
            next.push_back(from == 0 ? std::move(piece) : Piece{piece.text.mid(from), false});
        }
        pieces = std::move(next);
    }
    QString out;
    for (const Piece& piece : pieces)
        out += piece.text;
    return out;
}

/// The same merge in one scan of the text, or nothing when a tag name has a
/// bracket of its own. Without one, a tag is a "[" with bracket-free text up
/// to the next "]", so no two tags of the text overlap and each is replaced
/// by the first tag in replacement order that it names, as the sequence does.
std::optional<QString> mergeInOneScan(const QString& text, MergeTags& tags)
{
    if (!tags.namesWithoutBrackets())
        return std::nullopt;
    const QStringView in(text);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype at = 0;       // the text before `at` is written
    qsizetype closeAt = -1; // the first "]" after the current "[" (size: none)
    for (qsizetype open = in.indexOf(u'['); open >= 0;) {
        if (closeAt < open) {
            closeAt = in.indexOf(u']', open + 1);
            if (closeAt < 0)
                closeAt = in.size(); // none: no later "[" can be a tag either
        }
        const qsizetype nextOpen = in.indexOf(u'[', open + 1);
        const bool pair = closeAt < in.size() && (nextOpen < 0 || nextOpen > closeAt);
        const int hit = pair ? tags.find(in.mid(open + 1, closeAt - open - 1)) : -1;
        if (hit >= 0) {
            out += in.mid(at, open - at);
            out += tags.value(hit);
            at = closeAt + 1;
        }
        open = nextOpen;
    }
    out += in.mid(at);
    return out;
}

} // namespace

QString mergeTags(const QString& text, const DeliveryEntries& entries, int pointer,
                         const TagContext& context, InsertedValues values)
{
    // Every tag starts with "[".
    if (!text.contains(u'['))
        return text;
    MergeTags tags(entries, pointer, context, values);
    if (std::optional<QString> merged = mergeInOneScan(text, tags))
        return *std::move(merged);
    return mergeInOrder(text, tags);
}

QString mergeTagsInOrder(const QString& text, const DeliveryEntries& entries, int pointer,
                                const TagContext& context)
{
    MergeTags tags(entries, pointer, context, InsertedValues::AsTheyAre);
    return mergeInOrder(text, tags);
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

TaggedTexts renameTagsInDocument(const TaggedTexts& texts, const TagNames& oldNames,
                                      const TagNames& newNames)
{
    return {RenameOptionalTags(texts.subject, oldNames, newNames),
            RenameOptionalTags(texts.body, oldNames, newNames),
            RenameOptionalTags(texts.signature, oldNames, newNames)};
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
