// What both tools say of a recording the user may not read, each run
// against the same table. CRID_REPORT, CRID_EXPORT and CRID_WRAPPER select
// another build to test.

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "crid_builder.h"
#include "example_recordings.h"
#include "test_support.h"

namespace {

// Root may search any folder and read any file: as another user, a folder
// that may not be searched hides whether the recording is there, which is
// no "not found", and a file that may not be read fails.
TEST(UnreadableE2eTest, FolderAndFileTheUserMayNotRead) {
  struct Case {
    const char* what;
    const char* name;   // Of the recording, in the test's folder.
    const char* folder; // Made first, mode 0700, where not null.
    bool unreadable;    // The recording's mode is 0.
  };
  const Case cases[] = {
      {"a folder that may not be searched", "privat/aufnahme.crid", "privat", false},
      {"a file that may not be read", "geheim.crid", nullptr, true},
  };
  for (const Tool& tool : {kReport, kExport}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tool.name) + ": " + c.what);
      TempDir dir;
      if (c.folder) {
        ASSERT_EQ(mkdir(dir.file(c.folder).c_str(), 0700), 0);
      }
      const std::string path = dir.write(c.name, crid_bytes(abendjournal()));
      if (c.unreadable) {
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
      }
      expect_run(run_tool(tool, {path}, kUtc, unprivileged(dir)), 3, "",
                 std::string(tool.name) + ": " + path + ": Permission denied\n");
    }
  }
}

}  // namespace
