// Error numbers by name, for asking a program of another build (another
// machine, whose numbers differ) for its C library's text of the same
// error: reason() in test_support.h and the program of reason.cc.
#ifndef CRID_TESTS_ERRNO_NAMES_H_
#define CRID_TESTS_ERRNO_NAMES_H_

#include <cerrno>

struct ErrnoName {
  const char* name;
  int number;
};

constexpr ErrnoName kErrnoNames[] = {
    {"EACCES", EACCES}, {"EEXIST", EEXIST},   {"EIO", EIO},       {"EISDIR", EISDIR},
    {"ELOOP", ELOOP},   {"ENAMETOOLONG", ENAMETOOLONG},           {"ENOENT", ENOENT},
    {"ENOSPC", ENOSPC}, {"ENOTDIR", ENOTDIR}, {"ENXIO", ENXIO},   {"EPERM", EPERM},
    {"EROFS", EROFS},   {"EXDEV", EXDEV},     {"EBADF", EBADF},
};

#endif  // CRID_TESTS_ERRNO_NAMES_H_
