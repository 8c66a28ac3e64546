#include "ConditionalText.h"

#include "personalise/ValueMarks.h"
#include "platform/Text.h"

#include <QDate>
#include <QLocale>
#include <QStringList>
#include <optional>
#include <span>
#include <vector>

namespace personalise {

namespace {

constexpr Qt::CaseSensitivity CI = Qt::CaseInsensitive;

const QString kIf = QStringLiteral("<IF ");
const QString kElseIf = QStringLiteral("<ELSEIF ");
const QString kElse = QStringLiteral("<ELSE>");
const QString kEndIf = QStringLiteral("</IF>");
const QString kAnd = QStringLiteral(" <AND> ");
const QString kOr = QStringLiteral(" <OR> ");
const QString kBranchStart = QStringLiteral("\">");

/// `s` up to the first `marker`, or all of it.
QStringView before(QStringView s, QStringView marker)
{
    const qsizetype at = text::IndexOf(s, marker);
    return at < 0 ? s : s.left(at);
}

bool isBlank(QStringView s)
{
    return text::TrimView(s).isEmpty();
}

/// A "/"-date of exactly three numeric fields as yyyymmdd, read day-first
/// or month-first like the locale's short date. Two-digit years pivot at 50.
std::optional<int> dateNumber(const QString& s)
{
    const QStringList parts = s.split(u'/');
    if (parts.size() != 3)
        return std::nullopt;
    int n[3];
    for (int i = 0; i < 3; ++i) {
        const QString& p = parts[i];
        // Four digits at most keeps the numbers far from overflow; no real
        // day, month or year needs more.
        if (p.isEmpty() || p.size() > 4)
            return std::nullopt;
        for (const QChar c : p) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        n[i] = p.toInt();
    }
    const bool dayFirst = QLocale::system().dateFormat(QLocale::ShortFormat).startsWith(u'd');
    const int day = dayFirst ? n[0] : n[1];
    const int month = dayFirst ? n[1] : n[0];
    int year = n[2];
    if (parts[2].size() <= 2)
        year += year < 50 ? 2000 : 1900;
    if (!QDate(year, month, day).isValid())
        return std::nullopt;
    return year * 10000 + month * 100 + day;
}

template <typename T>
int sign(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

/// Case-folded code-point order, so the result does not depend on how a
/// character outside the BMP happens to be encoded in UTF-16.
int compareText(const QString& a, const QString& b)
{
    const QList<uint> x = a.toCaseFolded().toUcs4();
    const QList<uint> y = b.toCaseFolded().toUcs4();
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    }
    return sign(x.size(), y.size());
}

int compareOrdered(const QString& left, const QString& right)
{
    const std::optional<int> leftDate = dateNumber(left);
    const std::optional<int> rightDate = dateNumber(right);
    if (leftDate && rightDate)
        return sign(*leftDate, *rightDate);
    // Zero stands for "not a number" as much as for the number 0.
    const double leftNumber = text::Val(left);
    const double rightNumber = text::Val(right);
    if (leftNumber != 0 && rightNumber != 0)
        return sign(leftNumber, rightNumber);
    return compareText(left, right);
}

/// One atom: "[value] operator \"comparison\"". Without a bracketed value
/// or an opening quote it cannot be read and is false.
bool evalAtom(const QString& atom)
{
    const qsizetype open = atom.indexOf(u'[');
    if (open < 0)
        return false;
    const qsizetype close = atom.indexOf(u']', open + 1);
    if (close < 0)
        return false;
    const qsizetype quote = atom.indexOf(u'"', close + 1);
    if (quote < 0)
        return false;
    // The comparison text is taken after the operator rather than between
    // the atom's first two quotes, so a value with a quote in it (a company
    // name, say) does not swallow it.
    const qsizetype endQuote = atom.indexOf(u'"', quote + 1);
    const QString value = text::Trim(atom.mid(open + 1, close - open - 1));
    const QString op = text::Trim(atom.mid(close + 1, quote - close - 1));
    const QString comparison =
        text::Trim(endQuote < 0 ? atom.mid(quote + 1) : atom.mid(quote + 1, endQuote - quote - 1));
    return SelectText_Condition(op, personalise::UnmarkAsText(value), personalise::UnmarkAsText(comparison));
}

/// One branch: its text when the condition holds and the text is not blank,
/// else nothing (a text that is exactly the "not taken" marker counts as not
/// taken). Only the condition is read for operators, never the text, so an
/// "<AND>" in the text cannot change the outcome.
std::optional<QStringView> evalBranch(QStringView branch)
{
    const qsizetype start = branch.indexOf(kBranchStart);
    if (start < 0)
        return std::nullopt;
    const QStringView body = before(before(before(branch.mid(start + kBranchStart.size()), kEndIf), kElse), kElseIf);
    if (isBlank(body) || body == FalseBranch || !SelectText_EvalExpression(branch.left(start + 1).toString()))
        return std::nullopt;
    return body;
}

/// The chosen text of one statement (without "<IF " and "</IF>"), or
/// nothing when no branch is taken.
std::optional<QStringView> chooseBranch(QStringView statement)
{
    if (const auto chosen = evalBranch(before(before(before(statement, kEndIf), kElse), kElseIf)))
        return chosen;
    for (qsizetype at = text::IndexOf(statement, kElseIf); at >= 0;) {
        const qsizetype from = at + kElseIf.size();
        at = text::IndexOf(statement, kElseIf, from);
        const QStringView piece = at < 0 ? statement.mid(from) : statement.mid(from, at - from);
        if (const auto chosen = evalBranch(before(piece, kEndIf)))
            return chosen;
    }
    const qsizetype elseAt = text::IndexOf(statement, kElse);
    if (elseAt >= 0) {
        const QStringView chosen = before(statement.mid(elseAt + kElse.size()), kEndIf);
        if (chosen != FalseBranch)
            return chosen;
    }
    return std::nullopt;
}

/// The line breaks that HTML needs only to lay out statements on separate
/// lines; any line end is accepted since HTML parts need not use CRs.
QString removeLayoutBreaks(QString t)
{
    static const QString lineEnds[] = {QStringLiteral("\r\n"), QStringLiteral("\r"), QStringLiteral("\n")};
    const QString br = QStringLiteral("<BR>");
    for (const QString& le : lineEnds)
        t = text::ReplaceAll(t, br + le + kIf, kIf);
    for (const QString& le : lineEnds)
        t = text::ReplaceAll(t, br + le + kElseIf, kElseIf);
    for (const QString& le : lineEnds)
        t = text::ReplaceAll(t, br + le + kElse, kElse);
    for (const QString& le : lineEnds)
        t = text::ReplaceAll(t, kEndIf + le + br, kEndIf);
    return t;
}

/// Where the statements of a text begin and end, from one reading of it:
/// every "<IF " and "</IF>" (letter case ignored, as text::IndexOf finds
/// them), and with `untilBreak` whether an HTML line break "<BR>" occurs.
/// Such a reading stops at the first break: the positions are then
/// incomplete, and only worth finding again once the layout breaks are
/// gone. Breaks that are not layout stay in the text, so the second reading
/// looks past them.
struct StatementMarks {
    std::vector<qsizetype> ifs;
    std::vector<qsizetype> endIfs;
    bool layoutBreak = false;
};

StatementMarks findMarks(QStringView t, bool untilBreak)
{
    static const QStringView keywords[] = {kIf, kEndIf, u"<BR>"};
    const std::span<const QStringView> wanted(keywords, untilBreak ? 3 : 2);
    StatementMarks marks;
    qsizetype which = 0;
    for (qsizetype at = text::IndexOfAny(t, wanted, 0, &which); at >= 0;
         at = text::IndexOfAny(t, wanted, at + 1, &which)) {
        if (which == 0)
            marks.ifs.push_back(at);
        else if (which == 1)
            marks.endIfs.push_back(at);
        else {
            // The breaks go first and the marks are looked for again.
            marks.layoutBreak = true;
            return marks;
        }
    }
    return marks;
}

/// Where a text's non-blank lines begin and end, and how many line ends
/// lie before and after them. A line ends at CR, LF or CRLF; a blank line
/// holds nothing but blanks and tabs.
struct OuterLines {
    bool anyText = false;
    qsizetype begin = 0;
    qsizetype end = 0;
    int leading = 0;
    int trailing = 0;
};

// Only the outer lines matter, so the text is read from both ends up to its
// first and last non-blank character.
OuterLines outerLines(QStringView s)
{
    OuterLines o;
    qsizetype lineStart = 0;
    qsizetype i = 0;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u' ' || c == u'\t')
            continue;
        if (c != u'\r' && c != u'\n')
            break;
        ++o.leading;
        if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n')
            ++i;
        lineStart = i + 1;
    }
    if (i == s.size())
        return o;
    o.anyText = true;
    o.begin = lineStart;
    qsizetype lineEnd = s.size();
    for (qsizetype j = s.size() - 1;; --j) {
        const QChar c = s[j];
        if (c == u' ' || c == u'\t')
            continue;
        if (c != u'\r' && c != u'\n')
            break;
        ++o.trailing;
        if (c == u'\n' && j > 0 && s[j - 1] == u'\r')
            --j;
        lineEnd = j;
    }
    o.end = lineEnd;
    return o;
}

/// The line end a text uses: CRLF when it has one, else LF when it has no
/// CR, else CR (the editor's).
QStringView lineEndOf(QStringView s)
{
    if (s.contains(u"\r\n"))
        return u"\r\n";
    if (!s.contains(u'\r') && s.contains(u'\n'))
        return u"\n";
    return u"\r";
}

void appendRepeated(QString& out, QStringView piece, int times)
{
    for (int i = 0; i < times; ++i)
        out += piece;
}

} // namespace

bool SelectText_Condition(const QString& op, const QString& value, const QString& comparison)
{
    if (op == u"*")
        return value.contains(comparison, CI);
    if (op == u"!*")
        return !value.contains(comparison, CI);
    if (op == u"=")
        return text::Equal(value, comparison);
    if (op == u"<>")
        return !text::Equal(value, comparison);
    // The composer once wrote "#?" and "?#"; documents may hold either form.
    if (op == u"!#" || op == u"#?")
        return value.startsWith(comparison, CI);
    if (op == u"#!" || op == u"?#")
        return value.endsWith(comparison, CI);
    if (op == u">")
        return compareOrdered(value, comparison) > 0;
    if (op == u"<")
        return compareOrdered(value, comparison) < 0;
    if (op == u">=")
        return compareOrdered(value, comparison) >= 0;
    if (op == u"<=")
        return compareOrdered(value, comparison) <= 0;
    return false;
}

bool SelectText_EvalExpression(const QString& condition)
{
    for (const QString& group : condition.split(kAnd, Qt::KeepEmptyParts, CI)) {
        bool any = false;
        for (const QString& atom : group.split(kOr, Qt::KeepEmptyParts, CI)) {
            if (evalAtom(atom)) {
                any = true;
                break;
            }
        }
        if (!any)
            return false;
    }
    return true;
}

QString SelectText(const QString& input)
{
    const OuterLines inputLines = outerLines(input);
    if (!inputLines.anyText)
        return input;

    QString t = input;
    StatementMarks marks = findMarks(t, true);
    if (marks.layoutBreak) {
        t = removeLayoutBreaks(t);
        marks = findMarks(t, false);
    }
    const QStringView all(t);

    QString result;
    if (!marks.ifs.empty() && !marks.endIfs.empty()) {
        result.reserve(t.size());
        result += all.left(marks.ifs.front());
        // Every "<IF " starts a piece: statements do not nest. Neither
        // keyword can begin inside the other, so each "</IF>" belongs to
        // the piece it begins in.
        size_t endIf = 0;
        for (size_t i = 0; i < marks.ifs.size(); ++i) {
            const qsizetype from = marks.ifs[i] + kIf.size();
            const qsizetype pieceEnd = i + 1 < marks.ifs.size() ? marks.ifs[i + 1] : all.size();
            while (endIf < marks.endIfs.size() && marks.endIfs[endIf] < from)
                ++endIf;
            const auto endIfAt = [&](size_t k) {
                return k < marks.endIfs.size() && marks.endIfs[k] < pieceEnd ? marks.endIfs[k] : -1;
            };
            const qsizetype first = endIfAt(endIf);
            const QStringView statement = text::TrimView(all.mid(from, (first < 0 ? pieceEnd : first) - from));
            // Only the text up to a second "</IF>" follows the statement.
            QStringView following;
            if (first >= 0) {
                const qsizetype second = endIfAt(endIf + 1);
                const qsizetype begin = first + kEndIf.size();
                following = all.mid(begin, (second < 0 ? pieceEnd : second) - begin);
            }
            if (const std::optional<QStringView> chosen = chooseBranch(statement))
                result += *chosen;
            if (!isBlank(following))
                result += following;
        }
    } else {
        result = t;
    }

    // Blank lines between statements are gone; the text's own leading and
    // trailing line breaks come back by count.
    const OuterLines resultLines = outerLines(result);
    if (!resultLines.anyText)
        return QString();
    const QStringView lineEnd = inputLines.leading + inputLines.trailing > 0 ? lineEndOf(input) : QStringView();
    if (resultLines.begin == 0 && inputLines.leading == 0) {
        result.truncate(resultLines.end);
        appendRepeated(result, lineEnd, inputLines.trailing);
        return result;
    }
    QString out;
    out.reserve(resultLines.end - resultLines.begin + (inputLines.leading + inputLines.trailing) * 2);
    appendRepeated(out, lineEnd, inputLines.leading);
    out += QStringView(result).mid(resultLines.begin, resultLines.end - resultLines.begin);
    appendRepeated(out, lineEnd, inputLines.trailing);
    return out;
}

} // namespace personalise
