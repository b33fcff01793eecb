// Temporaries of whole-file replacement.
//
// An output is written under a temporary name beside the file it replaces,
// in the same directory and so on the same file system, and renamed over it
// once complete.  The temporary is ".<name>.quornavel-partial-<pid>-<n>";
// its writer holds an flock on it for as long as it may still rename it, so
// a temporary that is not locked belongs to a run that was killed and can be
// removed.
#ifndef QUORNAVEL_TEXTIO_PARTIAL_FILES_H_
#define QUORNAVEL_TEXTIO_PARTIAL_FILES_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace quornavel::textio {

// A new temporary for the file `target` of the directory open as `dir_fd`,
// created in it, locked and owned by this process; returns its descriptor
// and sets `name` to its name in that directory.  Returns -1 with errno set
// when it cannot be created.  Held by a descriptor, the directory may be
// renamed meanwhile: the temporary stays beside the file it replaces.
int create_partial(int dir_fd, const std::string& target, std::string& name);

// The same for `target` named by a path.
int create_partial(const std::filesystem::path& target, std::filesystem::path& path);

// True when `name` is the name of a temporary of some file.
bool is_partial_name(std::string_view name);

// Removes the temporaries left in `dir` by runs that were killed, and those
// left beside the files that the symbolic links in `dir` point to.  A
// temporary still held by a living writer is left alone.  Errors are
// ignored: what cannot be removed now is tried again by the next run.
void remove_stale_partials(const std::filesystem::path& dir);

}  // namespace quornavel::textio

#endif  // QUORNAVEL_TEXTIO_PARTIAL_FILES_H_
