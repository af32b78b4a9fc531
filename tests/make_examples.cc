// make_examples DIR: writes the bundled example recordings into DIR.

#include <cstdio>
#include <fstream>
#include <string>

#include "example_recordings.h"

// Serializes each example in turn and stops at the first failure, keeping files already written;
// DIR must exist.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_examples DIR\n");
    return 1;
  }
  for (const Example& e : examples()) {
    std::ofstream out(std::string(argv[1]) + "/" + e.file, std::ios::binary);
    out << crid_bytes(e.values());
    // Catches a failed open as well as a failed write, which the destructor would swallow.
    if (!out.flush()) {
      std::fprintf(stderr, "make_examples: cannot write %s\n", e.file);
      return 1;
    }
  }
  return 0;
}
