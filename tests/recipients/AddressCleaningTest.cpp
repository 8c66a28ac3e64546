/*
 * Table-driven tests of the recipient address helpers. Each test lists input and expected pairs
 * and loops over them, printing the input when a case fails. Together they cover address
 * validation, ASCII conversion of domains, the two character-blanking cleaners, name
 * normalisation, pulling an address or a name out of free text, filtering header lines, and the
 * key filter of an address field. The tests share no state.
 */
#include "recipients/AddressCleaning.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace recipients;

namespace {
// Decodes the non-ASCII literals explicitly as UTF-8; plain ASCII cases use QString's implicit
// conversion from const char*.
QString u(const char* s) { return QString::fromUtf8(s); }
} // namespace

TEST(isValidAddress, AcceptsAndRefusesForms)
{
    // Sixty-three letters is the longest top-level label accepted; the case that adds one letter
    // must be refused, which pins the limit on both sides.
    const QString tld63(63, u'a');
    struct Case { QString address; bool valid; };
    const Case cases[] = {
        {"max@example.de", true},
        {"max@mail..example.de", true},           // consecutive dots pass
        {".max@example.de", true},                // leading dot in the local part
        {"o'neil+tag{1}@-ex-ample.COM", true},    // hyphen at a label start
        {"max@host.berlin", true},
        {"max@host.online", true},
        {"max@host." + tld63, true},
        {"max@host.xn--p1ai", true},
        {"max@host.XN--80ASEHDB", true},
        {"max@example.d", false},                 // one letter
        {"max@host." + tld63 + "a", false},       // 64 letters
        {"max@example.d3", false},
        {"max@example.3d", false},
        {"max@host.xn--", false},                 // the prefix alone
        {"max@host.xn--p1_ai", false},
        {"max@host.ab-c", false},                 // hyphen only in xn-- labels
        {"max@example.de.", false},
        {"max@example.de@", false},
        {"@example.de", false},
        {"max@.example.de", false},
        {"max@ex@ample.de", false},
        {"ma x@example.de", false},
        {"max@exa mple.de", false},
        {"max@example", false},
        {"max.example.de", false},
        {"max@ex_ample.de", false},
        {"<max@example.de>", false},
        {"max\t@example.de", false},
        {u("mäx@example.de"), true},              // letters beyond ASCII, for SMTPUTF8
        {u("m\u20ACx@example.de"), false},        // but no other characters
        {u("m\u00A0x@example.de"), false},
        {u("max@exämple.de"), true},              // the domain counts in its IDNA form
        {u("max@example.dé"), true},
        {u("max@ex\u0378ample.de"), false},       // unassigned: no IDNA form
        {u("max@") + QString(62, u'a') + u("ä.de"), false}, // a label over 63 in IDNA form
        {u("max@ex_ämple.de"), false},
        {u("max@exämple.de."), false},
        {"", false},
    };
    // EXPECT_EQ does not stop the loop, so every failing case is reported with its address, not
    // only the first.
    for (const Case& c : cases)
        EXPECT_EQ(isValidAddress(c.address), c.valid) << c.address.toStdString();
}

// Only the domain changes, and a converted domain comes back in lower case. The local part keeps
// its case and its non-ASCII letters. An all-ASCII address keeps its capitals. A domain with no
// IDNA form, or text without @, is returned as given.
TEST(AceAddress, OnlyNonAsciiDomainsChange)
{
    struct Case { QString address; QString wire; };
    const Case cases[] = {
        {"Max@Example.DE", "Max@Example.DE"},
        {u("max@Exämple.DE"), "max@xn--exmple-cua.de"},
        {u("max@straße.de"), "max@xn--strae-oqa.de"},
        {u("max@bücher.example.dé"), "max@xn--bcher-kva.example.xn--d-bga"},
        {u("jörg@exämple.de"), u("jörg@xn--exmple-cua.de")},
        {u("max@ex\u0378ample.de"), u("max@ex\u0378ample.de")},
        {"kein-at", "kein-at"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AceAddress(c.address), c.wire) << c.address.toStdString();
}

// Each blanked character becomes one space, so runs inside stay, but blanks at either end are
// trimmed. For example, in the second case the closing quote, the blank and the "<" leave three
// spaces. A header word followed by a blank is dropped whole, while "from:" without a blank only
// loses its colon. =3D and %20 vanish as units, as do HTML tags and entities. Non-ASCII letters
// are blanked here, unlike in ZapGremlins.
TEST(ZapBadChars, BlanksSeparatorsAndDebris)
{
    struct Case { QString in; QString out; };
    const Case cases[] = {
        {"TO: <max@example.de>;", "max@example.de"},
        {"\"Max\" <max@example.de>,", "Max   max@example.de"}, // inner runs stay
        {"From: max@example.de", "max@example.de"},
        {"from:max@example.de", "from max@example.de"},
        {"mailto=3Dmax@example.de%20", "mailto max@example.de"},
        {"&gt</td>max@example.de&gt;", "max@example.de"},
        {"(max@example.de) | `x` \\ y", "max@example.de     x    y"},
        {"a\tb\r\nc" + QString(QChar(0x1F)), "a b  c"},
        {u("\u00A0max@example.de\u00A0"), "max@example.de"},
        {u("To:\u00A0max@example.de"), "max@example.de"}, // the no-break space goes first
        {"a/b=c*[d]'e", "a/b=c*[d]'e"},
        // Texts with nothing to blank but blanks at an end, or nothing at all.
        {" max@example.de\t", "max@example.de"},
        {"max.muster@example.de", "max.muster@example.de"},
        {u("REN\u00CA@example.de"), "REN @example.de"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZapBadChars(c.in), c.out) << c.in.toStdString();
}

// Keeps non-ASCII letters and the punctuation of names, such as comma, parentheses, semicolon,
// apostrophe and colon. It blanks quotes, angle brackets and / = * [ ] | \, turns a no-break space
// into a plain one, and drops a leading "cc:".
TEST(ZapGremlins, BlanksWhatDoesNotBelongInNames)
{
    struct Case { QString in; QString out; };
    const Case cases[] = {
        {u("RENÊ Dupont"), u("RENÊ Dupont")},
        {u("Max\u00A0Mustermann"), "Max Mustermann"},
        {u("Müller, Hans (Dr.); o'Neil: x"), u("Müller, Hans (Dr.); o'Neil: x")},
        {"\"Max\" <m/x=y*z[1]|>", "Max   m x y z 1"},
        {"cc: Max\r\n", "Max"},
        {"A\\B", "A B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZapGremlins(c.in), c.out) << c.in.toStdString();
}

// With title case, each part after a blank or hyphen gets one capital and the rest is lowered; the
// apostrophe starts no part, hence O'neil. The slash is blanked before the capitals are set.
TEST(NormaliseName, CleansThenOptionallyTitleCases)
{
    EXPECT_EQ(NormaliseName("\"anne-marie O'NEIL\"", true), "Anne-Marie O'neil");
    EXPECT_EQ(NormaliseName("\"anne-marie O'NEIL\"", false), "anne-marie O'NEIL");
    EXPECT_EQ(NormaliseName(u("ÉLODIE/müller"), true), u("Élodie Müller"));
}

// A word with @ and a dot wins over earlier undotted ones. With no dotted one, the last word with
// @ is taken. Text without @ gives an empty string.
TEST(ExtractMailFromText, FindsTheFirstDottedWordWithAnAt)
{
    struct Case { QString in; QString out; };
    const Case cases[] = {
        {"An: Max Mustermann <max@example.de>,", "max@example.de"},
        {"foo@bar und max@example.de", "max@example.de"},
        {"max@example.de und foo@bar.de", "max@example.de"},
        {"nur@lokal", "nur@lokal"},
        {"a@b x@y", "x@y"},                       // no dotted one: the last
        {"mailto:max@example.de", "max@example.de"},
        {"(max@example.de)", "max@example.de"},
        {"keine Adresse.", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractMailFromText(c.in), c.out) << c.in.toStdString();
}

TEST(ExtractNameFromText, TakesTheTextAroundTheAddress)
{
    struct Case { QString in; QString out; };
    const Case cases[] = {
        {"max.muster@example.de", "max.muster"},
        {"\"Max Mustermann\" <max@example.de>", "Max Mustermann"},
        {"Dr. Max <MAX@Example.de>", "Dr. Max"},
        {"  <max@example.de>  ", ""},             // "<>" is left, not nothing
        {"keine Adresse", "keine Adresse"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractNameFromText(c.in), c.out) << c.in.toStdString();
}

// Lines starting with header or protocol words that carry server, message or attachment addresses
// are refused, in any letter case, while From: lines pass.
TEST(ValidLine, SkipsHeaderAndProtocolLines)
{
    struct Case { QString line; bool valid; };
    const Case cases[] = {
        {"From: Max Mustermann <max@example.de>", true},
        {"max@example.de", true},
        {"keine Adresse", false},
        {"Received: from mx by host; for <max@example.de>", false},
        {"received: from mx <max@example.de>", false},
        {"Content-Disposition: attachment; filename=max@example.de.txt", false},
        {"Return-Path: <bounce@example.de>", false},
        {"Message-ID: <123@host.example.de>", false},
        {"by mx with ESMTP id <abc@host>", false},
        {"X-MS-TNEF-Correlator: <x@y.de>", false},
        {"+OK max@example.de ready", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidLine(c.line), c.valid) << c.line.toStdString();
}

// Non-ASCII letters are refused here though isValidAddress accepts them. Among the editing keys
// only Up and Down are refused. With ctrl, even the blank passes, so shortcuts reach the field.
TEST(EmailKeyFilter, AcceptsAddressCharactersAndEditingKeys)
{
    struct Case { QChar key; bool ctrl; bool accepted; };
    const Case cases[] = {
        {u'a', false, true},  {u'Z', false, true},  {u'7', false, true},  {u'@', false, true},
        {u'.', false, true},  {u'\'', false, true}, {u'+', false, true},  {u'}', false, true},
        {u' ', false, false}, {u'<', false, false}, {u'>', false, false}, {u',', false, false},
        {u'"', false, false}, {u'(', false, false}, {QChar(0xE4), false, false}, {QChar(), false, false},
        {QChar(KeyCode::Backspace), false, true}, {QChar(KeyCode::Left), false, true},
        {QChar(KeyCode::Right), false, true},     {QChar(KeyCode::Tab), false, true},
        {QChar(KeyCode::Return), false, true},    {QChar(KeyCode::Enter), false, true},
        {QChar(KeyCode::Escape), false, true},    {QChar(KeyCode::Delete), false, true},
        {QChar(KeyCode::Home), false, true},      {QChar(KeyCode::End), false, true},
        {QChar(KeyCode::Up), false, false},       {QChar(KeyCode::Down), false, false},
        {u'v', true, true},   {u' ', true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EmailKeyAccepted(c.key, c.ctrl), c.accepted) << int(c.key.unicode()) << " ctrl " << c.ctrl;
}

// Special keys map to KeyCode values, with Backtab counting as Tab, and other keys use their text;
// a key with neither, like F1, ends up refused.
TEST(EmailKeyFilter, MapsToolkitKeys)
{
    EXPECT_EQ(EmailKeyCode(Qt::Key_Left, {}), QChar(KeyCode::Left));
    EXPECT_EQ(EmailKeyCode(Qt::Key_Backtab, {}), QChar(KeyCode::Tab));
    EXPECT_EQ(EmailKeyCode(Qt::Key_Delete, {}), QChar(KeyCode::Delete));
    EXPECT_EQ(EmailKeyCode(Qt::Key_End, {}), QChar(KeyCode::End));
    EXPECT_EQ(EmailKeyCode(Qt::Key_A, "a"), QChar(u'a'));
    EXPECT_FALSE(EmailKeyAccepted(EmailKeyCode(Qt::Key_Space, " ")));
    EXPECT_FALSE(EmailKeyAccepted(EmailKeyCode(Qt::Key_Less, "<")));
    EXPECT_FALSE(EmailKeyAccepted(EmailKeyCode(Qt::Key_F1, {})));
    EXPECT_FALSE(EmailKeyAccepted(EmailKeyCode(Qt::Key_Up, {})));
}
