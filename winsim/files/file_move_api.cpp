// MoveFileExW: renaming a file within the simulated volume, replacing the
// target when asked to.
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/core/unmodeled.h"
#include "winsim/files/redirection.h"
#include "winsim/win32.h"

using winsim::FileSystem;
using winsim::Machine;

namespace {

const DWORD kModeledFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
// The move itself shares everything, which leaves the decision to the share modes of the other
// opens.
const DWORD kMoveShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Another open of the file that does not share deletion keeps it where it is.
bool MayMove(const FileSystem::Node& node) {
  return winsim::SharingAllows(Machine::Current().handles, node, DELETE, kMoveShare);
}

}  // namespace

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
  if (!existingFileName || !newFileName) winsim::Unmodeled("MoveFileExW without both names");
  if (flags & ~kModeledFlags) winsim::Unmodeled("MoveFileExW flags other than replace-existing and write-through");
  FileSystem& files = Machine::Current().files;
  if (!*existingFileName || !*newFileName) return winsim::Fail(ERROR_PATH_NOT_FOUND, FALSE);

  FileSystem::Resolved from = files.Resolve(winsim::PathForToolCall("MoveFileExW", existingFileName));
  if (from.error) return winsim::Fail(from.error, FALSE);
  if (!from.node) return winsim::Fail(ERROR_FILE_NOT_FOUND, FALSE);
  if (from.node->directory) winsim::Unmodeled("MoveFileExW of a folder");
  FileSystem::Resolved to = files.Resolve(winsim::PathForToolCall("MoveFileExW", newFileName));
  if (to.error) return winsim::Fail(to.error, FALSE);
  // Both names lead to one node, so there is nothing to move; without this stop the file would
  // count as its own obstacle below.
  if (to.node == from.node) return TRUE;

  if (to.node) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return winsim::Fail(ERROR_ALREADY_EXISTS, FALSE);
    if (to.node->directory || (to.node->attributes & FILE_ATTRIBUTE_READONLY))
      return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
    // An open target gives ERROR_ACCESS_DENIED, an open source ERROR_SHARING_VIOLATION.
    if (!MayMove(*to.node)) return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  if (!MayMove(*from.node)) return winsim::Fail(ERROR_SHARING_VIOLATION, FALSE);

  // The checks are complete, so a refused move leaves the tree untouched. The node is hung
  // elsewhere and not copied: bytes, attributes and open handles go with it.
  std::shared_ptr<FileSystem::Node> moving = from.node;
  from.parent->children.erase(winsim::FoldName(from.leaf));
  moving->name = to.leaf;
  // parent and the children entry must change together, since the tree is linked both ways.
  moving->parent = to.parent;
  // The assignment also drops a replaced target from the folder; its node then lives on only
  // through handles still open on it.
  to.parent->children[winsim::FoldName(to.leaf)] = moving;
  return TRUE;
}
