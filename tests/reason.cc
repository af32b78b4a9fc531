// Prints the C library's text for each error named (ELOOP, ...), a line
// each. Built with the programs under test, so that the end-to-end tests
// expect the reasons of the C library those programs carry, whatever the
// error's number on their machine.
#include <cstdio>
#include <cstring>

#include "errno_names.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const ErrnoName* found = nullptr;
    for (const ErrnoName& e : kErrnoNames) {
      if (std::strcmp(e.name, argv[i]) == 0) found = &e;
    }
    if (!found) {
      std::fprintf(stderr, "reason: unknown error name %s\n", argv[i]);
      return 1;
    }
    std::printf("%s\n", std::strerror(found->number));
  }
  return 0;
}
