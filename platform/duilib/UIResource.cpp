/*
 * Finds and reads skin resources on disk and inside zip archives. ResolvePathNoCase repairs the
 * letter case of a path one component at a time, and ReadWholeFile loads a regular file up to a
 * size limit. ReadZipEntry keeps one parsed Archive per archive path in a process-wide cache. It
 * reparses an archive only when the file's modification time or size changes. An Archive indexes
 * its entries by lower-cased name once, then seeks to and inflates one entry per request, checking
 * its size and CRC before handing the bytes out.
 */
#include "UIResource.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace DuiLib {

// A path that stats as given comes back unchanged apart from the separators. Otherwise each
// component is tried as written and, failing that, replaced by the first directory entry that
// matches it ignoring case. A component with no match keeps its spelling. Empty components from
// doubled slashes are dropped. Example: "Skin\\Main.XML" becomes "Skin/Main.XML" and fails to
// stat; "Skin" matches "skin" in ".", then "Main.XML" matches "main.xml" in "skin/", giving
// "skin/main.xml".
std::string ResolvePathNoCase(const std::string& in) {
    std::string path = in;
    for (char& c : path)
        if (c == '\\') c = '/';
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) == 0) return path;
    std::string out = path[0] == '/' ? "/" : "";
    size_t i = path[0] == '/' ? 1 : 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string comp = path.substr(i, j - i);
        i = j + 1;
        if (comp.empty()) continue;
        std::string candidate = out + comp;
        if (stat(candidate.c_str(), &st) != 0) {
            DIR* d = opendir(out.empty() ? "." : out.c_str());
            if (d) {
                while (dirent* e = readdir(d)) {
                    if (strcasecmp(e->d_name, comp.c_str()) == 0) {
                        candidate = out + e->d_name;
                        break;
                    }
                }
                closedir(d);
            }
        }
        out = candidate;
        if (j < path.size()) out += "/";
    }
    return out;
}

// Fails before opening when the path is not a regular file or is larger than maxBytes, leaving out
// untouched. A short read leaves out holding only the bytes read and returns false.
bool ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (size_t)st.st_size > maxBytes) return false;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out.resize((size_t)st.st_size);
    size_t n = out.empty() ? 0 : fread(&out[0], 1, out.size(), f);
    fclose(f);
    out.resize(n);
    return n == (size_t)st.st_size;
}

namespace {

// ASCII-only lowering, independent of the locale, so zip names compare the same everywhere.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Opened without passing the descriptor to the programs this one starts.
voidpf OpenReadOnly(voidpf, const void* path, int) {
    return fopen64(static_cast<const char*>(path), "rbe");
}

// A zip archive read with minizip: its directory once (ZIP64 included), an entry when asked. Stored and
// deflated entries, no encryption; an entry's data lies before the directory, and its size and CRC hold.
struct Archive {
    // Open gives up on an archive with more than 2^20 entries rather than indexing it.
    static constexpr size_t kMaxEntries = size_t(1) << 20;
    unzFile zip = nullptr;
    time_t mtime = 0;
    off_t size = 0;
    // Offset of the first central-directory record, taken right after unzGoToFirstFile. Read
    // accepts only entry data that ends at or before it.
    ZPOS64_T dirStart = 0;
    std::map<std::string, unz64_file_pos> entries;  // by lower-case name; the first of equal names
    ~Archive() {
        if (zip) unzClose(zip);
    }

    bool Open(const std::string& path) {
        zlib_filefunc64_def io;
        fill_fopen64_filefunc(&io);
        io.zopen64_file = OpenReadOnly;
        zip = unzOpen2_64(path.c_str(), &io);
        if (!zip) return false;
        // Zip stores name lengths in 16 bits, so 65536 bytes holds any name; the min below still
        // guards the copy.
        std::vector<char> name(65536);
        int rc = unzGoToFirstFile(zip);
        dirStart = unzGetOffset64(zip);
        for (; rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
            unz_file_info64 info;
            unz64_file_pos pos;
            if (entries.size() >= kMaxEntries ||
                unzGetCurrentFileInfo64(zip, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) !=
                    UNZ_OK ||
                unzGetFilePos64(zip, &pos) != UNZ_OK) {
                return false;
            }
            // emplace never overwrites, so a later entry whose name differs only in case stays
            // unreachable.
            entries.emplace(Lower(std::string(name.data(), std::min<size_t>(info.size_filename, name.size()))), pos);
        }
        // An archive with no entries also ends with UNZ_END_OF_LIST_OF_FILE and opens with an
        // empty index; any other code means the walk stopped early.
        return rc == UNZ_END_OF_LIST_OF_FILE;
    }

    bool Read(const unz64_file_pos& at, std::string& out, size_t maxBytes) {
        unz64_file_pos pos = at;
        unz_file_info64 info;
        if (unzGoToFilePos64(zip, &pos) != UNZ_OK ||
            unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            return false;
        }
        // Rejects encrypted entries (flag bit 0), methods other than stored and deflate, entries
        // larger than maxBytes, and stored entries whose two sizes disagree.
        if ((info.flag & 1) || (info.compression_method != 0 && info.compression_method != Z_DEFLATED) ||
            info.uncompressed_size > maxBytes ||
            (info.compression_method == 0 && info.compressed_size != info.uncompressed_size) ||
            unzOpenCurrentFile(zip) != UNZ_OK) {
            return false;
        }
        const ZPOS64_T dataAt = unzGetCurrentFileZStreamPos64(zip);
        // The subtraction runs only after dataAt <= dirStart is known, so it cannot wrap. An entry
        // failing this reads nothing and returns false.
        bool whole = dataAt <= dirStart && info.compressed_size <= dirStart - dataAt;
        std::string data(whole ? size_t(info.uncompressed_size) : 0, '\0');
        size_t done = 0;
        while (whole && done < data.size()) {
            const int n =
                unzReadCurrentFile(zip, &data[done], unsigned(std::min<size_t>(data.size() - done, 1u << 20)));
            if (n <= 0) whole = false;
            else done += size_t(n);
        }
        char more;
        // After exactly uncompressed_size bytes, one more read must return 0. An entry holding
        // more data than its header says is refused.
        whole = whole && unzReadCurrentFile(zip, &more, 1) == 0;
        // Closing after the last byte compares the CRC.
        const bool crcOk = unzCloseCurrentFile(zip) == UNZ_OK;
        if (!whole || !crcOk) return false;
        out.swap(data);
        return true;
    }
};

// Keyed by the zipPath string exactly as callers pass it, so two spellings of one file get two
// entries.
std::map<std::string, std::unique_ptr<Archive>>& Cache() {
    static std::map<std::string, std::unique_ptr<Archive>> c;
    return c;
}
}  // namespace

void ResetZipCache() {
    Cache().clear();
}

bool ReadZipEntry(const std::string& zipPath, const std::string& nameIn, std::string& out, size_t maxBytes) {
    struct stat st;
    if (zipPath.empty() || stat(zipPath.c_str(), &st) != 0) return false;
    auto& slot = Cache()[zipPath];
    // The stat taken above decides freshness. A rewritten archive with the same size and
    // modification time keeps its old index until ResetZipCache.
    if (!slot || slot->mtime != st.st_mtime || slot->size != st.st_size) {
        slot.reset(new Archive);
        // An archive that fails to open is cached with no entries, so lookups in it fail quietly
        // until the file's time or size changes.
        if (!slot->Open(zipPath)) slot->entries.clear();
        slot->mtime = st.st_mtime;
        slot->size = st.st_size;
    }
    // Normalises the request the same way the index was built: "/Skin\\Main.XML" is looked up as
    // "skin/main.xml".
    std::string name = nameIn;
    for (char& c : name)
        if (c == '\\') c = '/';
    while (!name.empty() && name[0] == '/') name.erase(0, 1);
    auto it = slot->entries.find(Lower(name));
    if (it == slot->entries.end()) return false;
    std::string data;
    if (!slot->Read(it->second, data, maxBytes)) return false;
    out.swap(data);
    return true;
}

}  // namespace DuiLib
