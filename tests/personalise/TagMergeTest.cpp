// Tag merging: recipient, optional, delivery and date tags, and renaming of
// optional tags in the document texts.
#include "personalise/TagMerge.h"

#include "DeliveryEntryText.h"
#include "TestSupport.h"
#include "platform/EngineEnvironment.h"

#include <gtest/gtest.h>

using namespace personalise;

namespace {

// Fills slots 1 to 20 and leaves slot 0 untouched.
TagNames factoryNames()
{
    TagNames names;
    for (int i = 1; i <= 20; ++i)
        names[i] = QStringLiteral("Opt%1").arg(i);
    return names;
}

/// A delivery entry with optional fields "o1".."o20".
QString entry(const QString& first, const QString& address, const QString& row,
              const QString& surname, const QString& company)
{
    // The field order is first name, address, row index, surname and company, then the optional
    // values o1 to o20, 25 fields in all.
    QStringList fields{first, address, row, surname, company};
    for (int i = 1; i <= 20; ++i)
        fields << QStringLiteral("o%1").arg(i);
    return fields.join(u'\t');
}

/// Pins the clock at Sunday 5 March 2023, 07:04:09 local time.
class TagMerge : public ::testing::Test {
protected:
    // Pointer 2 selects the first entry; see PointerChoosesTheEntry.
    QString merge(const QString& text, const QStringList& entries, int pointer = 2) const
    {
        return mergeTags(text, entriesFromText(entries), pointer, context);
    }

    // The clock stays pinned for the fixture's lifetime. DateAndTimeTags pins its own time per
    // case inside this scope.
    EnvironmentScope clock{0.0, QDateTime(QDate(2023, 3, 5), QTime(7, 4, 9))};
    // Personalised mode with the factory names. With these defaults DeliveryCounters' first row
    // gives "1|1|3".
    TagContext context{factoryNames(), true, 0, 3};
};

} // namespace

TEST_F(TagMerge, RecipientTagsOfThePersonalisedMode)
{
    struct Case {
        const char* name;
        QString entry;
        QString text;
        QString expected;
    };
    const QString anna = entry(QStringLiteral("Anna"), QStringLiteral("anna@example.org"),
                               QStringLiteral("0"), QStringLiteral("Meier"), QStringLiteral("ACME"));
    // A full name is first name plus surname, or the first name alone when there is no surname. A
    // comma followed by a space drops the comma in the full name only. Inserted values are never
    // merged again, so a value that names a tag stays literal.
    const Case cases[] = {
        {"letter case of tags is ignored", anna, QStringLiteral("[vorname]/[VORNAME]/[Vorname]"),
         QStringLiteral("Anna/Anna/Anna")},
        {"all recipient fields", anna,
         QStringLiteral("[Vollständiger Name]|[Nachname]|[Firma]|[E-Mail Adresse]"),
         QStringLiteral("Anna Meier|Meier|ACME|anna@example.org")},
        {"full name without a surname", entry("Anna", "a@b", "0", "", "ACME"),
         QStringLiteral("<[Vollständiger Name]>"), QStringLiteral("<Anna>")},
        {"comma and space leave the full name only", entry("Dr., Anna", "a@b", "0", "Meier", ""),
         QStringLiteral("[Vollständiger Name]|[Vorname]"), QStringLiteral("Dr. Anna Meier|Dr., Anna")},
        {"fields are trimmed, optional ones are not",
         entry(" Anna ", "a@b", "0", " Meier ", "").replace(QStringLiteral("\to1\t"), QStringLiteral("\t x \t")),
         QStringLiteral("[Vorname]|[Nachname]|[Opt1]|[Opt20]"), QStringLiteral("Anna|Meier| x |o20")},
        {"a first name that names a tag stays as it is", entry("[Firma]", "a@b", "0", "", "ACME"),
         QStringLiteral("[Vorname]"), QStringLiteral("[Firma]")},
        {"an earlier tag inside a value stays", entry("Anna", "a@b", "0", "", "[Vorname] & Co"),
         QStringLiteral("[Firma]"), QStringLiteral("[Vorname] & Co")},
        {"no tag, no change", anna, QStringLiteral("Vorname [ohne] Tag"), QStringLiteral("Vorname [ohne] Tag")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(merge(c.text, {c.entry}), c.expected) << c.name;
}

TEST_F(TagMerge, OptionalTagsUseTheDocumentsNames)
{
    context.optionalTagNames[1] = QStringLiteral("Kundennummer");
    // An empty name turns "[]" into the tag of slot 7.
    context.optionalTagNames[7] = QString(); // "[]" becomes a tag
    context.optionalTagNames[20] = QStringLiteral("Letzte");
    const QString e = entry("Anna", "a@b", "0", "", "");
    // Tag names match ignoring case. "[Opt1]" stays as it is because slot 1 now has another name,
    // while "[Opt2]" still fills from o2.
    EXPECT_EQ(merge(QStringLiteral("[KUNDENNUMMER] [] [Letzte] [Opt1] [Opt2]"), {e}),
              QStringLiteral("o1 o7 o20 [Opt1] o2"));
}

TEST_F(TagMerge, DeliveryCounters)
{
    struct Case {
        QString row;
        qint64 deliveryNumber;
        qint64 total;
        QString expected;
    };
    // Delivery number and row index are shown plus one, with thousands separators. Example:
    // delivery 999 gives "1,000" and row 1233 gives "1,234". The total is shown as it is.
    const Case cases[] = {
        {QStringLiteral("0"), 0, 3, QStringLiteral("1|1|3")},
        {QStringLiteral("1233"), 999, 1234567, QStringLiteral("1,000|1,234|1,234,567")},
        // A row index of -1 (a report entry) and no recipients give no digits at all.
        {QStringLiteral("-1"), 4, 0, QStringLiteral("5||")},
    };
    for (const Case& c : cases) {
        // The fixture context is changed for each case, so each case must set both counters.
        context.deliveryNumber = c.deliveryNumber;
        context.totalEntries = c.total;
        EXPECT_EQ(merge(QStringLiteral("[Versandnummer]|[Empfängernummer]|[Gesamtempfänger]"),
                        {entry("A", "a@b", c.row, "", "")}),
                  c.expected)
            << c.row.toStdString();
    }
}

TEST_F(TagMerge, PointerChoosesTheEntry)
{
    // Entry k is written at pointer k + 1. Pointer 3 is therefore Bernd, whose row 1 gives
    // recipient number 2.
    const QStringList entries{entry("Anna", "a@b", "0", "", ""), entry("Bernd", "b@b", "1", "", "")};
    // The pointer stands one past the recipient being written.
    EXPECT_EQ(merge(QStringLiteral("[Vorname] [Empfängernummer]"), entries, 3), QStringLiteral("Bernd 2"));
}

TEST_F(TagMerge, WithoutARecipientTheTagsAreRemovedAndDatesStillFilled)
{
    const QString text = QStringLiteral(
        "[Vollständiger Name][Vorname][Nachname][Firma][E-Mail Adresse][Opt1][Opt20]"
        "[Versandnummer][Empfängernummer][Gesamtempfänger]am [Tag]. [Monat]");
    const QStringList one{entry("Anna", "a@b", "0", "Meier", "ACME")};
    const QString expected = QStringLiteral("am 5. März");

    struct Case {
        const char* name;
        bool personalised;
        QStringList entries;
        int pointer;
    };
    // Valid pointers for n entries are 2 to n + 1. Pointer 1, pointer 3 with one entry, an empty
    // list and grouped mode all remove the recipient, optional and counter tags, even the delivery
    // number, while date tags still fill.
    const Case cases[] = {
        {"grouped mode", false, one, 2},
        {"empty collection", true, {}, 2},
        {"pointer before the collection", true, one, 1},
        {"pointer after the collection", true, one, 3},
    };
    for (const Case& c : cases) {
        context.personalised = c.personalised;
        EXPECT_EQ(merge(text, c.entries, c.pointer), expected) << c.name;
    }
}

// Fields missing from a short entry merge as empty. Row -1 gives an empty recipient number.
TEST_F(TagMerge, ShortEntryGivesEmptyFields)
{
    // The report entry carries only first name, address and row index.
    EXPECT_EQ(merge(QStringLiteral("[Vorname]|[Nachname]|[Firma]|[Opt1]|[Opt20]|[Empfängernummer]"),
                    {QStringLiteral("Bericht\tme@example.org\t-1")}),
              QStringLiteral("Bericht|||||"));
}

TEST_F(TagMerge, DateAndTimeTags)
{
    struct Case {
        QDateTime at;
        QString text;
        QString expected;
    };
    // 5 March 2023 is day 31 + 28 + 5 = 64 of the year and falls in ISO week 9. Hours show without
    // a leading zero, while minutes and seconds show two digits.
    const QDateTime sunday(QDate(2023, 3, 5), QTime(7, 4, 9));
    // 1 January 2021 belongs to the last ISO week of 2020.
    const QDateTime newYear(QDate(2021, 1, 1), QTime(23, 59, 0));
    const Case cases[] = {
        {sunday, QStringLiteral("[Datum]|[Kurzes Datum]|[Langes Datum]|[Abgekürztes Datum]"),
         QStringLiteral("5 Mar 2023|5 Mar 2023|Sunday, 5 March 2023|Sun, 5. Mar 2023")},
        {sunday, QStringLiteral("[Lange Zeit]|[Kurze Zeit]"), QStringLiteral("07:04:09|07:04:09")},
        {sunday, QStringLiteral("[Tag der Woche] [Tag]. [Monat] [Jahr]"), QStringLiteral("Sonntag 5. März 2023")},
        {sunday, QStringLiteral("[Woche des Jahres]|[Tag des Jahres]|[Stunden]:[Minuten]:[Sekunden]"),
         QStringLiteral("9|64|7:04:09")},
        {newYear, QStringLiteral("[Tag der Woche] [Woche des Jahres] [Tag des Jahres] [stunden]:[MINUTEN]"),
         QStringLiteral("Freitag 53 1 23:59")},
    };
    for (const Case& c : cases) {
        // Overrides the fixture's pinned time for this case only.
        EnvironmentScope pinned(0.0, c.at);
        EXPECT_EQ(merge(c.text, {}), c.expected) << c.text.toStdString();
    }
}

// The merge mostly runs in one scan; it must give what the sequence of
// replacements gives, also where inserted values carry brackets or would
// form new tags with the brackets around them (neither is merged: recipient
// data is never a template), or where tag names carry brackets.
TEST_F(TagMerge, OneScanEqualsTheReplacementSequence)
{
    struct Case {
        const char* name;
        QString text;
        QString first;
        QString company;
        QString opt1;
        // An empty expectation means the row is checked only against mergeTagsInOrder.
        QString expected; ///< empty: only compared with the sequence
    };
    const Case cases[] = {
        {"a condition's value in double brackets", QStringLiteral("<IF [[Opt1]] = \"Gold\">"), "Anna", "ACME", "Gold",
         QStringLiteral("<IF [Gold] = \"Gold\">")},
        {"a formed tag that comes later stays", QStringLiteral("[[Opt1]]"), "Anna", "ACME", "Tag",
         QStringLiteral("[Tag]")},
        {"a formed tag that came earlier stays", QStringLiteral("[[Opt1]]"), "Anna", "ACME", "firma",
         QStringLiteral("[firma]")},
        {"a formed optional tag", QStringLiteral("[[Vorname]]"), "Opt2", "ACME", "x", QStringLiteral("[Opt2]")},
        {"an empty value forms no tag with the text around it", QStringLiteral("[Ta[Firma]g]"), "Anna", "", "x",
         QStringLiteral("[Tag]")},
        {"two values form no tag", QStringLiteral("[[Vorname][Firma]]"), "Ta", "g", "x", QStringLiteral("[Tag]")},
        {"three levels", QStringLiteral("[[[Opt1]]]"), "Anna", "ACME", "Opt2", QStringLiteral("[[Opt2]]")},
        {"a value with brackets", QStringLiteral("[Vorname] [Firma]"), "[Opt1]", "[x] ]", "y",
         QStringLiteral("[Opt1] [x] ]")},
        {"a value that opens a tag", QStringLiteral("[Vorname]Tag]"), "[", "ACME", "x", QStringLiteral("[Tag]")},
        {"stray brackets", QStringLiteral("]] [ [Vorname [Vorname]] [[ ]"), "Anna", "ACME", "x",
         QStringLiteral("]] [ [Vorname Anna] [[ ]")},
        {"no closing bracket", QStringLiteral("[[[Vorname"), "Anna", "ACME", "x", QStringLiteral("[[[Vorname")},
        {"formed text that names no tag", QStringLiteral("[x[Vorname]y] [[Firma]]"), "Anna", "ACME", "x",
         QStringLiteral("[xAnnay] [ACME]")},
    };
    for (const Case& c : cases) {
        QString e = entry(c.first, "a@b", "0", "", c.company);
        // Only the o1 value changes. "\to10\t" does not contain "\to1\t", so the other optional
        // values stay.
        e.replace(QStringLiteral("\to1\t"), u'\t' + c.opt1 + u'\t');
        const QString scanned = merge(c.text, {e});
        // mergeTagsInOrder is the reference: the one-scan result must equal it in every case.
        EXPECT_EQ(scanned, mergeTagsInOrder(c.text, entriesFromText({e}), 2, context)) << c.name;
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(scanned, c.expected) << c.name;
        }
    }

    // Tag names that clash or carry brackets of their own.
    const QString e = entry("Anna", "a@b", "0", "Meier", "ACME");
    // The context is shared by the whole test, so the names are saved here and restored after each
    // block.
    const TagNames saved = context.optionalTagNames;
    // Slot 3 clashes with the built-in "Vorname", and the built-in wins. "[[Firma]" merges the
    // inner built-in [Firma] and gives "[ACME" rather than slot 5. "[datum]" gives o6 rather than
    // the date, "[[]]" gives "[o7]", and slot 1 is still "Opt1".
    const std::pair<int, QString> names[] = {{3, QStringLiteral("vorname")}, {4, QStringLiteral("a]b")},
                                              {5, QStringLiteral("[Firma")}, {6, QStringLiteral("Datum")},
                                              {7, QString()}};
    for (const auto& [index, name] : names)
        context.optionalTagNames[size_t(index)] = name;
    const QString text = QStringLiteral("[Vorname] [a]b] [[Firma] [datum] [] [[]] [Opt1]");
    EXPECT_EQ(merge(text, {e}), mergeTagsInOrder(text, entriesFromText({e}), 2, context));
    EXPECT_EQ(merge(text, {e}), QStringLiteral("Anna o4 [ACME o6 o7 [o7] o1"));
    context.optionalTagNames = saved;

    // Values that name the next optional tag three times: merging values
    // again would triple the text with every tag.
    QStringList chain{QStringLiteral("Anna"), QStringLiteral("a@b"), QStringLiteral("0"), QString(), QString()};
    // Each optional value is the next slot's tag three times. A single "[Opt1]" yields its value
    // once. Merging again would triple the text at each of the twenty levels.
    for (int i = 1; i <= 20; ++i)
        chain << QStringLiteral("[Opt%1]").arg(i + 1).repeated(3);
    EXPECT_EQ(merge(QStringLiteral("[Opt1]"), {chain.join(u'\t')}), QStringLiteral("[Opt2][Opt2][Opt2]"));
    context.optionalTagNames[4] = QStringLiteral("a]b"); // the sequence's path
    EXPECT_EQ(merge(QStringLiteral("[Opt1]"), {chain.join(u'\t')}), QStringLiteral("[Opt2][Opt2][Opt2]"));
    context.optionalTagNames = saved;

    // Grouped mode.
    context.personalised = false;
    // In grouped mode recipient and optional tags merge as empty, so "[[Vorname]Tag]" leaves
    // "[Tag]" unmerged and "[[Opt1]]" leaves "[]". The bare date tag "[Tag]" still gives the day,
    // 5.
    const QString grouped = QStringLiteral("[[Vorname]Tag] [[Opt1]] [Tag]");
    EXPECT_EQ(merge(grouped, {e}), mergeTagsInOrder(grouped, entriesFromText({e}), 2, context));
    EXPECT_EQ(merge(grouped, {e}), QStringLiteral("[Tag] [] 5"));
}

// Old names match ignoring case, and only whole single-bracket tags are renamed. Each tag is
// mapped once, from the old names to the new ones. Example: Opt1→Opt2 and Opt2→Opt3 turn
// "[Opt1][Opt2][Opt3]" into "[Opt2][Opt3][Opt3]", not into three "[Opt3]".
TEST(RenameOptionalTags, MapsAllNamesInOnePass)
{
    struct Case {
        const char* name;
        QList<std::pair<int, QString>> renames; // index -> new name
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"letter case of the old name is ignored", {{1, "Kunde"}}, QStringLiteral("[opt1] [OPT1]"),
         QStringLiteral("[Kunde] [Kunde]")},
        {"a chain moves every tag one step only", {{1, "Opt2"}, {2, "Opt3"}},
         QStringLiteral("[Opt1][Opt2][Opt3]"), QStringLiteral("[Opt2][Opt3][Opt3]")},
        {"a swap", {{3, "Opt4"}, {4, "Opt3"}}, QStringLiteral("a[Opt3]b[Opt4]c"), QStringLiteral("a[Opt4]b[Opt3]c")},
        {"only whole tags", {{1, "X"}, {10, "Y"}}, QStringLiteral("Opt1 [Opt10] [Opt1 [[Opt1]]"),
         QStringLiteral("Opt1 [Y] [Opt1 [[X]]")},
        {"a new name that looks like an old tag is not renamed again", {{1, "Opt2]x[Opt2"}, {2, "Z"}},
         QStringLiteral("[Opt1]"), QStringLiteral("[Opt2]x[Opt2]")},
    };
    for (const Case& c : cases) {
        TagNames newNames = factoryNames();
        for (const auto& [i, name] : c.renames)
            newNames[i] = name;
        EXPECT_EQ(RenameOptionalTags(c.text, factoryNames(), newNames), c.expected) << c.name;
    }
}

TEST(RenameOptionalTags, EmptyOldNameAndAllThreeTexts)
{
    // Slot 5 has an empty old name, so "[]" is its tag and becomes "[Ort]".
    TagNames oldNames = factoryNames();
    oldNames[5] = QString();
    TagNames newNames = factoryNames();
    newNames[5] = QStringLiteral("Ort");
    newNames[6] = QStringLiteral("PLZ");
    // The three texts are given in the order subject, body, signature, as the checks below read
    // them back.
    const TaggedTexts renamed = renameTagsInDocument(
        {QStringLiteral("[] [Opt6]"), QStringLiteral("[opt6]"), QStringLiteral("[Opt6]")}, oldNames, newNames);
    EXPECT_EQ(renamed.subject, QStringLiteral("[Ort] [PLZ]"));
    EXPECT_EQ(renamed.body, QStringLiteral("[PLZ]"));
    EXPECT_EQ(renamed.signature, QStringLiteral("[PLZ]"));
}

TEST(RenameTagsConflict, ReportsTheLastClash)
{
    struct Case {
        const char* name;
        QList<std::pair<int, QString>> names;
        std::optional<QString> expected;
    };
    // The result is the last clashing name found, or nullopt when none clashes. Built-in names
    // clash ignoring case, while "Datum" does not. Two empty names clash and give an empty string,
    // which std::optional keeps apart from "no clash".
    const Case cases[] = {
        {"factory names", {}, std::nullopt},
        {"built-in name in other letter case", {{4, "e-mail ADRESSE"}}, QStringLiteral("e-mail ADRESSE")},
        {"\"Datum\" is not a reserved name", {{4, "Datum"}}, std::nullopt},
        {"duplicate optional name", {{2, "Kunde"}, {9, "KUNDE"}}, QStringLiteral("KUNDE")},
        {"the last clash wins", {{1, "X"}, {2, "Firma"}, {3, "x"}}, QStringLiteral("x")},
        // After the first clash no further names are remembered.
        {"no duplicates after a clash", {{1, "Firma"}, {2, "Y"}, {3, "Y"}}, QStringLiteral("Firma")},
        {"two empty names", {{1, ""}, {2, ""}}, QString()},
    };
    for (const Case& c : cases) {
        TagNames names = factoryNames();
        for (const auto& [i, name] : c.names)
            names[i] = name;
        EXPECT_EQ(RenameTags_Conflict(names), c.expected) << c.name;
    }
    // The message is compared character for character, so any change to its wording must be made
    // here too.
    EXPECT_EQ(RenameTags_ConflictMessage(QStringLiteral("Tag")),
              QStringLiteral("Felder \"Tag\" schon vorhanden ist. Wählen Sie bitte ein anderes Namens aus."));
}

TEST(PopupTags, RecipientDateAndOptionalSections)
{
    TagNames names = factoryNames();
    names[20] = QStringLiteral("Letzte");
    const std::vector<TagMenuItem> items = PopupTagsItems(names);
    // Five recipient tags, a separator, fourteen date tags, a separator and twenty optional tags.
    // Indices 6 to 19 are dates and 21 to 40 optional, so slot 20 is at 40.
    ASSERT_EQ(items.size(), 5u + 1 + 14 + 1 + 20);
    EXPECT_EQ(items[0].name, QStringLiteral("Vollständiger Name"));
    EXPECT_TRUE(items[5].separator);
    EXPECT_EQ(items[6].name, QStringLiteral("Langes Datum"));
    EXPECT_EQ(items[19].name, QStringLiteral("Sekunden"));
    EXPECT_TRUE(items[20].separator);
    EXPECT_EQ(items[40].name, QStringLiteral("Letzte"));
}
