#include "winsim/model/file_system.h"
namespace winsim {
struct FileSystem::Node {};
FileSystem::FileSystem() {}
FileSystem::~FileSystem() {}
}  // namespace winsim
