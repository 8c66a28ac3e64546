#pragma once
// What the delivery report says about this computer: the operating-system
// version and the processor speed.

#include <QByteArray>
#include <QString>

namespace sysinfo {

/// major*100 + minor*10 + patch of a version text, minor and patch capped
/// at 9 ("12" gives 1200, "10.4.8" 1048, "24.04" 2440); 0 when no number.
int SystemVersionOf(const QString& version);

/// The "cpu MHz" of the first processor listed in a /proc/cpuinfo text,
/// rounded; 0 when none is listed.
int ComputerSpeedOf(const QByteArray& cpuinfo);

/// SystemVersion of this system (from QSysInfo::productVersion()).
int SystemVersion();
/// ComputerSpeed of this machine in MHz (from /proc/cpuinfo), 0 when unknown.
int ComputerSpeed();

} // namespace sysinfo
