#include <string>

#include <gtest/gtest.h>

#include "example_recordings.h"
#include "test_support.h"

namespace {

// The files in examples/ are exactly what the byte builder makes.
TEST(ExamplesTest, BundledFilesMatchTheirValues) {
  for (const Example& e : examples()) {
    EXPECT_EQ(read_file(std::string(CRID_SOURCE_DIR) + "/examples/" + e.file),
              crid_bytes(e.values()))
        << e.file << ": run build/tests/make_examples examples";
  }
}

}  // namespace
