/*
 * Turns a version text and a /proc/cpuinfo text into the numbers shown in the delivery report. The
 * parsers take text, so they work apart from the readers of the live system.
 */
#include "SystemInfo.h"

#include "LineReader.h"
#include "Text.h"

#include <QFile>
#include <QSysInfo>
#include <algorithm>
#include <cmath>

namespace sysinfo {

int SystemVersionOf(const QString& version)
{
    const QStringList parts = version.split(u'.');
    const auto part = [&parts](qsizetype i) {
        // A missing part counts as 0; "04" gives 4 and "4b" gives 4 through IntVal.
        return i < parts.size() ? std::clamp<long long>(text::IntVal(parts[i]), 0, 9999) : 0;
    };
    // "10.14.3" gives 10*100 + min(14,9)*10 + 3 = 1093.
    return int(part(0) * 100 + std::min(part(1), 9LL) * 10 + std::min(part(2), 9LL));
}

int ComputerSpeedOf(const QByteArray& cpuinfo)
{
    LineReader lines(cpuinfo);
    QByteArray line;
    while (lines.next(line)) {
        const qsizetype colon = line.indexOf(':');
        // Only the first "cpu MHz" line counts; "2400.517" is clamped to 0..1e6 and rounded to
        // 2401.
        if (colon > 0 && line.left(colon).trimmed() == "cpu MHz")
            return int(std::lround(std::clamp(text::Val(QString::fromLatin1(line.mid(colon + 1))), 0.0, 1e6)));
    }
    return 0;
}

int SystemVersion()
{
    return SystemVersionOf(QSysInfo::productVersion());
}

int ComputerSpeed()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    // A size-less /proc file: read until the end, not by its reported size.
    return file.open(QIODevice::ReadOnly) ? ComputerSpeedOf(file.readAll()) : 0;
}

} // namespace sysinfo
