// Entering a room as a user does: the real program on a display against the local stack, signed in as a guest
// in the lobby; the home page's room link clicked, and the time until the room window's user lists are built
// (the program's own log stamp of it), for 20 entries into rooms of 1,000, 5,000 and 10,000 users in turn,
// each room left by its close button before the next entry. Anchor: another client of the same service asks
// for the same list (an HTTP request, the answer read by jsoncpp) and a GtkTreeView is filled with its rows in
// the lists' order and drawn. Without $DISPLAY an Xvfb child is started; needs xdotool (skipped without).
#include <benchmark/benchmark.h>

#include <gtk/gtk.h>
#include <json/value.h>
#include <time.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "BenchDisplay.h"
#include "BenchFigures.h"
#include "E2eDriver.h"
#include "ZqLib.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRoom = testenv::Stack::kBusyRoom;
constexpr int kEntries = 20;
constexpr int kSizes[] = {1000, 5000, 10000};
constexpr uint32_t kFirstUid = 600000;

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Wall-clock milliseconds, as the program's log stamps them.
double WallMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The stamps ("YYYY-MM-DD HH:MM:SS.mmm", local time) of the log lines that hold `text`, in wall-clock ms.
std::vector<double> Stamps(const std::string& log, const std::string& text) {
    std::vector<double> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) == std::string::npos) continue;
        size_t at = line.find_first_of("0123456789");
        tm t{};
        int ms = 0;
        if (at == std::string::npos || sscanf(line.c_str() + at, "%d-%d-%d %d:%d:%d.%d", &t.tm_year, &t.tm_mon,
                                              &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec, &ms) != 7)
            continue;
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        t.tm_isdst = -1;
        out.push_back(double(mktime(&t)) * 1e3 + ms);
    }
    return out;
}

// The room's audience: the first n of the bench's users, besides whoever else is in the room.
void SetAudience(testenv::Stack& stack, int n) {
    stack.Rooms().WithData([n](testenv::SvcData& d) {
        d.rooms[kRoom].maxcnt = 1000000;
        std::set<uint32_t>& users = d.rooms[kRoom].users;
        for (auto it = users.lower_bound(kFirstUid); it != users.end() && *it < kFirstUid + 100000;)
            it = users.erase(it);
        for (uint32_t i = 0; i < uint32_t(n); ++i) {
            const uint32_t uid = kFirstUid + i;
            testenv::SvcUser& u = d.users[uid];
            if (u.uid == 0) {
                u.uid = uid;
                u.nickname = "user" + std::to_string(uid);
                u.beautyid = uid + 500000;
                static const uint32_t levels[] = {100, 200, 300, 400, 500, 600, 900, 1000, 1300, 1600};
                u.level = levels[i % 10];
                u.chatid = std::to_string(uid) + "_chat";
            }
            users.insert(uid);
        }
    });
}

// The anchor's view: a GtkTreeView on a GtkListStore (level, name and id columns).
struct TreeRows {
    GtkWidget* window = gtk_offscreen_window_new();
    GtkListStore* store = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);

    TreeRows() {
        gtk_window_set_default_size(GTK_WINDOW(window), 220, 560);
        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
        const char* titles[] = {"level", "name", "id"};
        for (int c = 0; c < 3; ++c)
            gtk_tree_view_append_column(
                GTK_TREE_VIEW(view),
                gtk_tree_view_column_new_with_attributes(titles[c], gtk_cell_renderer_text_new(), "text", c, nullptr));
        gtk_container_add(GTK_CONTAINER(scroll), view);
        gtk_container_add(GTK_CONTAINER(window), scroll);
        gtk_widget_show_all(window);
    }
    ~TreeRows() {
        gtk_widget_destroy(window);
        g_object_unref(store);
    }
    // The list's rows, highest level first, then by id; then drawn.
    void Fill(const Json::Value& list) {
        std::vector<const Json::Value*> rows;
        for (const Json::Value& u : list) rows.push_back(&u);
        std::stable_sort(rows.begin(), rows.end(), [](const Json::Value* a, const Json::Value* b) {
            const unsigned la = (*a)["level"].asUInt(), lb = (*b)["level"].asUInt();
            return la != lb ? la > lb : (*a)["beautyid"].asUInt() < (*b)["beautyid"].asUInt();
        });
        for (const Json::Value* u : rows)
            gtk_list_store_insert_with_values(store, nullptr, -1, 0, std::to_string((*u)["level"].asUInt()).c_str(), 1,
                                              (*u)["nickname"].asCString(), 2,
                                              std::to_string((*u)["beautyid"].asUInt()).c_str(), -1);
        benchdisplay::DrawOffscreen(window, 220, 560);
    }
};

// Milliseconds from asking for the room's list to the tree view drawn with it; -1 when the service refused.
double AnchorEntry(testenv::PeerClient& peer) {
    const auto t0 = Clock::now();
    Json::Value reply;
    if (!peer.Command("getroomuser", {}, &reply)) return -1;
    TreeRows rows;
    rows.Fill(reply["userlist"]);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The program signed in as a guest, its lobby showing the home page.
struct Session {
    e2e::Program varnet;
    e2e::Window lobby;
    DuiLib::POINT link{};  // the home page's link into the room

    bool Start(testenv::Stack& stack, std::string* why) {
        if (!varnet.Start(stack) || !e2e::GuestIntoLobby(varnet, lobby, why)) return false;
        e2e::SkinLayout skin("VarnetSkin.xml", lobby.Width(), lobby.Height());
        skin.Manager().FindControl("horLoadingWebUI")->SetVisible(false);
        skin.Manager().FindControl("horMainFrameHtml")->SetVisible(true);
        skin.Manager().UpdateLayout();
        const DuiLib::RECT page = skin.Rect("horMainFrameHtml");
        link = {page.left + 10 + 70, page.top + 10 + 30};
        return true;
    }

    // Clicks the link; the milliseconds until the user lists were built, or -1 (with why). *inProgram: the
    // part from the list's answer handled to the lists built (the program's own stamps).
    double Enter(std::string* why, double* inProgram) {
        const std::string listed = e2e::Utf8("更新用户列表");
        const size_t before = Stamps(varnet.Log("RoomManager.txt"), listed).size();
        if (!e2e::RaiseAt(lobby, link)) return *why = "the lobby stays covered", -1;
        const double clicked = WallMs();
        e2e::Click(lobby, link);
        std::vector<double> stamps;
        if (!e2e::WaitFor([&] { return (stamps = Stamps(varnet.Log("RoomManager.txt"), listed)).size() > before; })) {
            e2e::Screenshot(DuiLib::RECT{0, 0, 1280, 1024}, "/tmp/varnet-room-entry-bench.png");
            return *why = "no user list after the click", -1;
        }
        double handled = clicked;
        for (double t : Stamps(varnet.Log("RoomManager.txt"), "cmd=getroomuser"))
            if (t <= stamps[before]) handled = std::max(handled, t);
        *inProgram = stamps[before] - handled;
        return stamps[before] - clicked;
    }

    // Leaves the room by its close button.
    bool Leave(testenv::Stack& stack, std::string* why) {
        const std::string title = ".*[(]" + std::to_string(kRoom) + "[)]";
        e2e::Window room;
        const int exits = stack.Rooms().RequestCount("exitroom");
        if (!e2e::WaitWindow(title, room)) return *why = "no room window", false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        e2e::FindWindow(title, room);
        e2e::Click(room, {room.Width() - 17, 26});
        if (!e2e::WaitFor([&] { return stack.Rooms().RequestCount("exitroom") > exits && e2e::WindowGone(title); }))
            return *why = "the room was not left", false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
    }
};

// The argument: 1 every entry by a program started and signed in for it; 0 every entry by one program, each
// room left before the next.
void BM_RoomEntry(benchmark::State& state) {
    std::string why;
    const bool fresh = state.range(0) == 1;
    if (!e2e::PrepareDisplay(&why)) return state.SkipWithError(why.c_str());
    testenv::Stack stack;
    testenv::StackOptions options;
    options.binDir = VARNET_BINARY_DIR "/bin";
    if (!stack.Start(options, &why)) return state.SkipWithError(why.c_str());
    std::unique_ptr<testenv::PeerClient> peer = stack.Peer("dora", kRoom, &why);
    if (!peer) return state.SkipWithError(("no anchor client: " + why).c_str());

    std::vector<double> project, anchor, inProgram;
    for (auto _ : state) {
        std::unique_ptr<Session> session;
        for (int i = 0; i < kEntries; ++i) {
            SetAudience(stack, kSizes[i % 3]);
            anchor.push_back(AnchorEntry(*peer));
            if (!session) {
                session = std::make_unique<Session>();
                if (!session->Start(stack, &why))
                    return state.SkipWithError(("the program did not reach the lobby: " + why).c_str());
            }
            double late = 0;
            const double ms = session->Enter(&why, &late);
            if (ms < 0) return state.SkipWithError(why.c_str());
            project.push_back(ms);
            inProgram.push_back(late);
            if (fresh) {
                session->varnet.Kill();
                session.reset();
            } else if (!session->Leave(stack, &why)) {
                return state.SkipWithError(why.c_str());
            }
        }
        state.SetIterationTime(1);
    }
    state.counters["project"] = Median(project);
    state.counters["anchor"] = Median(anchor);
    state.counters["ratio"] = Median(anchor) > 0 ? Median(project) / Median(anchor) : 0;
    state.counters["project_max"] = *std::max_element(project.begin(), project.end());
    state.counters["anchor_max"] = *std::max_element(anchor.begin(), anchor.end());
    state.counters["max_ratio"] =
        state.counters["anchor_max"] > 0 ? state.counters["project_max"] / state.counters["anchor_max"] : 0;
    std::string all;
    for (double ms : project) all += " " + std::to_string(int(ms));
    fprintf(stderr, "%s entries (ms, rooms of 1,000, 5,000, 10,000 in turn):%s\n", fresh ? "fresh" : "again",
            all.c_str());
    all.clear();
    for (double ms : inProgram) all += " " + std::to_string(int(ms));
    fprintf(stderr, "  of which from the list's answer to the lists built:%s\n", all.c_str());
}
BENCHMARK(BM_RoomEntry)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (!benchdisplay::UseDisplay("room-entry")) {
        fprintf(stderr, "no display for the program\n");
        return 1;
    }
    if (!getenv("VARNET_TEST_DISPLAY")) setenv("VARNET_TEST_DISPLAY", getenv("DISPLAY"), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const std::string fresh = "BM_RoomEntry/1/iterations:1/manual_time";
    const std::string again = "BM_RoomEntry/0/iterations:1/manual_time";
    const std::string what = "the click to the user lists built";
    const std::string anchor = " (anchor: the same list asked for, read by jsoncpp, a GtkTreeView filled and drawn)";
    int rc = benchfig::Main(
        argc, argv, {}, {},
        {{"entering a room of 1,000, 5,000 or 10,000 users just after signing in: " + what + ", median of 20" + anchor,
          fresh, "ms"},
         {"entering a room just after signing in: the same, maximum of the 20", fresh, "ms", "project_max",
          "anchor_max", "max_ratio"},
         {"entering a room of 1,000, 5,000 or 10,000 users again and again (each left before the next): " + what +
              ", median of 20" + anchor,
          again, "ms"},
         {"entering a room again and again: the same, maximum of the 20", again, "ms", "project_max", "anchor_max",
          "max_ratio"}});
    benchdisplay::StopDisplay();
    return rc;
}
