#include "unpack/stage_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/stage_files.h"

namespace pelna::unpack {
namespace {

// Only the errors that say the directory takes no unnamed file at all turn stage files
// named for the rest of the run; a full disk or a missing right fails this one alone.
TEST(StageFile, UnnamedRefusedForTheDirectoryOnlyByItsKind) {
  const struct {
    int error;
    bool want;
  } rows[] = {
      {EOPNOTSUPP, true},  // the file system has no O_TMPFILE
      {EISDIR, true},      // a kernel without O_TMPFILE takes it for O_DIRECTORY
      {EINVAL, true},      // ...or refuses the flags
      {ENOSPC, false}, {EDQUOT, false}, {EACCES, false}, {EMFILE, false}, {ENFILE, false}, {EROFS, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::strerror(row.error));
    EXPECT_EQ(refusesUnnamed(row.error), row.want);
  }
}

// Linking by descriptor needs CAP_DAC_READ_SEARCH (EPERM without, ENOENT on older kernels):
// then through /proc; a name already there is no failure; any other error fails the placing.
TEST(StageFile, DescriptorLinkFallsBackOnlyWhereItIsNotAllowed) {
  const struct {
    int error;
    LinkFallback want;
  } rows[] = {
      {EEXIST, LinkFallback::nameTaken},    {EPERM, LinkFallback::throughProc},
      {ENOENT, LinkFallback::throughProc},  {ENOSPC, LinkFallback::failure},
      {EACCES, LinkFallback::failure},      {EXDEV, LinkFallback::failure},
      {EMLINK, LinkFallback::failure},      {EROFS, LinkFallback::failure},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::strerror(row.error));
    EXPECT_EQ(afterDescriptorLink(row.error), row.want);
  }
}

}  // namespace
}  // namespace pelna::unpack
