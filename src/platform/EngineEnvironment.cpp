/*
 * Holds the process-wide environment pointer. current() falls back to a default instance while
 * none is installed, and install swaps the pointer and returns the previous one so that a test can
 * restore it.
 */
#include "EngineEnvironment.h"

#include <QFile>

#include <utility>

namespace engine {

namespace {
Environment*& installed()
{
    static Environment* env = nullptr;
    return env;
}
} // namespace

Environment& Environment::current()
{
    static Environment standard;
    Environment* env = installed();
    return env ? *env : standard;
}

void Environment::KeepLocalTimeZone()
{
    if (qEnvironmentVariableIsEmpty("TZ") && QFile::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
}

Environment* Environment::install(Environment* env)
{
    return std::exchange(installed(), env);
}

} // namespace engine
