#include "StartupSettings.h"

namespace {
TStartupSettings& instance()
{
    static TStartupSettings settings;
    return settings;
}
} // namespace

const TStartupSettings& StartupSettings() { return instance(); }

TStartupSettings& MutableStartupSettings() { return instance(); }
