/*
 * Renders the two file records as debug text through DebugStruct, one named field after another;
 * the check record's form also shows the expected SHA-1.
 */
#include "utils/file_tasks.hpp"

#include "utils/debug_format.hpp"

namespace korvel {

std::string DownloadTask::debug(bool pretty) const {
  return DebugStruct("DownloadTask", pretty)
      .field("size", size)
      .field("url", url)
      .field("path", path)
      .finish();
}

std::string FileCheckTask::debug(bool pretty) const {
  return DebugStruct("FileCheckTask", pretty)
      .field("size", size)
      .field("url", url)
      .field("path", path)
      .field("sha1", sha1)
      .finish();
}

}  // namespace korvel
