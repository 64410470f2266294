// Holds the one-pass readers of the enter-room reply and the user list to the tree readers they replaced:
// the same bytes through both (as they arrive, as the object of either command, and parsed by the objects
// themselves) must give the same records; any difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "TreeRoomReaders.h"
#include "ZqLog.h"

namespace {

void Same(const CZQMessage* a, const CZQMessage* b, const char* path) {
    const std::string d = tree_readers::Difference(a, b);
    if (d.empty()) return;
    fprintf(stderr, "%s: the readers differ in %s\n", path, d.c_str());
    abort();
}

void Built(const std::string& body) {
    std::unique_ptr<CZQMessage> fresh(
        CZQMsgFactory::BuildFromString(body.data(), CZQMsgFactory::GetRegistry(), static_cast<int>(body.size())));
    std::unique_ptr<CZQMessage> tree(tree_readers::Build(body.data(), static_cast<int>(body.size())));
    // The tree readers know only these two commands.
    const bool mine = dynamic_cast<CZQEnterRoomMsg*>(fresh.get()) || dynamic_cast<CZQGetRoomUserMsg*>(fresh.get());
    if (tree || mine) Same(fresh.get(), tree.get(), "factory");
}

template <class M>
void Parsed(const std::string& body) {
    M fresh, tree;
    fresh.Parse(body.data(), static_cast<int>(body.size()));
    tree_readers::Parse(tree, body.data(), static_cast<int>(body.size()));
    Same(&fresh, &tree, "parse");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static std::string folder = (std::filesystem::temp_directory_path() / "varnet-fuzz-XXXXXX").string();
    if (mkdtemp(folder.data())) {
        setenv("VARNET_DATA_DIR", folder.c_str(), 1);
        LogSetFolder(folder + "/log");
    }
    LogSetMaxFileSize(1 << 20);
    CZQMsgFactory::GetRegistry();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    Built(body);
    Parsed<CZQEnterRoomMsg>(body);
    Parsed<CZQGetRoomUserMsg>(body);
    if (size == 0) return 0;
    // The first byte picks the command the rest is the members of.
    const std::string rest = body.substr(1);
    Built(std::string(data[0] & 1 ? "{\"cmd\":\"enterroom\"," : "{\"cmd\":\"getroomuser\",") + rest);
    return 0;
}
