// The lobby's room directory as the service's directory grows: the UI thread's time from a directory reply to
// the directory shown (its rows filled in the lobby's column, the online counts set, the categories opened, the
// column laid out and painted), and for a refresh of the online counts (the counts taken in by id and shown),
// at 1,000 and 30,000 rooms in ten categories beside an official one. Anchor: a GtkTreeView on a GtkTreeStore
// with the same rows (name and count columns), its categories expanded, drawn; the refresh sets every count.
// The directory is also timed from the directory reply's bytes (parsed on a worker, posted, the column filled
// and painted), beside jsoncpp and a fixed-height GtkTreeView fed from the same bytes. Without $DISPLAY an
// Xvfb child is started.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <json/reader.h>

#include <algorithm>
#include <memory>
#include <random>
#include <thread>

#include "BenchDisplay.h"
#include "BenchFigures.h"
#include "RoomNavListUI.h"
#include "UIRender.h"
#include "ZQCommands.h"
#include "ZQMsgFactory.h"
#include "ZqLog.h"
#include "ZqWindowBase.h"

using namespace DuiLib;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCategories = 10;

double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::vector<CCategoryInfo> Directory(int rooms) {
    std::vector<CCategoryInfo> cats;
    CCategoryInfo official;
    official.type = 5;
    official.name = "官方房间";
    official.count = 1234;
    cats.push_back(official);
    std::mt19937 rng(3);
    for (int c = 0; c < kCategories; ++c) {
        CCategoryInfo cat;
        cat.type = 1;
        cat.name = "分类" + std::to_string(c);
        for (int r = 0; r < rooms / kCategories; ++r) {
            CategoryItem i;
            i.id = 10000 + c * 100000 + r;
            i.name = "欢乐大厅" + std::to_string(i.id);
            i.cnt = int(rng() % 500);
            cat.items.push_back(i);
        }
        cats.push_back(cat);
    }
    return cats;
}

// The directory reply of the room service naming `rooms` rooms, as its bytes arrive (names URL-encoded GBK).
std::string DirectoryReply(int rooms) {
    std::mt19937 rng(3);
    std::string s =
        "{\"cmd\":\"getallnav\",\"status\":1,\"onlinecnt\":99999,"
        "\"officialobj\":{\"name\":\"%B9%D9%B7%BD%B7%BF%BC%E4\",\"cnt\":1234},"
        "\"catnavobj\":{\"type\":1,\"name\":\"%B7%D6%C0%E0\",\"catlist\":[";
    for (int r = 0; r < rooms; ++r) {
        if (r) s += ",";
        const int id = 10000 + r;
        s += "{\"id\":" + std::to_string(id) + ",\"name\":\"%BB%B6%C0%D6%B4%F3%CC%FC" + std::to_string(id) +
             "\",\"cnt\":" + std::to_string(rng() % 500) + "}";
    }
    return s + "]}}";
}

constexpr UINT kDirectoryPosted = WM_USER + 100;

// The directory's column of the lobby (its size there).
class Host : public WindowImplBase {
public:
    // A directory posted by a worker, taken in as the lobby takes it: the column refilled, counted, opened.
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg != kDirectoryPosted) return WindowImplBase::HandleMessage(msg, wParam, lParam);
        std::unique_ptr<std::vector<CCategoryInfo>> cats(reinterpret_cast<std::vector<CCategoryInfo>*>(lParam));
        CRoomNavListUI* list = List();
        if (list->GetCount() > 0) list->RemoveAll();
        FillRoomDirectory(*list, *cats);
        ShowDirectoryCounts(*list, *cats);
        list->ExpandTopLevel();
        ++shown;
        return 0;
    }
    int shown = 0;

    const char* GetWindowClassName() const override { return "DirectoryBench"; }
    CControlUI* CreateControl(const char* cls) override {
        return EqualNoCase(cls, "Roomlist") ? new CRoomNavListUI(&m_PaintManager) : nullptr;
    }
    CRoomNavListUI* List() { return static_cast<CRoomNavListUI*>(m_PaintManager.FindControl("tree")); }
    void Paint() {
        cairo_t* cr = cairo_create(surface_);
        IRenderTarget rt(cr);
        m_PaintManager.Paint(&rt, RECT{0, 0, 220, 560});
        cairo_destroy(cr);
    }
    ~Host() override { cairo_surface_destroy(surface_); }

protected:
    CDuiString GetSkinFile() override {
        return R"(<Window size="220,560"><VerticalLayout><Roomlist name="tree" vscrollbar="true"/></VerticalLayout></Window>)";
    }
    ZQ_SKIN_ANSWERS()

private:
    cairo_surface_t* surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 220, 560);
};

void BM_DirectoryShown(benchmark::State& state) {
    const std::vector<CCategoryInfo> reply = Directory(int(state.range(0)));
    Host host;
    if (!host.Create(nullptr, "directory", 0, 0, 0, 0, 220, 560)) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        std::vector<CCategoryInfo> cats = reply;
        auto t0 = Clock::now();
        CRoomNavListUI* list = host.List();
        if (list->GetCount() > 0) list->RemoveAll();
        FillRoomDirectory(*list, cats);
        ShowDirectoryCounts(*list, cats);
        list->ExpandTopLevel();
        host.Paint();
        state.SetIterationTime(Since(t0));
    }
    state.counters["rows"] = host.List()->GetCount();
    host.Close();
    PumpMessagesFor(100);
}
BENCHMARK(BM_DirectoryShown)->Arg(1000)->Arg(30000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The directory from the reply's bytes to the column painted, as the program takes it: a worker parses the
// reply and posts a copy of its categories; the UI thread fills the column and paints it.
void BM_DirectoryFromReply(benchmark::State& state) {
    const std::string body = DirectoryReply(int(state.range(0)));
    Host host;
    if (!host.Create(nullptr, "directory", 0, 0, 0, 0, 220, 560)) {
        state.SkipWithError("no window");
        return;
    }
    HWND hwnd = host.GetHWND();
    for (auto _ : state) {
        const int before = host.shown;
        auto t0 = Clock::now();
        std::thread worker([&] {
            std::unique_ptr<CZQMessage> m(
                CZQMsgFactory::BuildFromString(body.data(), CZQMsgFactory::GetRegistry(), int(body.size())));
            auto* nav = dynamic_cast<CZQGetAllNavMsg*>(m.get());
            if (nav && nav->status == 1)
                ::PostMessageOwned(hwnd, kDirectoryPosted, 0,
                                   std::make_unique<std::vector<CCategoryInfo>>(nav->categories));
        });
        const bool shown = PumpUntil([&] { return host.shown != before; }, 60000);
        host.Paint();
        state.SetIterationTime(Since(t0));
        worker.join();
        if (!shown) {
            state.SkipWithError("directory not shown");
            break;
        }
    }
    state.counters["rows"] = host.List()->GetCount();
    host.Close();
    PumpMessagesFor(100);
}
BENCHMARK(BM_DirectoryFromReply)->Arg(1000)->Arg(30000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DirectoryRefreshed(benchmark::State& state) {
    std::vector<CCategoryInfo> cats = Directory(int(state.range(0)));
    Host host;
    if (!host.Create(nullptr, "directory", 0, 0, 0, 0, 220, 560)) {
        state.SkipWithError("no window");
        return;
    }
    FillRoomDirectory(*host.List(), cats);
    host.List()->ExpandTopLevel();
    host.Paint();
    // The count reply: every room with a new count.
    std::vector<CategoryItem> counts;
    for (const CCategoryInfo& c : cats)
        for (CategoryItem i : c.items) {
            i.cnt += 1;
            counts.push_back(i);
        }
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (CCategoryInfo& c : cats)
            if (c.type == 1) c.UpdateItemCounts(counts);
        ShowDirectoryCounts(*host.List(), cats);
        host.Paint();
        state.SetIterationTime(Since(t0));
        for (CategoryItem& i : counts) ++i.cnt;
    }
    host.Close();
    PumpMessagesFor(100);
}
BENCHMARK(BM_DirectoryRefreshed)->Arg(1000)->Arg(30000)->UseManualTime()->Unit(benchmark::kMillisecond);

struct Tree {
    GtkWidget* window = gtk_offscreen_window_new();
    GtkTreeStore* store = gtk_tree_store_new(3, G_TYPE_INT, G_TYPE_STRING, G_TYPE_STRING);
    GtkWidget* view = nullptr;
    std::vector<std::vector<GtkTreeIter>> rows;

    // `fixed`: rows of one height and columns of fixed widths, so that only the rows shown are measured, and a
    // fill with the model detached from the view (GTK's way of loading a long list).
    explicit Tree(bool fixed = false) {
        gtk_window_set_default_size(GTK_WINDOW(window), 220, 560);
        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
        const char* titles[] = {"name", "count"};
        const int widths[] = {160, 50};
        for (int c = 0; c < 2; ++c) {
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
    ~Tree() {
        gtk_widget_destroy(window);
        g_object_unref(store);
    }
    bool fixed_ = false;

    void Fill(const std::vector<CCategoryInfo>& cats) {
        if (fixed_) gtk_tree_view_set_model(GTK_TREE_VIEW(view), nullptr);
        for (const CCategoryInfo& c : cats) {
            GtkTreeIter parent;
            gtk_tree_store_insert_with_values(store, &parent, nullptr, -1, 0, c.uniqueId, 1, c.name.c_str(), 2,
                                              ("[" + std::to_string(c.count) + "]").c_str(), -1);
            rows.emplace_back();
            // Appending walks the siblings; the fast fill prepends from the last row.
            const size_t n = c.items.size();
            for (size_t k = 0; k < n; ++k) {
                const CategoryItem& i = c.items[fixed_ ? n - 1 - k : k];
                GtkTreeIter child;
                gtk_tree_store_insert_with_values(store, &child, &parent, fixed_ ? 0 : -1, 0, i.uniqueId, 1,
                                                  i.name.c_str(), 2, ("[" + std::to_string(i.cnt) + "]").c_str(), -1);
                rows.back().push_back(child);
            }
            if (fixed_) std::reverse(rows.back().begin(), rows.back().end());
        }
        if (fixed_) gtk_tree_view_set_model(GTK_TREE_VIEW(view), GTK_TREE_MODEL(store));
        gtk_tree_view_expand_all(GTK_TREE_VIEW(view));
    }
    void Draw() { benchdisplay::DrawOffscreen(window, 220, 560); }
};

void BM_AnchorTreeViewDirectoryShown(benchmark::State& state) {
    const std::vector<CCategoryInfo> reply = Directory(int(state.range(0)));
    for (auto _ : state) {
        auto t0 = Clock::now();
        Tree tree;
        tree.Fill(reply);
        tree.Draw();
        state.SetIterationTime(Since(t0));
    }
}
BENCHMARK(BM_AnchorTreeViewDirectoryShown)->Arg(1000)->Arg(30000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The anchor of the reply's path: a worker parses the same bytes with jsoncpp and reads the rooms (names
// unescaped and converted from GBK); the UI thread, woken by an idle source, fills a fixed-height GtkTreeView (the
// model detached while filled), opens its categories and draws it.
struct AnchorDirectory {
    std::vector<CCategoryInfo> cats;
    bool done = false;
};

std::string GbkText(GIConv gbk, const Json::Value& v) {
    char* raw = g_uri_unescape_string(v.asCString(), nullptr);
    gchar* utf8 = raw ? g_convert_with_iconv(raw, -1, gbk, nullptr, nullptr, nullptr) : nullptr;
    std::string text = utf8 ? utf8 : "";
    g_free(utf8);
    g_free(raw);
    return text;
}

void ReadDirectoryWithJsoncpp(const std::string& body, AnchorDirectory& out) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    if (!reader->parse(body.data(), body.data() + body.size(), &root, nullptr)) return;
    GIConv gbk = g_iconv_open("UTF-8", "GBK");
    CCategoryInfo official;
    official.name = GbkText(gbk, root["officialobj"]["name"]);
    official.count = root["officialobj"]["cnt"].asInt();
    out.cats.push_back(std::move(official));
    CCategoryInfo cat;
    cat.name = GbkText(gbk, root["catnavobj"]["name"]);
    for (const Json::Value& e : root["catnavobj"]["catlist"]) {
        CategoryItem i;
        i.id = e["id"].asInt();
        i.name = GbkText(gbk, e["name"]);
        i.cnt = e["cnt"].asInt();
        cat.items.push_back(std::move(i));
    }
    out.cats.push_back(std::move(cat));
    g_iconv_close(gbk);
}

void BM_AnchorTreeViewDirectoryFromReply(benchmark::State& state) {
    const std::string body = DirectoryReply(int(state.range(0)));
    for (auto _ : state) {
        AnchorDirectory reply;
        auto t0 = Clock::now();
        std::thread worker([&] {
            ReadDirectoryWithJsoncpp(body, reply);
            g_idle_add(
                [](gpointer p) -> gboolean {
                    auto* r = static_cast<AnchorDirectory*>(p);
                    Tree tree(true);
                    tree.Fill(r->cats);
                    tree.Draw();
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
BENCHMARK(BM_AnchorTreeViewDirectoryFromReply)->Arg(1000)->Arg(30000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AnchorTreeViewDirectoryRefreshed(benchmark::State& state) {
    const std::vector<CCategoryInfo> cats = Directory(int(state.range(0)));
    Tree tree;
    tree.Fill(cats);
    tree.Draw();
    int bump = 1;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (size_t c = 0; c < cats.size(); ++c)
            for (size_t i = 0; i < cats[c].items.size(); ++i)
                gtk_tree_store_set(tree.store, &tree.rows[c][i], 2,
                                   ("[" + std::to_string(cats[c].items[i].cnt + bump) + "]").c_str(), -1);
        tree.Draw();
        state.SetIterationTime(Since(t0));
        ++bump;
    }
}
BENCHMARK(BM_AnchorTreeViewDirectoryRefreshed)->Arg(1000)->Arg(30000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!benchdisplay::UseDisplay("directory")) {
        fprintf(stderr, "no display for the directory\n");
        return 1;
    }
    std::vector<benchfig::Figure> figures;
    for (const char* n : {"1000", "30000"}) {
        figures.push_back({std::string("directory of ") + n +
                               " rooms from reply to shown: rows filled, counted, opened, laid out and painted "
                               "(anchor: GtkTreeView filled)",
                           std::string("BM_DirectoryShown/") + n + "/manual_time",
                           std::string("BM_AnchorTreeViewDirectoryShown/") + n + "/manual_time", false, 1e3, "ms"});
        figures.push_back({std::string("directory of ") + n +
                               " rooms from the reply's bytes to shown: parsed, posted, filled, counted, opened and "
                               "painted (anchor: jsoncpp and a fixed-height GtkTreeView filled from the same bytes)",
                           std::string("BM_DirectoryFromReply/") + n + "/manual_time",
                           std::string("BM_AnchorTreeViewDirectoryFromReply/") + n + "/manual_time", false, 1e3, "ms"});
        figures.push_back({std::string("directory of ") + n +
                               " rooms, online counts refreshed and shown (anchor: GtkTreeView's counts set)",
                           std::string("BM_DirectoryRefreshed/") + n + "/manual_time",
                           std::string("BM_AnchorTreeViewDirectoryRefreshed/") + n + "/manual_time", false, 1e3, "ms"});
    }
    int rc = benchfig::Main(argc, argv, figures);
    benchdisplay::StopDisplay();
    return rc;
}
