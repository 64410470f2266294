/*
 * Claims the update folder by a flock on a lock file inside it. Only a claimant that gets the lock
 * exclusively, without waiting, deletes the partial transfer files below the folder. Every
 * claimant then holds the lock shared until destruction, so a later claimant's exclusive try fails
 * while any earlier one lives.
 */
#include "StalePartFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "UpdaterEnv.h"
#include "ZqLib.h"
#include "ZqLog.h"

namespace fs = std::filesystem;

namespace {

constexpr char kLockName[] = "Trenby.lock";
constexpr int kMaxDepth = 4;  // the folder, res/, res/<catalogue>/ and one more

int RemovePartFiles(const fs::path& root) {
    int removed = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Directories at depth 4 or deeper are listed but not entered.
        if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
        std::error_code sec;
        // Symlinks are skipped even when they point at regular files, so only real files in the
        // tree are removed.
        if (!it->is_regular_file(sec) || it->is_symlink(sec)) continue;
        if (!UpdateFolderClaim::IsPartFileName(it->path().filename().string())) continue;
        if (fs::remove(it->path(), sec)) {
            ++removed;
            TRENBY_LOG(0, "UpdateFolderClaim", "stale partial file removed: %s", it->path().c_str());
        }
    }
    return removed;
}

}  // namespace

bool UpdateFolderClaim::IsPartFileName(const std::string& name) {
    const std::string suffix = ".part";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    size_t end = name.size() - suffix.size(), digits = end;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    // Needs at least one digit, a dot before them and a character before that dot: "a.png.42.part"
    // passes, "x.part" and ".5.part" fail.
    return digits < end && digits >= 2 && name[digits - 1] == '.';
}

UpdateFolderClaim::UpdateFolderClaim(const std::string& folder) {
    Dir::CreateDirectories(folder);
    std::string native = Dir::ToNativePath(folder);
    m_fd = open((native + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        TRENBY_LOG(2, "UpdateFolderClaim", "no lock file in %s", native.c_str());
        return;
    }
    // Alone: nothing writes below the folder, every partial file there is a leftover.
    if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) m_removed = RemovePartFiles(fs::path(native));
    // On the same descriptor this turns the exclusive lock into a shared one, retrying when a
    // signal interrupts the call.
    while (flock(m_fd, LOCK_SH) != 0 && errno == EINTR) {}
}

UpdateFolderClaim::~UpdateFolderClaim() {
    if (m_fd >= 0) close(m_fd);  // closing releases the lock
}
