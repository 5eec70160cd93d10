// Signature facts attached to files, and the system's catalogs.
#pragma once
namespace winsim {
struct TrustStore {};
}  // namespace winsim
