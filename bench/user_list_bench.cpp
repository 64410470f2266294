// The user lists of a room window on a display as a room grows: the UI thread's time for one user arriving
// (the notice handled, the lists placed and counted, the window laid out and painted) and for entering a room
// (every list built from empty, laid out and painted), at 1,000, 10,000 and 50,000 users (entering also at 100, for the
// time that 10,000 add); one arrival and one departure alternate, so that the room keeps its size. Anchor: a
// GtkTreeView on a GtkListStore holding the same rows (level, name and id columns), the row inserted where the
// same order puts it, the view drawn. Entering is also timed from the user-list reply's bytes (parsed on a
// worker, stored, posted, the lists built and painted) at 100 to 10,000 users, beside jsoncpp and a
// fixed-height GtkTreeView fed from the same bytes. The rows take their pictures (level icons, head pictures)
// from the sample catalogue set, as the program's do. Without $DISPLAY an Xvfb child is started.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <thread>

#include <json/reader.h>

#include "BenchRoomDisplay.h"
#include "BenchFigures.h"
#include "Halvec.h"
#include "RoomInfoMgr.h"
#include "RoomNotify.h"
#include "RoomWindow.h"
#include "UIRender.h"
#include "UserListUI.h"
#include "ZQCommands.h"
#include "ZQMsgFactory.h"
#include "ZqLog.h"
#include "ZqMusicCore.h"

namespace {

using benchdisplay::Clock;
using benchdisplay::Since;
constexpr uint32_t kRoom = 3003, kFirstUid = 100000;

RoomUserInfo User(uint32_t uid, std::mt19937& rng) {
    RoomUserInfo u;
    u.uid = uid;
    u.nickname = "user" + std::to_string(uid);
    u.beautyid = uid + 500000;
    static const uint32_t levels[] = {100, 200, 300, 400, 500, 600, 900, 1000, 1300, 1600};
    u.level = levels[rng() % 10];
    u.role = rng() % 50 == 0 ? 20 : 0;
    u.mic = rng() % 100 == 0 ? 2 : 0;
    return u;
}

void FillStore(int n, std::mt19937& rng) {
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    store.RemoveRoom(kRoom);
    store.InsertRoom(kRoom, ChatServerInfo{});
    for (int i = 0; i < n; ++i) store.AddRoomUser(kRoom, User(kFirstUid + uint32_t(i), rng));
}

// The room window's paint of its whole client area, as the desktop's expose asks for it.
struct Painter {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 1024);
    ~Painter() { cairo_surface_destroy(surface); }
    void Paint(roomui::CRoomUI& ui) {
        cairo_t* cr = cairo_create(surface);
        DuiLib::IRenderTarget rt(cr);
        DuiLib::SIZE s = ui.m_PaintManager.GetClientSize();
        ui.m_PaintManager.Paint(&rt, DuiLib::RECT{0, 0, s.cx, s.cy});
        cairo_destroy(cr);
    }
};

// A room entered starts with empty lists: the rows of the previous round go untimed (their controls are
// freed by posted clean-ups, pumped here).
void EmptyLists(roomui::CRoomUI& ui) {
    for (const char* name : {"UserManagerList", "UserMemberList", "UserMicOrderList"})
        if (auto* list = static_cast<roomui::CUserListUI*>(ui.m_PaintManager.FindControl(name))) list->RemoveAll();
    PumpMessagesFor(20);
}

void BM_RoomUserArrives(benchmark::State& state) {
    const int n = int(state.range(0));
    std::mt19937 rng(7);
    FillStore(n, rng);
    roomui::CRoomUI ui;
    ui.SetRoomID(kRoom);
    if (!ui.CreateRoomWindow("bench(3003)")) {
        state.SkipWithError("no room window");
        return;
    }
    Painter painter;
    ui.OnRoomNotify(ROOM_NOTIFY_USER_LIST, LPARAM(kRoom));
    painter.Paint(ui);
    PumpMessagesFor(200);
    uint32_t next = kFirstUid + uint32_t(n);
    double leaving = 0;
    for (auto _ : state) {
        const uint32_t uid = next++;
        CRoomInfoMgr::GetInstance().AddRoomUser(kRoom, User(uid, rng));
        auto t0 = Clock::now();
        ui.OnRoomNotify(ROOM_NOTIFY_USER_ENTER, reinterpret_cast<LPARAM>(new RoomUserChange{uid, n + 1}));
        painter.Paint(ui);
        state.SetIterationTime(Since(t0));
        CRoomInfoMgr::GetInstance().RemoveRoomUser(kRoom, uid);
        t0 = Clock::now();
        ui.OnRoomNotify(ROOM_NOTIFY_USER_LEAVE, reinterpret_cast<LPARAM>(new RoomUserChange{uid, n}));
        painter.Paint(ui);
        leaving += Since(t0);
    }
    state.counters["leave_ms"] = 1000 * leaving / double(state.iterations());
    ui.CloseRoomWindow();
    PumpMessagesFor(100);
}
BENCHMARK(BM_RoomUserArrives)->Arg(1000)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RoomEnter(benchmark::State& state) {
    const int n = int(state.range(0));
    std::mt19937 rng(7);
    FillStore(n, rng);
    roomui::CRoomUI ui;
    ui.SetRoomID(kRoom);
    if (!ui.CreateRoomWindow("bench(3003)")) {
        state.SkipWithError("no room window");
        return;
    }
    Painter painter;
    painter.Paint(ui);
    for (auto _ : state) {
        EmptyLists(ui);
        auto t0 = Clock::now();
        ui.OnRoomNotify(ROOM_NOTIFY_USER_LIST, LPARAM(kRoom));
        painter.Paint(ui);
        state.SetIterationTime(Since(t0));
    }
    ui.CloseRoomWindow();
    PumpMessagesFor(100);
}
BENCHMARK(BM_RoomEnter)->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The room service's user-list reply naming `n` users, as its bytes arrive (names URL-encoded GBK).
std::string UserListReply(int n) {
    std::mt19937 rng(7);
    std::string s = "{\"cmd\":\"getroomuser\",\"status\":1,\"userlist\":[";
    for (int i = 0; i < n; ++i) {
        const RoomUserInfo u = User(kFirstUid + uint32_t(i), rng);
        if (i) s += ",";
        s += "{\"uid\":" + std::to_string(u.uid) + ",\"nickname\":\"%D3%C3%BB%A7" + std::to_string(u.uid) +
             "\",\"level\":" + std::to_string(u.level) + ",\"beautyid\":" + std::to_string(u.beautyid) +
             ",\"photoid\":31001,\"camera\":0,\"role\":" + std::to_string(u.role) + ",\"chatid\":\"chat_" +
             std::to_string(i) + "\",\"mic\":" + std::to_string(u.mic) + ",\"hide\":0,\"tagid\":0}";
    }
    return s + "]}";
}

// Entering a room from the user-list reply's bytes to the lists painted, as the program takes it: a worker
// parses the reply, stores the users and posts the notice; the UI thread builds the lists and paints. Replies
// of n and n + 1 users alternate, so that the member list's count tells the notice handled.
void BM_RoomEnterFromReply(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::string replies[2] = {UserListReply(n), UserListReply(n + 1)};
    std::mt19937 rng(7);
    FillStore(0, rng);
    roomui::CRoomUI ui;
    ui.SetRoomID(kRoom);
    if (!ui.CreateRoomWindow("bench(3003)")) {
        state.SkipWithError("no room window");
        return;
    }
    auto* members = static_cast<roomui::CUserListUI*>(ui.m_PaintManager.FindControl("UserMemberList"));
    if (!members) {
        state.SkipWithError("no member list");
        return;
    }
    Painter painter;
    painter.Paint(ui);
    HWND hwnd = ui.GetHWND();
    int turn = 0;
    for (auto _ : state) {
        const std::string& body = replies[turn++ % 2];
        EmptyLists(ui);
        const int before = members->GetCount();
        auto t0 = Clock::now();
        std::thread worker([&] {
            std::unique_ptr<CZQMessage> m(
                CZQMsgFactory::BuildFromString(body.data(), CZQMsgFactory::GetRegistry(), int(body.size())));
            auto* users = dynamic_cast<CZQGetRoomUserMsg*>(m.get());
            if (users && users->status == 1) CRoomInfoMgr::GetInstance().SetRoomUserList(kRoom, users->users);
            m.reset();
            PostRoomNotifyValue(hwnd, ROOM_NOTIFY_USER_LIST, LPARAM(kRoom));
        });
        const bool shown = PumpUntil([&] { return members->GetCount() != before; }, 60000);
        painter.Paint(ui);
        state.SetIterationTime(Since(t0));
        worker.join();
        if (!shown) {
            state.SkipWithError("user list not built");
            break;
        }
    }
    ui.CloseRoomWindow();
    PumpMessagesFor(100);
}
BENCHMARK(BM_RoomEnterFromReply)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The anchor's rows: the same users in the same order.
struct TreeRows {
    GtkWidget* window = gtk_offscreen_window_new();
    GtkListStore* store = gtk_list_store_new(4, G_TYPE_UINT, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    GtkWidget* view = nullptr;
    std::vector<std::unique_ptr<roomui::UserListItemInfo>> order;

    // `fixed`: rows of one height and columns of fixed widths, so that only the rows shown are measured, and a
    // fill with the model detached from the view (GTK's way of loading a long list).
    explicit TreeRows(bool fixed = false) {
        gtk_window_set_default_size(GTK_WINDOW(window), 220, 560);
        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
        const char* titles[] = {"level", "name", "id"};
        const int widths[] = {40, 110, 70};
        for (int c = 0; c < 3; ++c) {
            GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
                titles[c], gtk_cell_renderer_text_new(), "text", c + 1, nullptr);
            if (fixed) {
                gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
                gtk_tree_view_column_set_fixed_width(column, widths[c]);
            }
            gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
        }
        if (fixed) gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(view), TRUE);
        fixed_ = fixed;
        gtk_container_add(GTK_CONTAINER(scroll), view);
        gtk_container_add(GTK_CONTAINER(window), scroll);
        gtk_widget_show_all(window);
    }
    ~TreeRows() {
        gtk_widget_destroy(window);
        g_object_unref(store);
    }
    static roomui::UserListItemInfo Item(const RoomUserInfo& u) {
        roomui::UserListItemInfo i;
        i.uid = u.uid, i.role = int(u.role), i.levelCode = u.level, i.beautyId = u.beautyid;
        i.nickname = u.nickname;
        return i;
    }
    static bool Less(const std::unique_ptr<roomui::UserListItemInfo>& a,
                     const std::unique_ptr<roomui::UserListItemInfo>& b) {
        return roomui::UserOrderLess(*a, *b);
    }
    void Append(const RoomUserInfo& u, int pos) {
        gtk_list_store_insert_with_values(store, nullptr, pos, 0, u.uid, 1, std::to_string(u.level).c_str(), 2,
                                          u.nickname.c_str(), 3, std::to_string(u.beautyid).c_str(), -1);
    }
    // The rows of a room entered: sorted once, then appended.
    bool fixed_ = false;

    void Fill(std::vector<RoomUserInfo> users) {
        if (fixed_) gtk_tree_view_set_model(GTK_TREE_VIEW(view), nullptr);
        std::stable_sort(users.begin(), users.end(), [](const RoomUserInfo& a, const RoomUserInfo& b) {
            return roomui::UserOrderLess(Item(a), Item(b));
        });
        for (const RoomUserInfo& u : users) {
            order.push_back(std::make_unique<roomui::UserListItemInfo>(Item(u)));
            Append(u, -1);
        }
        if (fixed_) gtk_tree_view_set_model(GTK_TREE_VIEW(view), GTK_TREE_MODEL(store));
    }
    void Insert(const RoomUserInfo& u) {
        auto item = std::make_unique<roomui::UserListItemInfo>(Item(u));
        auto at = std::upper_bound(order.begin(), order.end(), item, Less);
        const int pos = int(at - order.begin());
        order.insert(at, std::move(item));
        Append(u, pos);
    }
    void Remove(uint32_t uid) {
        auto at = std::find_if(order.begin(), order.end(), [&](const auto& i) { return i->uid == uid; });
        if (at == order.end()) return;
        GtkTreeIter it;
        if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), &it, nullptr, int(at - order.begin())))
            gtk_list_store_remove(store, &it);
        order.erase(at);
    }
    void Draw() { benchdisplay::DrawOffscreen(window, 220, 560); }
};

void BM_AnchorTreeViewUserArrives(benchmark::State& state) {
    const int n = int(state.range(0));
    std::mt19937 rng(7);
    TreeRows rows;
    std::vector<RoomUserInfo> users;
    for (int i = 0; i < n; ++i) users.push_back(User(kFirstUid + uint32_t(i), rng));
    rows.Fill(users);
    rows.Draw();
    uint32_t next = kFirstUid + uint32_t(n);
    for (auto _ : state) {
        const uint32_t uid = next++;
        const RoomUserInfo u = User(uid, rng);
        auto t0 = Clock::now();
        rows.Insert(u);
        rows.Draw();
        state.SetIterationTime(Since(t0));
        rows.Remove(uid);
        rows.Draw();
    }
}
BENCHMARK(BM_AnchorTreeViewUserArrives)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_AnchorTreeViewEnter(benchmark::State& state) {
    const int n = int(state.range(0));
    std::mt19937 rng(7);
    std::vector<RoomUserInfo> users;
    for (int i = 0; i < n; ++i) users.push_back(User(kFirstUid + uint32_t(i), rng));
    for (auto _ : state) {
        auto t0 = Clock::now();
        TreeRows rows;
        rows.Fill(users);
        rows.Draw();
        state.SetIterationTime(Since(t0));
    }
}
// The anchor of the reply's path: a worker parses the same bytes with jsoncpp and reads the users (names
// unescaped and converted from GBK, as a GTK view needs them); the UI thread, woken by an idle source, sorts
// and fills a GtkTreeView in fixed-height mode (the model detached while filled) and draws it.
struct AnchorReply {
    std::vector<RoomUserInfo> users;
    bool done = false;
};

void ReadWithJsoncpp(const std::string& body, AnchorReply& out) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    if (!reader->parse(body.data(), body.data() + body.size(), &root, nullptr)) return;
    GIConv gbk = g_iconv_open("UTF-8", "GBK");
    for (const Json::Value& e : root["userlist"]) {
        RoomUserInfo u;
        u.uid = e["uid"].asUInt();
        char* raw = g_uri_unescape_string(e["nickname"].asCString(), nullptr);
        gchar* utf8 = raw ? g_convert_with_iconv(raw, -1, gbk, nullptr, nullptr, nullptr) : nullptr;
        u.nickname = utf8 ? utf8 : "";
        g_free(utf8);
        g_free(raw);
        u.level = e["level"].asUInt();
        u.beautyid = e["beautyid"].asUInt();
        u.photoid = e["photoid"].asUInt();
        u.role = e["role"].asUInt();
        u.chatid = e["chatid"].asString();
        u.mic = e["mic"].asUInt();
        out.users.push_back(std::move(u));
    }
    g_iconv_close(gbk);
}

void BM_AnchorTreeViewEnterFromReply(benchmark::State& state) {
    const std::string body = UserListReply(int(state.range(0)));
    for (auto _ : state) {
        AnchorReply reply;
        auto t0 = Clock::now();
        std::thread worker([&] {
            ReadWithJsoncpp(body, reply);
            g_idle_add(
                [](gpointer p) -> gboolean {
                    auto* r = static_cast<AnchorReply*>(p);
                    TreeRows rows(true);
                    rows.Fill(std::move(r->users));
                    rows.Draw();
                    r->done = true;
                    return G_SOURCE_REMOVE;
                },
                &reply);
        });
        while (!reply.done) g_main_context_iteration(nullptr, TRUE);
        state.SetIterationTime(Since(t0));
        worker.join();
    }
}
BENCHMARK(BM_AnchorTreeViewEnterFromReply)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_AnchorTreeViewEnter)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!benchdisplay::UseRoomDisplay("user-list")) return 1;
    // The catalogue the rows' pictures come from: the sample set the program ships.
    static CHalvec catalogue;
    catalogue.Attach(VARNET_SOURCE_DIR "/");
    if (!AfxGetDataManager()->RegisterModule(HALVEC_MODULE_NAME, &catalogue)) {
        fprintf(stderr, "cannot register the catalogue\n");
        return 1;
    }
    std::vector<benchfig::Figure> figures;
    for (const char* n : {"1000", "10000", "50000"}) {
        figures.push_back({std::string("one user arriving in a room of ") + n +
                               " users: UI thread, lists placed, laid out and painted (anchor: GtkTreeView)",
                           std::string("BM_RoomUserArrives/") + n + "/manual_time",
                           std::string("BM_AnchorTreeViewUserArrives/") + n + "/manual_time", false, 1e3, "ms"});
    }
    for (const char* n : {"1000", "10000", "50000"}) {
        figures.push_back({std::string("entering a room of ") + n +
                               " users: the lists built, laid out and painted (anchor: GtkTreeView filled)",
                           std::string("BM_RoomEnter/") + n + "/manual_time",
                           std::string("BM_AnchorTreeViewEnter/") + n + "/manual_time", false, 1e3, "ms"});
    }
    std::vector<benchfig::DeltaFigure> added;
    for (const char* n : {"1000", "5000", "10000"}) {
        added.push_back({std::string("entering a room from the user-list reply: the time ") + n +
                             " users add over 100, reply parsed, stored, posted, lists built and painted (anchor: "
                             "jsoncpp and a fixed-height GtkTreeView filled from the same bytes)",
                         std::string("BM_RoomEnterFromReply/") + n + "/manual_time",
                         "BM_RoomEnterFromReply/100/manual_time",
                         std::string("BM_AnchorTreeViewEnterFromReply/") + n + "/manual_time",
                         "BM_AnchorTreeViewEnterFromReply/100/manual_time"});
    }
    added.insert(added.begin(),
                 {{"entering a room: the time 10,000 users add over 100, lists built, laid out and painted (anchor: "
                   "GtkTreeView filled)",
                   "BM_RoomEnter/10000/manual_time", "BM_RoomEnter/100/manual_time",
                   "BM_AnchorTreeViewEnter/10000/manual_time", "BM_AnchorTreeViewEnter/100/manual_time"}});
    int rc = benchfig::Main(argc, argv, figures, {}, {}, added);
    AfxGetDataManager()->UnregisterModule(HALVEC_MODULE_NAME);
    catalogue.ClearAll();
    benchdisplay::StopDisplay();
    return rc;
}
