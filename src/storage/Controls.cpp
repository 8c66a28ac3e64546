/*
 * Holds the fixed item lists of the document's pop-up menus and the lookups over them. Each
 * accessor returns a span over a constant array, and the helpers take such a span with an index or
 * a stored row code. IntervalMs and GroupSize take their number from the item text itself, so the
 * label and the value cannot disagree. An index out of range gives an empty text, 0 or false.
 */
#include "Controls.h"

#include <iterator>

namespace controls {

namespace {
// Index 1 is the separator, so the SSL items keep the index values of TlsChoice.
constexpr Item kSSL[] = {{"SSL deactivated"}, {"-", 0, true}, {"SSL v2"}, {"SSL v2/3"}, {"SSL v3"}, {"TLS v1"}};
constexpr Item kConnections[] = {{"1"}, {"2"}, {"3"}, {"5"}, {"10"}, {"15"}, {"20"}, {"25"}};
constexpr Item kAuth[] = {{"Keine"}, {"POP"}, {"ESMTP"}, {"APOP"}};
constexpr Item kESMTPAuth[] = {{"Login"}, {"Plain"}, {"MD5 Challenge-Response"}};
// Row codes do not follow the order of the items: "300" and "400" carry 50 and 51 between codes 14
// and 15. A stored code must therefore be turned back into an index with IndexOfCode, never used
// as one.
constexpr Item kBulkNum[] = {
    {"Alle auf einmal", 0}, {"5", 1}, {"10", 2}, {"15", 3}, {"20", 4}, {"25", 5}, {"30", 6}, {"50", 7},
    {"60", 8}, {"90", 9}, {"100", 10}, {"150", 11}, {"190", 12}, {"200", 13}, {"250", 14}, {"300", 50},
    {"400", 51}, {"500", 15}, {"750", 16}, {"1000", 17}, {"1500", 18}, {"2000", 19}, {"2500", 20}, {"5000", 21}};
constexpr Item kInterval[] = {
    {"Kein", 0}, {"00:01", 1}, {"00:02", 2}, {"00:03", 50}, {"00:04", 51}, {"00:05", 3}, {"00:10", 4},
    {"00:15", 5}, {"00:20", 6}, {"00:25", 7}, {"00:30", 8}, {"00:45", 9}, {"01:00", 10}, {"02:00", 11},
    {"05:00", 12}, {"12:00", 13}, {"24:00", 14}};
constexpr Item kPrecedence[] = {{"Keine"}, {"Bulk"}, {"Junk"}, {"list"}};
constexpr Item kPriority[] = {{"Höchste"}, {"Hoch"}, {"Normal"}, {"Niedrig"}, {"Niedrigste"}};
constexpr Item kFormat[] = {{"Reiner Text"}, {"Text|HTML"}, {"Nur HTML"}, {"Webseite"}, {"Formatierter Text"}};
constexpr Item kEncoding[] = {{"Base64"}, {"UUEncode"}, {"MacBinary"}, {"BinHex"}, {"AppleSingle"}, {"AppleDouble"}};
} // namespace

std::span<const Item> smtpTls() { return kSSL; }
std::span<const Item> connectionChoices() { return kConnections; }
std::span<const Item> authentication() { return kAuth; }
std::span<const Item> smtpAuthMechanism() { return kESMTPAuth; }
std::span<const Item> groupSizeItem() { return kBulkNum; }
std::span<const Item> groupPauseItem() { return kInterval; }
std::span<const Item> precedence() { return kPrecedence; }
std::span<const Item> priority() { return kPriority; }
std::span<const Item> mailFormat() { return kFormat; }
std::span<const Item> attachmentEncoding() { return kEncoding; }

QString ItemText(std::span<const Item> items, int index)
{
    if (index < 0 || size_t(index) >= items.size())
        return {};
    return QString::fromUtf8(items[size_t(index)].text);
}

bool IsSelectable(std::span<const Item> items, long long index)
{
    return index >= 0 && size_t(index) < items.size() && !items[size_t(index)].separator;
}

// Returns 0 when no code matches, so an unknown stored code falls back to the first item.
int IndexOfCode(std::span<const Item> items, long long code)
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].code == code)
            return int(i);
    return 0;
}

// Worked example: "02:00" gives (2·3600 + 0·60)·1000 = 7,200,000 ms.
qint64 IntervalMs(int index)
{
    if (index <= 0 || size_t(index) >= std::size(kInterval))
        return 0;
    const QString hhmm = QString::fromLatin1(kInterval[size_t(index)].text);
    return (hhmm.left(2).toLongLong() * 3600 + hhmm.mid(3, 2).toLongLong() * 60) * 1000;
}

// Worked example: the item "150" gives 150. Index 0, "Alle auf einmal", returns 0 before its text
// is read.
int GroupSize(int index)
{
    if (index <= 0 || size_t(index) >= std::size(kBulkNum))
        return 0;
    return QString::fromLatin1(kBulkNum[size_t(index)].text).toInt();
}

} // namespace controls
