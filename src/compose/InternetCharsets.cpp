/*
 * Defines the charset menu and the conversions behind each row. TextEncoding holds an iconv name
 * and a form; encode and decode send UTF-16 and HZ through their own paths, repair ISO-2022-CN
 * designations around iconv, and convert the stateless menu sets character by character.
 * SetEncoding copies a menu row into a document's MailCharset, whose encoding ConvertString and
 * CharactersOutside then use; CharactersOutside round-trips each non-ASCII character and caches
 * the answer per set. The lookup functions map indexes, menu words and charset names to rows or
 * encodings, and GuessEncodingOrDefault picks one from raw bytes.
 */
#include "InternetCharsets.h"

#include "platform/Iconv.h"

#include <QHash>

#include <array>
#include <map>

namespace compose {

namespace {

using Form = TextEncoding::Form;

// index is the value stored in a document, not the position: values skip numbers (no 15, 20 or 22)
// and the row stored as 50 sits between 11 and 12, so rows are found by searching that field.
// kUtf8Index must stay equal to the UTF-8 row's index.
constexpr std::array<CharsetEntry, 35> kMenu{{
    {0, "ISO-8859-1 Europe/America/Africa", "ISO-8859-1", "ISO-8859-1", true},
    {1, "ISO-8859-2 Eastern Europe", "ISO-8859-2", "ISO-8859-2", true},
    {2, "ISO-8859-3 SE Europe/miscellaneous", "ISO-8859-3", "ISO-8859-3", true},
    {3, "ISO-8859-4 Scandinavia/Baltic", "ISO-8859-4", "ISO-8859-4", false},
    {4, "ISO-8859-5 Cyrillic", "ISO-8859-5", "ISO-8859-5", false},
    {5, "ISO-8859-6 Arabic", "ISO-8859-6", "ISO-8859-6", false},
    {6, "ISO-8859-7 Greek", "ISO-8859-7", "ISO-8859-7", false},
    {7, "ISO-8859-8 Hebrew", "ISO-8859-8", "ISO-8859-8", false},
    {8, "ISO-8859-9 Turkish", "ISO-8859-9", "ISO-8859-9", false},
    {9, "ISO-8859-10 Lappish/Nordic/Eskimo", "ISO-8859-10", "ISO-8859-10", false},
    {10, "ISO-8859-13 Baltic", "ISO-8859-13", "ISO-8859-13", false},
    {11, "ISO-8859-14 Celtic", "ISO-8859-14", "ISO-8859-14", false},
    {50, "ISO-8859-15 Europe (\xE2\x82\xAC)", "ISO-8859-15", "ISO-8859-15", true},
    {12, "ISO-2022-JP Japanese", "ISO-2022-JP", "ISO-2022-JP", false},
    {13, "ISO-2022-CN Chinese Simplified", "ISO-2022-CN", "ISO-2022-CN", false},
    {14, "ISO-2022-KR Korean", "ISO-2022-KR", "ISO-2022-KR", false},
    {16, "EUC-CN Chinese (GB2312)", "EUC-CN", "EUC-CN", false},
    {17, "HZ-GB-2312 HZ Chinese", "HZ-GB-2312", "EUC-CN", false, Form::Hz},
    {18, "X-EUC-TW Chinese Taiwan", "EUC-TW", "EUC-TW", false},
    {19, "Big5 Chinese Traditional", "Big5", "BIG5", false},
    // Readers take Shift_JIS as the Windows variant: "~" and "\\" stay ASCII
    // (glibc's SHIFT_JIS reads them as overline and yen) and its extra
    // characters are shown.
    {21, "Shift-JIS Japanese", "Shift_JIS", "CP932", false},
    {60, "EUC-JP Japanese", "EUC-JP", "EUC-JP", false},
    {23, "US-ASCII Standard 7 bits ASCII", "US-ASCII", "US-ASCII", true},
    {24, "UTF-8 Universal Alphabet (Unicode UTF8)", "UTF-8", "UTF-8", true},
    {25, "UTF-16 Universal Alphabet (Unicode UTF16)", "UTF-16", "UTF-16BE", true, Form::Utf16},
    {27, "Windows-1252 Windows Latin1", "windows-1252", "CP1252", true},
    {28, "Windows-1250 Windows Latin2", "windows-1250", "CP1250", true},
    {29, "Windows-1256 Windows Arabic", "windows-1256", "CP1256", false},
    {30, "Windows-1257 Windows Baltic", "windows-1257", "CP1257", false},
    {31, "Windows-1251 Windows Cyrillic", "windows-1251", "CP1251", false},
    {32, "Windows-1253 Windows Greek", "windows-1253", "CP1253", false},
    {33, "Windows-1255 Windows Hebrew", "windows-1255", "CP1255", false},
    {34, "Windows-1254 Windows Latin5", "windows-1254", "CP1254", false},
    {35, "Windows-1258 Windows Vietnamese", "windows-1258", "CP1258", false},
    // The label stays the one the system has always written; the bytes are
    // code page 874, which is what receivers of these messages expect.
    {36, "Windows-874 DOS/Windows Thai", "x-mac-thai", "CP874", false},
}};

// EUC-CN bytes as HZ: GB2312 pairs with the high bit cleared between "~{"
// and "~}", "~~" for a tilde. The GB mode is closed before every ASCII byte,
// line ends included, so no line ends inside it.
QByteArray eucToHz(const QByteArray& euc)
{
    QByteArray out;
    out.reserve(euc.size() + 8);
    // gb tracks whether "~{" is open, so a run of pairs shares one switch.
    bool gb = false;
    for (qsizetype i = 0; i < euc.size(); ++i) {
        const auto b = static_cast<unsigned char>(euc[i]);
        // A byte from 0x80 up starts a pair only when a byte follows it; a lone high byte at the
        // end is copied as it is. Example: EUC "\xB0\xA1a" gives "~{0!~}a", since 0xB0 & 0x7F is
        // 0x30 and 0xA1 & 0x7F is 0x21.
        if (b >= 0x80 && i + 1 < euc.size()) {
            if (!gb)
                out.append("~{");
            gb = true;
            out.append(char(b & 0x7F));
            out.append(char(euc[++i] & 0x7F));
            continue;
        }
        if (gb)
            out.append("~}");
        gb = false;
        // A tilde always arrives with GB mode closed, so it is always written doubled.
        if (b == '~')
            out.append("~~");
        else
            out.append(char(b));
    }
    // The piece never ends with GB mode open for whatever is appended after it.
    if (gb)
        out.append("~}");
    return out;
}

QByteArray hzToEuc(const QByteArray& hz)
{
    QByteArray out;
    out.reserve(hz.size());
    bool gb = false;
    for (qsizetype i = 0; i < hz.size(); ++i) {
        const char c = hz[i];
        // A "~" followed by "{", "}", "~" (outside GB mode) or LF is an escape and both bytes are
        // consumed; any other "~" falls through as data.
        if (c == '~' && i + 1 < hz.size()) {
            const char next = hz[i + 1];
            if (next == '{' || next == '}') {
                gb = next == '{';
                ++i;
                continue;
            }
            if (next == '~' && !gb) {
                out.append('~');
                ++i;
                continue;
            }
            if (next == '\n') { // line continuation
                ++i;
                continue;
            }
        }
        // In GB mode bytes go in pairs with the high bit set again: "~{0!~}" gives 0xB0 0xA1; CR
        // and LF pass unpaired and a lone last byte is copied.
        if (gb && c != '\r' && c != '\n' && i + 1 < hz.size()) {
            out.append(char(c | 0x80));
            out.append(char(hz[++i] | 0x80));
        } else {
            out.append(c);
        }
    }
    return out;
}

bool isIso2022Cn(const QByteArray& iconvName)
{
    // Also true for longer names such as "ISO-2022-CN-EXT"; letter case is ignored.
    return iconvName.toUpper().startsWith("ISO-2022-CN");
}

bool isIso2022(const QByteArray& iconvName)
{
    // Any ISO-2022 variant; the constructor keeps all of them from per-character conversion.
    return iconvName.toUpper().startsWith("ISO-2022-");
}

// ISO-2022-CN may switch the G1 set (GB2312, CNS 11643) while shifted out;
// glibc's reader then keeps the old set. Shifting in around each such
// designation is equally valid and read correctly by every reader.
QByteArray shiftInAroundDesignations(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + 8);
    bool shiftedOut = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // SO (0x0E) opens the shifted state; SI (0x0F) or a line end closes it, so a designation
        // after a line end is left alone.
        if (c == '\x0E')
            shiftedOut = true;
        else if (c == '\x0F' || c == '\r' || c == '\n')
            shiftedOut = false;
        // An ESC "$" ")" designation while shifted out: all four bytes must be present, and they
        // are wrapped as SI, the designation, SO, so the reader sees it while shifted in and then
        // shifts out again. The same rewrite runs before decoding.
        if (shiftedOut && c == '\x1B' && i + 3 < bytes.size() && bytes[i + 1] == '$' && bytes[i + 2] == ')') {
            out.append('\x0F');
            out.append(bytes.constData() + i, 4);
            out.append('\x0E');
            i += 3;
            continue;
        }
        out.append(c);
    }
    return out;
}

bool isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        int more = 0;
        char32_t cp = 0;
        // Lead bytes: C2 to DF start two bytes, E0 to EF three, F0 to F4 four; C0 and C1 are left
        // out as they could only begin overlong forms.
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            cp = b & 0x07;
        } else {
            // Continuation bytes in lead position and F5 up fail here.
            return false;
        }
        // Every continuation byte must lie inside: a "\xC3" at index 1 of two bytes gives 1 + 1 >=
        // 2 and fails.
        if (i + more >= n)
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            // Example: C3 A9 gives cp 0x03, then (0x03 << 6) | 0x29 = 0xE9; E0 80 80 gives 0,
            // below 0x800, and is rejected below as overlong.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += more + 1;
    }
    return true;
}

QString toCrlf(const QString& text)
{
    QString out;
    // Room for one added character per 32, as each bare CR or LF grows to two.
    out.reserve(text.size() + text.size() / 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // CR, LF and CRLF each become one CRLF: "a\rb\nc\r\n" gives "a\r\nb\r\nc\r\n"; "\n\r" is
        // two line ends and gives two CRLFs.
        if (c == u'\r' || c == u'\n') {
            out.append(u"\r\n");
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            out.append(c);
        }
    }
    return out;
}

} // namespace

TextEncoding::TextEncoding(QByteArray iconvName, Form form) : m_name(std::move(iconvName)), m_form(form)
{
    // Only the menu's own sets are known to keep ASCII and to have no shift
    // states; any other name iconv knows (UTF-7, UCS-2, ...) may not.
    if (m_form == Form::Iconv && !isIso2022(m_name)) {
        // Matches the menu's Iconv rows ignoring case: "iso-8859-2" converts by character, "UTF-7"
        // does not, and an ISO-2022 name never gets here. The "||" keeps the flag once a row has
        // matched.
        for (const CharsetEntry& e : kMenu)
            m_byCharacter = m_byCharacter || (e.form == Form::Iconv && m_name.compare(e.iconvName, Qt::CaseInsensitive) == 0);
    }
}

bool TextEncoding::isValid() const
{
    // A default-constructed encoding has an empty name and is never valid, whatever
    // charset::IsKnown would say.
    return !m_name.isEmpty() && charset::IsKnown(m_name.constData());
}

ConvertedText TextEncoding::encode(const QString& text) const
{
    switch (m_form) {
    case Form::Utf16:
        // glibc's "UTF-16" writes a little-endian BOM on every call; the
        // byte order is fixed here instead (big-endian, RFC 2781's default)
        // with one explicit BOM per converted piece.
        return ConvertedText("\xFE\xFF" + charset::Encode(toCrlf(text), "UTF-16BE"),
                             ConvertedText::LineEnds::Embedded);
    case Form::Hz:
        // m_name names the set the HZ text is built on (EUC-CN in the menu row); its bytes are
        // then wrapped in HZ escapes.
        return ConvertedText(eucToHz(charset::Encode(text, m_name.constData())));
    case Form::Iconv:
        break;
    }
    // Menu sets without shift states convert per character through charset::EncodeByCharacter; the
    // rest convert in one piece.
    if (m_byCharacter)
        return ConvertedText(charset::EncodeByCharacter(text, m_name.constData()));
    QByteArray bytes = charset::Encode(text, m_name.constData());
    // ISO-2022-CN output is rewritten after iconv so no designation falls while shifted out.
    if (isIso2022Cn(m_name))
        bytes = shiftInAroundDesignations(bytes);
    return ConvertedText(std::move(bytes));
}

QString TextEncoding::decode(const QByteArray& bytes) const
{
    switch (m_form) {
    case Form::Utf16:
        return charset::Decode(bytes, "UTF-16"); // honours a BOM, big-endian without
    case Form::Hz:
        // HZ escapes are undone first, then the EUC bytes are decoded.
        return charset::Decode(hzToEuc(bytes), m_name.constData());
    case Form::Iconv:
        break;
    }
    // The same rewrite as in encode, so glibc's reader switches to the designated set.
    if (isIso2022Cn(m_name))
        return charset::Decode(shiftInAroundDesignations(bytes), m_name.constData());
    return charset::Decode(bytes, m_name.constData());
}

std::span<const CharsetEntry> CharsetMenu() { return kMenu; }

const CharsetEntry* FindCharsetByIndex(int index)
{
    // Linear search on the stored index, not the position: 50 finds ISO-8859-15, 15 finds nothing.
    for (const CharsetEntry& e : kMenu)
        if (e.index == index)
            return &e;
    return nullptr;
}

const CharsetEntry* FindCharsetByMenuWord(QStringView firstWord)
{
    // An empty word matches nothing and returns at once.
    if (firstWord.isEmpty())
        return nullptr;
    for (const CharsetEntry& e : kMenu) {
        const QString text = QString::fromUtf8(e.menuText);
        // The whole first word is compared, so "ISO-8859-1" finds only the first row and not
        // ISO-8859-15; "windows-1252" finds the row stored as 27.
        if (QStringView(text).left(text.indexOf(u' ')).compare(firstWord, Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

SetEncodingResult SetEncoding(MailCharset& cs, int index)
{
    const CharsetEntry* row = FindCharsetByIndex(index);
    // An unknown index returns before any field of cs changes.
    if (!row)
        return SetEncodingResult::UnknownIndex;
    cs.Prefs_CharSet = QString::fromLatin1(row->name);
    cs.ISOEncoding = row->encoding();
    cs.Prefs_ASCIIbased = row->asciiBased;
    // hasConverter follows the new row's encoding, so it must be set after ISOEncoding.
    cs.hasConverter = cs.ISOEncoding.isValid();
    // On failure the row's name, encoding and ASCII flag stay set, but characterSet falls back to
    // 0 and the label gets a placeholder instead of the name.
    if (!cs.hasConverter) {
        cs.characterSet = 0;
        cs.encodingLabel = QStringLiteral("?????");
        return SetEncodingResult::ConverterFailed;
    }
    cs.characterSet = index;
    cs.encodingLabel = cs.Prefs_CharSet;
    return SetEncodingResult::Selected;
}

Alert EncodingInitFailAlert()
{
    Alert a;
    a.objectName = QStringLiteral("Dlg_AlertEncodingInitFail");
    a.title = QStringLiteral("Achtung");
    a.text = QStringLiteral("Fehler beim Öffnen des TextConverters. Nachricht kann nicht decodiert werden.");
    a.buttons = {QStringLiteral("OK")};
    return a;
}

ConvertedText ConvertString(const MailCharset& cs, const QString& text)
{
    // Without a converter the text goes out as UTF-8 bytes with ASCII line ends.
    if (!cs.hasConverter)
        return ConvertedText(text.toUtf8());
    return cs.ISOEncoding.encode(text);
}

bool IsUtf16(const MailCharset& cs)
{
    return cs.hasConverter && cs.ISOEncoding.form() == TextEncoding::Form::Utf16;
}

MailCharset CharsetHolding(const MailCharset& cs, const QString& text)
{
    // Any character the set cannot hold switches the whole text to UTF-8; Utf8Charset runs
    // SetEncoding on each call.
    return CharactersOutside(cs, text).isEmpty() ? cs : Utf8Charset();
}

QString CharactersOutside(const MailCharset& cs, QStringView text)
{
    const TextEncoding& set = cs.ISOEncoding;
    // These cases send text as UTF-8 or UTF-16, which hold every character, so nothing is tested.
    if (!cs.hasConverter || IsUtf16(cs) || set.iconvName().compare("UTF-8", Qt::CaseInsensitive) == 0)
        return {};
    // A set holds a character when it comes back from its bytes unchanged;
    // the answer depends on the set and the character alone, and a run asks
    // again for every recipient.
    static std::map<QByteArray, QHash<char32_t, bool>> heldBySet;
    // The key adds the form's number as a digit, so EUC-CN as HZ ("EUC-CN2") and plain EUC-CN
    // ("EUC-CN0") keep separate answers.
    QHash<char32_t, bool>& held = heldBySet[set.iconvName() + char('0' + int(set.form()))];
    QString outside;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // ASCII is taken as held by every set and is never tested.
        if (text[i].unicode() < 128)
            continue;
        // A surrogate pair is tested as one character; a lone surrogate is tested on its own.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const QString character = text.mid(i, pair ? 2 : 1).toString();
        const char32_t code = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        i += pair ? 1 : 0;
        auto found = held.constFind(code);
        if (found == held.cend())
            found = held.insert(code, set.decode(set.encode(character).bytes()) == character);
        // contains keeps each missing character once, in first-seen order.
        if (!*found && !outside.contains(character))
            outside += character;
    }
    return outside;
}

MailCharset Utf8Charset()
{
    MailCharset utf8;
    SetEncoding(utf8, kUtf8Index);
    return utf8;
}

std::optional<TextEncoding> LookupInternetCharset(QStringView name)
{
    // Surrounding blanks are dropped; an empty name has no encoding.
    const QString trimmed = name.trimmed().toString();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Menu names win over iconv's own reading of the name, so "Shift_JIS" maps to CP932,
    // "x-mac-thai" to CP874 and "HZ-GB-2312" to the HZ form; letter case is ignored.
    for (const CharsetEntry& e : kMenu)
        if (trimmed.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0)
            return e.encoding();
    // Any other name iconv knows gets a plain Iconv encoding, which converts per character only
    // when it names a menu set.
    const TextEncoding enc(trimmed.toLatin1());
    if (enc.isValid())
        return enc;
    return std::nullopt;
}

} // namespace compose

compose::TextEncoding compose::Internet_CharsetToEncoding(QStringView name)
{
    // Unknown names fall back to windows-1252.
    return compose::LookupInternetCharset(name).value_or(compose::SystemEncoding());
}

compose::TextEncoding compose::UTF8Encoding()
{
    // Built once, on the first call; each call returns a copy.
    static const compose::TextEncoding utf8("UTF-8");
    return utf8;
}

compose::TextEncoding compose::SystemEncoding()
{
    static const compose::TextEncoding system("CP1252");
    return system;
}

compose::ConvertedText compose::ConvertFromUTF8(const QString& text, const compose::TextEncoding& encoding)
{
    return encoding.encode(text);
}

compose::TextEncoding compose::GuessEncodingOrDefault(const QByteArray& bytes)
{
    if (bytes.contains("\x1B$B") || bytes.contains("\x1B(J"))
        return compose::TextEncoding("ISO-2022-JP");
    // Plain ASCII passes this check, so 7-bit text without those escapes is guessed as UTF-8.
    if (compose::isValidUtf8(bytes))
        return UTF8Encoding();
    return SystemEncoding();
}
