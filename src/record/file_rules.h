// How a path is judged where others may write: the kernel's rules for
// links in shared sticky folders, applied by the tools themselves, so that
// they hold for root and where the kernel's protection is switched off.
#ifndef CRID_RECORD_FILE_RULES_H_
#define CRID_RECORD_FILE_RULES_H_

#include <sys/types.h>

#include <string>

// Whether `name` ends in `suffix` (".crid", ".nfo").
inline bool ends_with(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Links followed before giving up, as the kernel does.
constexpr int kMostLinks = 40;

// The folder that holds `path`: everything before its last slash, "/" for
// a name just below the root, "." for a name without one.
std::string folder_of(const std::string& path);

// Whether the object at `path`, owned by `owner`, may be trusted there: in
// a folder that is sticky and writable by others (/tmp) only when it
// belongs to the caller or to the folder's owner; otherwise false with
// errno EACCES. `shared` tells whether the folder is such a folder. A
// folder that cannot be looked at trusts nothing (errno from stat).
bool trusted_in_folder(const std::string& path, uid_t owner, bool& shared);

// Replaces `path`, a symbolic link, by its target, taken relative to the
// link's folder. False with errno when the link cannot be read.
bool follow_link(std::string& path);

// Checks the links that `path` leads through, up to the object at its
// end, by trusted_in_folder: 0 when each may be followed, else the reason
// (EACCES, ELOOP). A link that cannot be looked at ends the check; opening
// the path then tells what is there.
int check_links(const std::string& path);

#endif  // CRID_RECORD_FILE_RULES_H_
