// Which tool the machine is the platform of: the 32-bit tool (on 32-bit
// Windows, or under WOW64 when SystemSettings::wow64 says so) or, in a build
// configured with KARVELON_TOOL_64BIT, the 64-bit tool on 64-bit Windows.
// It is fixed when the build is configured, as the product's own width is,
// and the SDK-shaped types of winsim/api (CONTEXT above all) follow it.
#pragma once

namespace winsim {

#if defined(KARVELON_TOOL_64BIT)
constexpr bool kTool64Bit = true;
#else
constexpr bool kTool64Bit = false;
#endif

}  // namespace winsim
