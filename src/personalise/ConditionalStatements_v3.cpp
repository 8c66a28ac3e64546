#include "ConditionalStatements_v3.h"

#include "platform/Text.h"

#include <QDate>
#include <QLocale>
#include <QStringList>
#include <optional>
#include <vector>

namespace ConditionalStatements_v3 {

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
QString before(const QString& s, const QString& marker)
{
    const qsizetype at = text::IndexOf(s, marker);
    return at < 0 ? s : s.left(at);
}

/// `s` after the first `marker`, or "" without one.
QString after(const QString& s, const QString& marker)
{
    const qsizetype at = text::IndexOf(s, marker);
    return at < 0 ? QString() : s.mid(at + marker.size());
}

bool isBlank(const QString& s)
{
    return text::Trim(s).isEmpty();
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
    return SelectText_Condition(op, value, comparison);
}

/// One branch: its text when the condition holds and the text is not blank,
/// else the "not taken" marker. Only the condition is read for operators,
/// never the text, so an "<AND>" in the text cannot change the outcome.
QString evalBranch(const QString& branch)
{
    const qsizetype start = branch.indexOf(kBranchStart);
    if (start < 0)
        return FalseBranch;
    const QString condition = branch.left(start + 1);
    const QString body = before(before(before(branch.mid(start + kBranchStart.size()), kEndIf), kElse), kElseIf);
    if (isBlank(body) || !SelectText_EvalExpression(condition))
        return FalseBranch;
    return body;
}

/// The chosen text of one statement (without "<IF " and "</IF>"), or
/// nothing when no branch is taken.
std::optional<QString> chooseBranch(const QString& statement)
{
    QString chosen = evalBranch(before(before(before(statement, kEndIf), kElse), kElseIf));
    if (chosen != FalseBranch)
        return chosen;
    if (statement.contains(kElseIf, CI)) {
        const QStringList pieces = statement.split(kElseIf, Qt::KeepEmptyParts, CI);
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            chosen = evalBranch(before(pieces[i], kEndIf));
            if (chosen != FalseBranch)
                return chosen;
        }
    }
    if (statement.contains(kElse, CI)) {
        chosen = before(after(statement, kElse), kEndIf);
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

/// Where a text's non-blank lines begin and end, and how many line ends
/// lie before and after them.
struct OuterLines {
    bool anyText = false;
    qsizetype begin = 0;
    qsizetype end = 0;
    int leading = 0;
    int trailing = 0;
    QString lineEnd = QStringLiteral("\r");
};

OuterLines outerLines(const QString& s)
{
    OuterLines o;
    if (s.contains(QStringLiteral("\r\n")))
        o.lineEnd = QStringLiteral("\r\n");
    else if (!s.contains(u'\r') && s.contains(u'\n'))
        o.lineEnd = QStringLiteral("\n");

    std::vector<std::pair<qsizetype, qsizetype>> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\r' || s[i] == u'\n') {
            lines.emplace_back(start, i);
            if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    lines.emplace_back(start, s.size());

    const auto blank = [&](const std::pair<qsizetype, qsizetype>& line) {
        return isBlank(s.mid(line.first, line.second - line.first));
    };
    qsizetype first = 0;
    while (first < qsizetype(lines.size()) && blank(lines[first]))
        ++first;
    if (first == qsizetype(lines.size()))
        return o;
    qsizetype last = qsizetype(lines.size()) - 1;
    while (blank(lines[last]))
        --last;
    o.anyText = true;
    o.begin = lines[first].first;
    o.end = lines[last].second;
    o.leading = int(first);
    o.trailing = int(qsizetype(lines.size()) - 1 - last);
    return o;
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
    if (text::IndexOf(t, u"<BR>") >= 0)
        t = removeLayoutBreaks(t);

    QString result;
    const qsizetype firstIf = text::IndexOf(t, kIf);
    if (firstIf >= 0 && text::IndexOf(t, kEndIf) >= 0) {
        result = t.left(firstIf);
        const QStringList pieces = text::Split(t.mid(firstIf + kIf.size()), kIf);
        for (const QString& piece : pieces) {
            const QString statement = text::Trim(before(piece, kEndIf));
            // Only the text up to a second "</IF>" follows the statement.
            const QString following = before(after(piece, kEndIf), kEndIf);
            if (const std::optional<QString> chosen = chooseBranch(statement))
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
    return inputLines.lineEnd.repeated(inputLines.leading)
        + result.mid(resultLines.begin, resultLines.end - resultLines.begin)
        + inputLines.lineEnd.repeated(inputLines.trailing);
}

} // namespace ConditionalStatements_v3
