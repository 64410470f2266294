// Chat lines into the public chat pane of a room window on a display (the web engine), offered at a steady
// rate: the window's path for lines from the network (code 40 posted to the window; the lines of one UI turn
// go in as one batch with its trim and one scroll), against the same pane fed line by line as each arrives
// (an insertion and a scroll per line, the trim every 200 lines). Measured over the same seconds: CPU
// milliseconds per second of the UI thread and of the web processes. And a flood, both ways: how long after
// its last line arrived the page has it. Without $DISPLAY an Xvfb child is started.
#include <benchmark/benchmark.h>

#include <gtk/gtk.h>

#include <dirent.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "BenchRoomDisplay.h"
#include "BenchFigures.h"
#include "RoomInfoMgr.h"
#include "RoomWindow.h"
#include "ZqLog.h"

namespace {

using benchdisplay::Clock;
constexpr double kWindow = 4;  // seconds of lines measured
constexpr uint32_t kRoom = 8123;

std::string Line(int i) {
    return "<DIV class=chatpanel><A class=a1 href=\"#\" onclick=\"window.external.SelectUser('" +
           std::to_string(3000 + i % 50) + "')\">用户" + std::to_string(3000 + i % 50) +
           "</A> 说：<FONT style=\"font-size:14px;color:#336fc1\">大家好，欢迎来到直播间！第" + std::to_string(i) +
           "句</FONT></DIV><BR>";
}

// CPU seconds of the threads of a process (pid 0: this process's UI thread only).
double CpuSeconds(pid_t pid, bool allThreads) {
    const std::string base = pid ? "/proc/" + std::to_string(pid) : "/proc/self";
    std::vector<std::string> tasks;
    if (!allThreads) {
        tasks.push_back(base + "/task/" + std::to_string(getpid()));
    } else if (DIR* d = opendir((base + "/task").c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9') tasks.push_back(base + "/task/" + e->d_name);
        closedir(d);
    }
    double s = 0;
    for (const std::string& t : tasks) {
        unsigned long long ns = 0;
        if (FILE* f = fopen((t + "/schedstat").c_str(), "r")) {
            if (fscanf(f, "%llu", &ns) == 1) s += double(ns) / 1e9;
            fclose(f);
        }
    }
    return s;
}

// Every process below this one (the web engine's processes).
std::set<pid_t> Descendants() {
    std::map<pid_t, pid_t> parent;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
            std::string stat;
            std::getline(in, stat);
            size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            char state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            parent[atoi(e->d_name)] = ppid;
        }
        closedir(d);
    }
    std::set<pid_t> out;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : parent)
            if ((ppid == getpid() || out.count(ppid)) && out.insert(pid).second) grew = true;
    }
    return out;
}

double WebCpuSeconds() {
    double s = 0;
    for (pid_t p : Descendants()) s += CpuSeconds(p, true);
    return s;
}

struct Room {
    roomui::CRoomUI ui;
    bool ok = false;
    Room() {
        CRoomInfoMgr::GetInstance().InsertRoom(kRoom, ChatServerInfo{});
        ui.SetRoomID(kRoom);
        if (!ui.CreateRoomWindow("room(8123)")) return;
        ok = PumpUntil([&] { return ui.PublicWebPane() && ui.PublicWebPane()->IsReady(); }, 30000);
    }
};

Room& TheRoom() {
    static Room room;
    return room;
}

// Offers `rate` lines a second for the window; `batched`: through the window's posted path, else straight
// into the pane line by line. Reports the CPU of the UI thread and of the web processes per second.
void Run(benchmark::State& state, bool batched) {
    Room& room = TheRoom();
    if (!room.ok) {
        state.SkipWithError("no room window with a web pane");
        return;
    }
    const int rate = int(state.range(0));
    roomui::CWebChatView* pane = room.ui.PublicWebPane();
    HWND hwnd = room.ui.GetHWND();
    for (auto _ : state) {
        pane->RemoveOldNodes(0);
        PumpMessagesFor(300);
        const double ui0 = CpuSeconds(0, false), web0 = WebCpuSeconds();
        const auto start = Clock::now();
        long sent = 0, inserts = 0;
        for (;;) {
            double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            if (elapsed >= kWindow) break;
            for (long due = long(elapsed * rate); sent < due; ++sent) {
                std::string line = Line(int(sent));
                if (batched) {
                    PostRoomNotify(hwnd, ROOM_NOTIFY_CHAT_LINE,
                                   std::make_unique<RoomChatLine>(RoomChatLine{CHAT_VIEW_PUBLIC, line}));
                } else {
                    pane->AppendHtml(line);
                    if (++inserts > roomui::kTrimAfterInserts) {
                        pane->RemoveOldNodes(roomui::kKeepNodesOnTrim);
                        inserts = 0;
                    }
                    pane->ScrollToBottom();
                }
            }
            PumpMessagesFor(5);
        }
        // The engine's last work is counted for both.
        PumpMessagesFor(500);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["ui_ms_per_s"] = (CpuSeconds(0, false) - ui0) * 1e3 / kWindow;
        state.counters["web_ms_per_s"] = (WebCpuSeconds() - web0) * 1e3 / kWindow;
        state.counters["lines"] = double(sent);
    }
}

void BM_ChatLinesBatchedIntoWebPane(benchmark::State& state) {
    Run(state, true);
}
BENCHMARK(BM_ChatLinesBatchedIntoWebPane)
    ->Arg(20)
    ->Arg(500)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_AnchorChatLinesOneByOne(benchmark::State& state) {
    Run(state, false);
}
BENCHMARK(BM_AnchorChatLinesOneByOne)->Arg(20)->Arg(500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The wall clock in ms since the epoch, as the page's Date.now().
int64_t NowMs() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// What a script run in the page returns; "" when it fails or the page does not answer within 20 s.
std::string Eval(roomui::CWebChatView* pane, const std::string& js) {
    auto answer = std::make_shared<std::pair<bool, std::string>>();
    pane->View()->EvalScript(js, [answer](const std::string& text) { *answer = {true, text}; });
    PumpUntil([&] { return answer->first; }, 20000);
    return answer->second;
}

// Ms from `arrived` until the page's last node starts with `marker`, as the page stamps it; -1 when it never does.
double LandedAfter(roomui::CWebChatView* pane, const std::string& marker, int64_t arrived) {
    std::string landed;
    PumpUntil(
        [&] {
            landed = Eval(pane, "String(window.floodLanded||'')");
            return !landed.empty();
        },
        60000);
    return landed.empty() ? -1 : double(atoll(landed.c_str()) - arrived);
}

// Makes the page note (window.floodLanded) when its last node first starts with `marker`.
std::string StampScript(const std::string& marker) {
    return "window.floodLanded=0;(function(m){var b=document.body;function seen(){var l=b&&b.lastElementChild;"
           "if(!window.floodLanded&&l&&l.textContent.indexOf(m)==0)window.floodLanded=Date.now();}"
           "if(b)new MutationObserver(seen).observe(b,{childList:true});})('" +
           marker + "')";
}

// A chat line of about 1 KiB whose text starts with `marker`.
std::string FloodLine(const std::string& marker) {
    std::string text = marker;
    while (text.size() < 1000) text += " words of a chat line";
    return "<div class=chatpanel>" + text + "</div>";
}

// A flood of lines of 1 KiB: posted to the window as fast as the room logic's bound on waiting lines lets
// them (project), against the same lines put into the pane one by one as each arrives, with an insertion,
// the trim every 200 lines and a scroll per line (anchor). Ms from the last line's arrival until the page
// has it, stamped by the page.
void BM_ChatFloodLastLineShown(benchmark::State& state) {
    Room& room = TheRoom();
    if (!room.ok) {
        state.SkipWithError("no room window with a web pane");
        return;
    }
    const int lines = int(state.range(0));
    roomui::CWebChatView* pane = room.ui.PublicWebPane();
    HWND hwnd = room.ui.GetHWND();
    int round = 0;
    std::vector<double> project, anchor;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (bool batched : {true, false}) {
            pane->RemoveOldNodes(0);
            PumpMessagesFor(300);
            const std::string marker = "flood-end-" + std::to_string(++round) + "-";
            Eval(pane, StampScript(marker));
            int64_t arrived = 0;
            if (batched) {
                auto pending = std::make_shared<RoomLinePending>();
                std::atomic<int64_t> last{0};
                std::thread poster([&] {
                    for (int i = 0; i < lines; ++i) {
                        auto line = std::make_unique<RoomChatLine>();
                        line->flags = CHAT_VIEW_PUBLIC;
                        line->html = FloodLine(i == lines - 1 ? marker : "line " + std::to_string(i));
                        while (!pending->HasRoom(line->html.size()))
                            usleep(100);  // the window frees lines as it takes them
                        line->token.Count(pending, line->html.size());
                        if (!PostRoomNotify(hwnd, ROOM_NOTIFY_CHAT_LINE, std::move(line))) return;
                    }
                    last = NowMs();
                });
                PumpUntil([&] { return last.load() != 0; }, 300000);
                poster.join();
                arrived = last;
            } else {
                for (int i = 0; i < lines; ++i) {
                    pane->AppendHtml(FloodLine(i == lines - 1 ? marker : "line " + std::to_string(i)));
                    if ((i + 1) % (roomui::kTrimAfterInserts + 1) == 0) pane->RemoveOldNodes(roomui::kKeepNodesOnTrim);
                    pane->ScrollToBottom();
                }
                arrived = NowMs();
            }
            (batched ? project : anchor).push_back(LandedAfter(pane, marker, arrived));
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    };
    state.counters["project"] = median(project);
    state.counters["anchor"] = median(anchor);
    state.counters["ratio"] = median(anchor) > 0 ? median(project) / median(anchor) : 0;
}
BENCHMARK(BM_ChatFloodLastLineShown)->Arg(20000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!benchdisplay::UseRoomDisplay("chat-pane")) return 1;
    std::vector<benchfig::CounterFigure> figures;
    for (int rate : {20, 500}) {
        std::string suffix = "/" + std::to_string(rate) + "/iterations:1/manual_time";
        std::string project = "BM_ChatLinesBatchedIntoWebPane" + suffix;
        std::string anchor = "BM_AnchorChatLinesOneByOne" + suffix;
        std::string what = "chat lines at " + std::to_string(rate) + "/s into a web pane (anchor: line by line), ";
        figures.push_back({what + "UI thread CPU per second", project, anchor, "ui_ms_per_s", "ms"});
        figures.push_back({what + "web process CPU per second", project, anchor, "web_ms_per_s", "ms"});
    }
    std::vector<benchfig::PairFigure> pairs = {
        {"last line of a flood of 20,000 lines of 1 KiB shown after it arrived "
         "(anchor: line by line)",
         "BM_ChatFloodLastLineShown/20000/iterations:3/manual_time", "ms"}};
    int rc = benchfig::Main(argc, argv, {}, figures, pairs);
    TheRoom().ui.CloseRoomWindow();
    benchdisplay::StopDisplay();
    return rc;
}
