// Conditional text: statement selection, conditions and the statement composer.
#include "personalise/ConditionalComposer.h"
#include "personalise/ConditionalText.h"
#include "personalise/TagMerge.h"
#include "personalise/ValueMarks.h"

#include "DeliveryEntryText.h"
#include "TestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace personalise;

namespace {
// HTML without statements: many "<" that open other tags.
const QString kHtmlNoise = QStringLiteral("<P>Text</P><B>fett</B><BODY><I>kursiv</I> <BR/> ");
} // namespace

// The first true branch wins. A branch whose text is blank or "[FALSE]" counts as not taken, so
// later branches and ELSE still get their turn. A keyword must be followed by a space, and <AND>
// or <OR> act only inside a condition. A bracketed literal such as [Anna] compares with "anna"
// ignoring case.
TEST(SelectText, ChoosesBranches)
{
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"true IF", QStringLiteral("<IF [Anna] = \"anna\">Liebe Anna</IF>"), QStringLiteral("Liebe Anna")},
        {"keywords ignore letter case", QStringLiteral("<if [a] = \"a\">X<else>Y</if>"), QStringLiteral("X")},
        {"false IF without ELSE leaves nothing, blank text after it goes too",
         QStringLiteral("Hallo<IF [a] = \"b\">X</IF>   "), QStringLiteral("Hallo")},
        {"text around statements stays", QStringLiteral("Hallo <IF [a] = \"a\">X</IF> und tschüss"),
         QStringLiteral("Hallo X und tschüss")},
        {"ELSE", QStringLiteral("<IF [a] = \"b\">X<ELSE>Y</IF>"), QStringLiteral("Y")},
        {"first true ELSEIF",
         QStringLiteral("<IF [a] = \"b\">X<ELSEIF [a] = \"c\">C<ELSEIF [a] = \"a\">A<ELSEIF [a] = \"a\">A2<ELSE>E</IF>"),
         QStringLiteral("A")},
        {"ELSE after false ELSEIFs", QStringLiteral("<IF [a] = \"b\">X<ELSEIF [a] = \"c\">C<ELSE>E</IF>"),
         QStringLiteral("E")},
        {"true condition with blank text lets ELSE decide", QStringLiteral("<IF [a] = \"a\">  <ELSE>E</IF>"),
         QStringLiteral("E")},
        {"branch text [FALSE] counts as not taken", QStringLiteral("<IF [a] = \"a\">[FALSE]<ELSE>E</IF>"),
         QStringLiteral("E")},
        {"no branch and no ELSE", QStringLiteral("<IF [a] = \"b\">X<ELSEIF [a] = \"c\">C</IF>!"), QStringLiteral("!")},
        {"\"<IF\" without a space is not a statement", QStringLiteral("<IF[a] = \"a\">X</IF>"),
         QStringLiteral("<IF[a] = \"a\">X</IF>")},
        {"<AND> in the branch text is text", QStringLiteral("<IF [a] = \"a\">Tom <AND> Jerry</IF>"),
         QStringLiteral("Tom <AND> Jerry")},
        {"<OR> in the branch text cannot make it true", QStringLiteral("<IF [a] = \"b\">X <OR> [c] = \"c\"</IF>"),
         QString()},
        {"two statements joined by a line end", QStringLiteral("<IF [a] = \"a\">A</IF>\r<IF [b] = \"b\">B</IF>"),
         QStringLiteral("AB")},
        {"HTML layout breaks around statements",
         QStringLiteral("x<BR>\r<IF [a] = \"b\">A<BR>\r<ELSEIF [a] = \"a\">B<BR>\n<ELSE>C</IF>\r\n<br>y"),
         QStringLiteral("xBy")},
        {"a break that is not layout stays, and statements after it still count",
         QStringLiteral("a<BR>b<IF [a] = \"a\">A<ELSE>B</IF><BR>\r<BR>c<IF [a] = \"b\">X<ELSE>Y</IF>"),
         QStringLiteral("a<BR>bA<BR>\r<BR>cY")},
        {"statements deep in a long HTML text; text after a second </IF> goes",
         kHtmlNoise + kHtmlNoise + QStringLiteral("<if [a] = \"a\">A<ELSE>B</IF>") + kHtmlNoise + QStringLiteral("</IF>weg"),
         kHtmlNoise + kHtmlNoise + QStringLiteral("A") + kHtmlNoise},
    };
    // The case name goes into the failure message, so a failing row can be told apart from the
    // others.
    for (const Case& c : cases)
        EXPECT_EQ(SelectText(c.text), c.expected) << c.name;
}

// Line breaks before and after the selected text are counted, and each comes back as a bare "\r".
// The blanks around them go. Example: " \r\t\rText \r  \r" has two leading lines and two trailing
// ones, giving "\r\rText \r\r". A text of nothing but blanks stays as it is, and a result with no
// content is empty.
TEST(SelectText, KeepsOuterLineBreaksByCount)
{
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"one leading empty line stays one", QStringLiteral("\r<IF [a] = \"b\">X<ELSE>\rY</IF>"),
         QStringLiteral("\rY")},
        {"trailing line breaks come back", QStringLiteral("<IF [a] = \"a\">A</IF>\r\r"), QStringLiteral("A\r\r")},
        {"blank lines count as line breaks", QStringLiteral(" \r\t\rText \r  \r"), QStringLiteral("\r\rText \r\r")},
        {"without </IF> only the outer lines change", QStringLiteral(" \r<IF [a] = \"a\">X \r \r"),
         QStringLiteral("\r<IF [a] = \"a\">X \r\r")},
        {"a text of blank lines is left alone", QStringLiteral(" \r\t\r"), QStringLiteral(" \r\t\r")},
        {"nothing left", QStringLiteral("\r<IF [a] = \"b\">X</IF>\r"), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectText(c.text), c.expected) << c.name;
}

// Each atom is a bracketed left side, an operator and a quoted right side. The last three rows
// show that an unbracketed left side, an unquoted right side or a lone quote make the whole
// condition false.
TEST(SelectText, ConditionsCombineAndGroupsOfOr)
{
    struct Case {
        QString condition;
        bool expected;
    };
    const Case cases[] = {
        {QStringLiteral("[a] = \"a\" <AND> [b] = \"c\" <OR> [b] = \"b\""), true},
        {QStringLiteral("[a] = \"x\" <OR> [a] = \"a\" <AND> [b] = \"c\""), false},
        {QStringLiteral("[a] = \"x\" <or> [a] = \"a\" <and> [b] = \"b\""), true},
        {QStringLiteral("[a] = \"a\" <AND> [b] = \"x\" <OR> [b] = \"y\""), false},
        // Malformed atoms are false rather than guessed at.
        {QStringLiteral("a = \"a\""), false},
        {QStringLiteral("[a] = a"), false},
        {QStringLiteral("\""), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectText_EvalExpression(c.condition), c.expected) << c.condition.toStdString();
}

TEST(SelectText, OperatorTable)
{
    // The tests run in the C locale, whose short date is day first.
    ASSERT_TRUE(QLocale::system().dateFormat(QLocale::ShortFormat).startsWith(u'd'));
    struct Case {
        const char* op;
        const char* left;
        const char* right;
        bool expected;
    };
    // Here "*" and "!*" test containment, "=" and "<>" test equality, "!#" and "#?" test the
    // start, and "#!" and "?#" test the end, all ignoring case. Unknown operators such as "~" and
    // "==" give false. "12abc" < "9" is false although text "1" sorts before "9", which fits
    // "12abc" reading as the number 12. In "1/1/49" > "1/1/50", 49 becomes 2049 and 50 becomes
    // 1950.
    const Case cases[] = {
        {"*", "Anna Meier", "MEIER", true},
        {"!*", "Anna Meier", "MEIER", false},
        {"=", "Anna", "anna", true},
        {"<>", "Anna", "anna", false},
        {"!#", "Meier", "me", true},
        {"#?", "Meier", "me", true},
        {"!#", "Meier", "er", false},
        {"#!", "Meier", "ER", true},
        {"?#", "Meier", "ER", true},
        {"#!", "er", "Meier", false},
        {"~", "a", "a", false},
        {"==", "a", "a", false},
        // Numbers when both sides read as non-zero numbers.
        {">", "12", "9", true},
        {"<", "12abc", "9", false},
        {">", "abc", "9", true},  // text: "a" after "9"
        {"<", "0", "+5", false},  // 0 does not count as a number: text, "0" after "+"
        {">=", "2.5", "2.50", true},
        // Dates: three numeric fields, day first here; two-digit years pivot at 50.
        {">", "3/12/2005", "4/11/2005", true},
        {">", "1/1/49", "1/1/50", true},
        {"<=", "1/2/05", "01/02/2005", true},
        {">", "31/2/2005", "4/3/2005", true},   // no such date: numbers 31 and 4
        {"<", "1/2/3/2005", "1/2/2005", false}, // four fields: numbers 1 and 1
        // Text ignores letter case.
        {"<", "apfel", "Birne", true},
        {">=", "ÄPFEL", "äpfel", true},
    };
    // Operator and operands go to the function as separate strings. The condition parser plays no
    // part here.
    for (const Case& c : cases) {
        EXPECT_EQ(SelectText_Condition(QString::fromUtf8(c.op), QString::fromUtf8(c.left),
                                       QString::fromUtf8(c.right)),
                  c.expected)
            << c.left << ' ' << c.op << ' ' << c.right;
    }
}

TEST(SelectText, MergedValuesDriveTheChoice)
{
    // The optional slots get their factory names and the context is in personalised mode, so the
    // recipient tags in the body are filled from the entry.
    TagContext context;
    for (int i = 1; i <= 20; ++i)
        context.optionalTagNames[i] = QStringLiteral("Opt%1").arg(i);
    context.personalised = true;
    const QString body = QStringLiteral(
        "<IF [[Vorname]] = \"anna\">Liebe Anna<ELSEIF [[Firma]] * \"\\\"Bau\\\"\">Hallo Bau<ELSE>Hallo</IF>");
    // Merges the body for the one entry at pointer 2, then selects a branch. With [[Vorname]] the
    // first condition becomes [Anna] = "anna" before SelectText sees it.
    const auto run = [&](const QString& entry) {
        return SelectText(mergeTags(body, entriesFromText({entry}), 2, context));
    };
    // Entry fields, tab separated: first name, address, row index, surname, company.
    EXPECT_EQ(run(QStringLiteral("Anna\ta@b\t0\tMeier\tACME")), QStringLiteral("Liebe Anna"));
    // A quote inside a merged value does not shift the comparison text.
    EXPECT_EQ(run(QStringLiteral("Bernd\tb@b\t1\t\tGebr. \"Bau\" GmbH")), QStringLiteral("Hallo"));
    // With an empty surname and company, neither condition holds, so ELSE gives "Hallo".
    EXPECT_EQ(run(QStringLiteral("Carla\tc@b\t2\t\t")), QStringLiteral("Hallo"));
}

// A recipient's values are data: whatever they hold, the statements are the
// author's, and a condition compares the value as it is.
TEST(SelectText, ValuesTakeNoPartInTheStatements)
{
    // Same context as MergedValuesDriveTheChoice: factory optional names, personalised mode.
    TagContext context;
    for (int i = 1; i <= 20; ++i)
        context.optionalTagNames[i] = QStringLiteral("Opt%1").arg(i);
    context.personalised = true;
    struct Case {
        const char* name;
        QString first;
        QString company;
        QString body;
        QString expected;
    };
    // Each value holds statement syntax or brackets. The expected text shows that such syntax ends
    // up in the output as plain text, or is compared as plain text inside a condition.
    const Case cases[] = {
        {"a value that opens a statement", QStringLiteral("x <IF y"), QStringLiteral("ACME"),
         QStringLiteral("Hallo [Vorname], <IF [[Firma]] = \"ACME\">Kunde<ELSE>Gast</IF>!"),
         QStringLiteral("Hallo x <IF y, Kunde!")},
        {"a value that closes one", QStringLiteral("Anna"), QStringLiteral("</IF> & Co"),
         QStringLiteral("<IF [[Vorname]] = \"Anna\">Liebe Anna von [Firma]<ELSE>Hallo</IF> und mehr"),
         QStringLiteral("Liebe Anna von </IF> & Co und mehr")},
        {"a value with other keywords", QStringLiteral("<ELSE> <AND> <BR>"), QStringLiteral("ACME"),
         QStringLiteral("<IF [[Firma]] = \"ACME\">[Vorname]<ELSE>nein</IF>"), QStringLiteral("<ELSE> <AND> <BR>")},
        {"the branch start inside a condition's value", QStringLiteral("Anna"), QStringLiteral("a\">b"),
         QStringLiteral("<IF [[Firma]] <> \"x\">ja<ELSE>nein</IF>"), QStringLiteral("ja")},
        {"a closing bracket inside a condition's value", QStringLiteral("Anna"), QStringLiteral("a]b"),
         QStringLiteral("<IF [[Firma]] = \"a]b\">ja<ELSE>nein</IF>"), QStringLiteral("ja")},
        {"a keyword compared as it is", QStringLiteral("x <IF y"), QStringLiteral("ACME"),
         QStringLiteral("<IF [[Vorname]] * \"<if\">ja<ELSE>nein</IF>"), QStringLiteral("ja")},
        {"a value that reads as the false branch is text", QStringLiteral("[FALSE]"), QStringLiteral("ACME"),
         QStringLiteral("<IF [[Firma]] = \"ACME\">[Vorname]<ELSE>nein</IF>"), QStringLiteral("[FALSE]")},
    };
    for (const Case& c : cases) {
        // The entry has an empty surname in the fourth field. Row "0" with pointer 2 selects this
        // entry.
        const QString e = QStringList{c.first, QStringLiteral("a@b"), QStringLiteral("0"), QString(), c.company}.join(u'\t');
        // InsertedValues::Marked marks the inserted values, so SelectText cannot read them as
        // statements. UnmarkAsText removes the marks before the plain text is compared.
        const QString merged = mergeTags(c.body, entriesFromText({e}), 2, context, InsertedValues::Marked);
        EXPECT_EQ(UnmarkAsText(SelectText(merged)), c.expected) << c.name;
    }
}

// Drives the composer step by step, as an editor would. The statement it yields must then select
// the right branch after merging.
TEST(ConditionalComposer, BuildsAStatementTheEvaluatorReads)
{
    TagNames names;
    for (int i = 1; i <= 20; ++i)
        names[i] = QStringLiteral("Opt%1").arg(i);
    // Same factory optional names and personalised mode as the other merge contexts.
    TagContext context{names, true, 0, 1};

    struct Case {
        const char* rule;
        const char* comparison;
        bool taken; // for the first name "Annabell"
    };
    const Case cases[] = {
        {"enthält", "nab", true},        {"enthält nicht", "nab", false},
        {"gleich mit", "annabell", true}, {"ungleich mit", "annabell", false},
        {"beginnt mit", "ANNA", true},   {"endet mit", "bell", true},
        {"endet mit", "anna", false},    {"größer als", "Anna", true},
        {"kleiner als", "Anna", false},  {"größer oder gleich", "annabell", true},
        {"kleiner oder gleich", "b", true},
    };
    // Every call returns a new edit: the text plus the caret or selection in start, which the next
    // insertion replaces.
    for (const Case& c : cases) {
        ComposerEdit edit;
        edit = Conditional_InsertStatement(edit, QStringLiteral("<IF"));
        edit = Conditional_InsertConditionTag(edit, QStringLiteral("Vorname"));
        edit = Conditional_InsertRule(edit, QString::fromUtf8(c.rule));
        // The caret waits between the two quotes.
        edit = Conditional_Insert(edit, QString::fromUtf8(c.comparison));
        // Moves the caret past the closing quote, so ">Ja" lands after the comparison and not
        // inside it.
        edit.start = int(edit.text.size());
        edit = Conditional_Insert(edit, QStringLiteral(">Ja"));
        edit = Conditional_InsertStatement(edit, QStringLiteral("<ELSE>"));
        edit = Conditional_Insert(edit, QStringLiteral("Nein"));
        edit = Conditional_InsertStatement(edit, QStringLiteral("</IF>"));

        const std::optional<QString> statement = Conditional_Result(edit.text);
        ASSERT_TRUE(statement) << c.rule;
        const QString merged = mergeTags(*statement, entriesFromText({QStringLiteral("Annabell\ta@b\t0")}), 2, context);
        // The ELSE branch keeps a leading space because the composer puts a space after each
        // inserted statement keyword, so "<ELSE> " followed by "Nein" selects " Nein".
        EXPECT_EQ(SelectText(merged), c.taken ? QStringLiteral("Ja") : QStringLiteral(" Nein")) << c.rule;
    }
}

TEST(ConditionalComposer, InsertionsReplaceTheSelection)
{
    // Start of {"abc", 1, 1} puts the selection on the "b", which each insertion below replaces.
    const ComposerEdit start{QStringLiteral("abc"), 1, 1};
    struct Case {
        ComposerEdit edit;
        QString text;
        int caret;
    };
    // Keywords and tags get a trailing space, with the caret after it. Example: "a" + "<OR> "
    // leaves the caret at 6. A rule inserts its operator and two quotes, with the caret between
    // them at 5. An unknown rule leaves text and caret untouched.
    const Case cases[] = {
        {Conditional_InsertInstruction(start, QStringLiteral("<OR>")), QStringLiteral("a<OR> c"), 6},
        {Conditional_InsertTextTag(start, QStringLiteral("Firma")), QStringLiteral("a[Firma] c"), 9},
        {Conditional_InsertConditionTag(start, QStringLiteral("Opt3")), QStringLiteral("a[[Opt3]] c"), 10},
        {Conditional_InsertRule(start, QStringLiteral("beginnt mit")), QStringLiteral("a!# \"\"c"), 5},
        {Conditional_InsertRule(start, QStringLiteral("endet mit")), QStringLiteral("a#! \"\"c"), 5},
        {Conditional_InsertRule(start, QStringLiteral("unbekannt")), QStringLiteral("abc"), 1},
        // A selection reaching past the text is cut to it.
        {Conditional_InsertStatement({QStringLiteral("ab"), 1, 9}, QStringLiteral("<ELSEIF")),
         QStringLiteral("a<ELSEIF "), 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.edit.text, c.text);
        EXPECT_EQ(c.edit.start, c.caret) << c.text.toStdString();
    }
    // Text that is only blanks gives no statement. Any other text comes back unchanged, outer
    // blanks included.
    EXPECT_FALSE(Conditional_Result(QStringLiteral(" \r\t")));
    EXPECT_EQ(Conditional_Result(QStringLiteral(" x\r")), QStringLiteral(" x\r"));
}

TEST(ConditionalComposer, MenusAndHighlighting)
{
    // Ten rules, matching the ten distinct rule names used in BuildsAStatementTheEvaluatorReads.
    EXPECT_EQ(Conditional_RuleItems().size(), 10);
    TagNames names;
    names[20] = QStringLiteral("Letzte");
    const std::vector<TagMenuItem> tags = Conditional_TagItems(names);
    // 26 = five recipient tags, one separator and twenty optional tags. Optional slot 20 therefore
    // sits at index 25.
    ASSERT_EQ(tags.size(), 26u);
    EXPECT_EQ(tags[4].name, QStringLiteral("E-Mail Adresse"));
    EXPECT_TRUE(tags[5].separator);
    EXPECT_EQ(tags[25].name, QStringLiteral("Letzte"));

    const QString text = QStringLiteral("<if a <ElseIf b <ELSE> c </IF> <AND> <OR> <ELSE x <b>");
    std::vector<std::pair<int, int>> spans;
    for (const KeywordSpan& s : Conditional_Keywords(text))
        spans.emplace_back(s.start, s.length);
    // Spans are (start, length). "<if", "<ElseIf", "<ELSE>", "</IF>", "<AND>" and "<OR>" count, in
    // any letter case. "<ELSE x" without '>' does not, and neither does the HTML "<b>".
    const std::vector<std::pair<int, int>> expected{{0, 3}, {6, 7}, {16, 6}, {25, 5}, {31, 5}, {37, 4}};
    EXPECT_EQ(spans, expected);
}
