#include "EngineEnvironment.h"

#include <QFile>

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

void Environment::install(Environment* env)
{
    installed() = env;
}

} // namespace engine
