// The SDK's plugin base, compiled into (and exported from) every plugin library: it comes
// with the SDK as a static library that each plugin links (VeltranePluginBase).
#include "host/plugin_sdk.h"

namespace HostSdk::Plugin {

PluginBase::PluginBase() = default;
PluginBase::PluginBase(const PluginBase& other) = default;
PluginBase::PluginBase(PluginBase&& other) noexcept = default;
PluginBase& PluginBase::operator=(const PluginBase& other) = default;
PluginBase& PluginBase::operator=(PluginBase&& other) noexcept = default;
// Members are destroyed in reverse order: gameWrapperRef first, then cvarManagerRef.
PluginBase::~PluginBase() = default;

void PluginBase::onLoad() {}
void PluginBase::onUnload() {}

}  // namespace HostSdk::Plugin
