// The update folder's claim: every updater holds the folder's lock file shared while it runs, and the one that
// finds no other updater running first removes the partial files of transfers ("<name>.<task id>.part") that
// an updater killed earlier left below the folder.
#pragma once

#include <string>

class UpdateFolderClaim {
public:
    // `folder`: GBK with a trailing '/', created when missing.
    explicit UpdateFolderClaim(const std::string& folder);
    ~UpdateFolderClaim();
    UpdateFolderClaim(const UpdateFolderClaim&) = delete;
    UpdateFolderClaim& operator=(const UpdateFolderClaim&) = delete;

    // Partial files removed when the claim was made; -1 when another updater held the folder.
    int Removed() const { return m_removed; }

    // True for a transfer's partial file name: "<name>.<digits>.part".
    static bool IsPartFileName(const std::string& name);

private:
    int m_fd = -1;
    int m_removed = -1;
};
