// The random user of the soak: drives the viewer's real window on an X server through XTest with
// a sequence of keys, clicks, wheel turns and window changes drawn from a seed (the same seed
// gives the same sequence), and watches it: after every step the window must answer the window
// manager's ping (_NET_WM_PING) within 2 s, at most 16 message boxes may be open, every box text
// (from the viewer's message log) must be one the program knows, and after the warm-up the
// resident set, the blocks the viewer holds and the open descriptors must stay flat, and so must
// the threads but the worker pools' (SoakThreads.h), which may grow up to the pools' sizes.
// Usage: soak_driver --seed N --seconds S --pid PID --home DIR --quiet DIR --messages FILE
//                    --trace FILE [--memory FILE] [--warmup S]
// HOME is the shown folder, QUIET one the churn leaves alone, where the readings of memory,
// descriptors and threads are taken. MEMORY is the viewer's log of the bytes it holds and of them
// those for pictures (LUMOSKOP_LOG_MEMORY), a line each time it has given its free memory back.
#include "soak/SoakRandom.h"
#include "soak/SoakThreads.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A client message of 32-bit data to window, as window managers and pagers send them.
XEvent ClientMessageTo(Window window, Atom type, std::initializer_list<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    int i = 0;
    for (const long value : data) {
        event.xclient.data.l[i++] = value;
    }
    return event;
}

struct Options {
    std::uint64_t seed = 1;
    double seconds = 180;
    double warmup = -1;
    pid_t pid = 0;
    std::string home;
    std::string quiet;
    std::string messages;
    std::string trace;
    std::string memory;
};

// What the process holds, from /proc.
struct Resources {
    long rssKb = -1;
    long anonKb = -1, fileKb = -1, shmemKb = -1;  // its parts: heap, mapped files, shared memory
    int descriptors = -1;
    soak::ThreadCounts threads;
    long heldKb = -1;      // the blocks the viewer holds, by its memory manager's count
    long picturesKb = -1;  // of them, those of its pictures (shown, kept, prepared, for reuse)
    int width = -1, height = -1;  // the window's size
};

// The viewer's memory log: how many lines so far, and the last one's figures in KiB (-1 if none):
// the bytes held, and of them those for pictures.
struct MemoryReading {
    int lines = 0;
    long heldKb = -1;
    long picturesKb = -1;
};

MemoryReading MemoryLog(const std::string& path) {
    std::ifstream log(path);
    std::string line;
    MemoryReading reading;
    while (std::getline(log, line)) {
        ++reading.lines;
        char* end = nullptr;
        reading.heldKb = std::strtol(line.c_str(), &end, 10) / 1024;
        reading.picturesKb = std::strtol(end, nullptr, 10) / 1024;
    }
    return reading;
}

Resources ReadResources(pid_t pid) {
    Resources r;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream status(base + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            r.rssKb = std::strtol(line.c_str() + 6, nullptr, 10);
        } else if (line.rfind("RssAnon:", 0) == 0) {
            r.anonKb = std::strtol(line.c_str() + 8, nullptr, 10);
        } else if (line.rfind("RssFile:", 0) == 0) {
            r.fileKb = std::strtol(line.c_str() + 8, nullptr, 10);
        } else if (line.rfind("RssShmem:", 0) == 0) {
            r.shmemKb = std::strtol(line.c_str() + 9, nullptr, 10);
        }
    }
    std::error_code error;
    int count = 0;
    for (auto it = std::filesystem::directory_iterator(base + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    r.descriptors = error ? -1 : count;
    r.threads = soak::CountThreads(soak::ThreadNames(pid));
    return r;
}

// True while the process exists and is no zombie.
bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return false;
    }
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

int IgnoreXError(Display*, XErrorEvent*) {
    return 0;  // windows of closed boxes vanish between a query and its use
}

// The control bounds of the stored form (ImageWin/form/FormData.cpp) laid out by the window's
// rule (FormPaint): drive chooser and folder list share the left half, the file list the right,
// the start panel is 249 units high at the bottom, its controls at their stored places.
struct Box {
    const char* name;
    int x, y, w, h;
};

constexpr int kPanelHeight = 249;
constexpr int kDriveHeight = 24;

std::vector<Box> Controls(int width, int height) {
    const int half = width / 2;
    const int top = height - kPanelHeight;
    auto panel = [top](const char* name, int x, int y, int w, int h) {
        return Box{name, x, top + y, w, h};
    };
    return {
        {"Laufwerk", 0, 0, half, kDriveHeight - 4},
        {"Ordner", 0, kDriveHeight, half, std::max(8, top - kDriveHeight)},
        {"Bilder", half, 0, width - half, std::max(8, top)},
        panel("Titelbild", 8, 8, 377, 136),
        panel("Logo", 200, 154, 289, 87),
        panel("Lumoskop", 16, 160, 180, 40),
        panel("Version", 40, 202, 111, 26),
        panel("zufällig", 392, 19, 145, 12),
        panel("Endlos", 392, 36, 113, 12),
        panel("Sekundenfeld", 408, 53, 22, 19),
        panel("Sekunden hoch", 393, 53, 13, 9),
        panel("Sekunden runter", 393, 63, 13, 9),
        panel("Sekunden", 436, 66, 58, 15),
        panel("Start", 393, 80, 39, 23),
        panel("Leiste", 500, 110, 38, 30),
    };
}

const Box& ControlNamed(const std::vector<Box>& controls, const std::string& name) {
    for (const Box& box : controls) {
        if (name == box.name) {
            return box;
        }
    }
    return controls.front();
}

class Driver {
  public:
    explicit Driver(const Options& options) : options_(options), random_(options.seed) {}
    int Run();

  private:
    // X
    bool Open();
    Atom AtomNamed(const char* name) { return XInternAtom(display_, name, False); }
    std::vector<Window> ClientList();
    long WindowPid(Window window);
    std::string WindowName(Window window);
    bool FindMainWindow(double seconds);
    bool Geometry(int& x, int& y, int& width, int& height);
    int OpenBoxes();
    void Pump(int milliseconds);
    void SendWmState(bool add);
    void Activate(Window window);
    void CloseMainWindow();

    // Input.
    void Key(KeySym sym, unsigned modifiers = 0);
    void TypeText(const std::string& text);
    void MoveTo(int x, int y);
    void Click(int button, int count);
    void PointAt(const Box& box);
    std::optional<bool> CheckState(const Box& box);

    // Watch.
    bool Step(const std::string& kind, const std::string& detail);
    double Ping(double hangSeconds);
    void Trace(const std::string& line);
    // A growth over mostKb fails the run, or is only printed.
    void JudgeGrowth(const std::string& what, long grownKb, long mostKb, bool reportOnly);
    void Fail(const std::string& why);
    Resources QuietPoint(const Resources* target);
    // The most threads the viewer's worker pools may have, for the cores it may use now; the
    // soak's folders lie on no hung drive, so no stuck workers are allowed for.
    int MostWorkers() const {
        return soak::MostWorkers(soak::UsableCoresOf(options_.pid), kHungFileSystems);
    }
    static constexpr int kHungFileSystems = 0;

    // The random user.
    void RandomEvent();
    void SecondsField();
    void StartShow();
    void WindowChange();
    void HomeAgain();
    void GoTo(const std::string& folder);

    void CheckMessages();
    void Summary();

    const Options& options_;
    Random random_;
    Display* display_ = nullptr;
    Window root_ = 0;
    Window main_ = 0;
    Window focusWindow_ = 0;
    Atom wmProtocols_ = 0, ping_ = 0, clientList_ = 0, wmPid_ = 0, wmName_ = 0, utf8_ = 0,
         wmState_ = 0, maxVert_ = 0, maxHorz_ = 0, activeWindow_ = 0, deleteWindow_ = 0;
    long token_ = 1000;
    Clock::time_point start_;
    std::map<std::string, long> events_;
    std::map<std::string, long> starts_;
    std::map<std::string, long> modes_;
    std::deque<std::string> tail_;
    FILE* trace_ = nullptr;
    long stepCount_ = 0;
    double longestAnswer_ = 0;
    std::string longestAt_;
    int mostBoxes_ = 0;
    std::vector<std::string> failures_;
    bool hung_ = false;
    int darkUnchecked_[2] = {-1, -1};
    Resources warm_, end_;
    long mostRssKb_ = 0;
    std::vector<long> rssSeries_;  // every 30 s, while the user works
    double warmAt_ = 0;
    std::map<std::string, long> messageKinds_;
    long messageCount_ = 0;
};

bool Driver::Open() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        std::fprintf(stderr, "soak_driver: kein X-Server\n");
        return false;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "soak_driver: der X-Server kann kein XTest\n");
        return false;
    }
    XSetErrorHandler(IgnoreXError);
    root_ = DefaultRootWindow(display_);
    wmProtocols_ = AtomNamed("WM_PROTOCOLS");
    ping_ = AtomNamed("_NET_WM_PING");
    clientList_ = AtomNamed("_NET_CLIENT_LIST");
    wmPid_ = AtomNamed("_NET_WM_PID");
    wmName_ = AtomNamed("_NET_WM_NAME");
    utf8_ = AtomNamed("UTF8_STRING");
    wmState_ = AtomNamed("_NET_WM_STATE");
    maxVert_ = AtomNamed("_NET_WM_STATE_MAXIMIZED_VERT");
    maxHorz_ = AtomNamed("_NET_WM_STATE_MAXIMIZED_HORZ");
    activeWindow_ = AtomNamed("_NET_ACTIVE_WINDOW");
    deleteWindow_ = AtomNamed("WM_DELETE_WINDOW");
    // Ping answers (sent to the root window for structure notification) and the client list's
    // changes arrive on the root window.
    XSelectInput(display_, root_,
                 StructureNotifyMask | SubstructureNotifyMask | PropertyChangeMask);
    // A small window of the soak's own, to take the focus from the viewer.
    focusWindow_ = XCreateSimpleWindow(display_, root_, 0, 0, 24, 24, 0, 0, 0x808080);
    XStoreName(display_, focusWindow_, "Soak-Fokus");
    XSizeHints hints{};
    hints.flags = PPosition | PSize;
    hints.x = DisplayWidth(display_, DefaultScreen(display_)) - 24;
    hints.y = DisplayHeight(display_, DefaultScreen(display_)) - 24;
    XSetWMNormalHints(display_, focusWindow_, &hints);
    XMapWindow(display_, focusWindow_);
    XSync(display_, False);
    return true;
}

std::vector<Window> Driver::ClientList() {
    std::vector<Window> windows;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, root_, clientList_, 0, 4096, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            const auto* ids = reinterpret_cast<const unsigned long*>(data);
            windows.assign(ids, ids + count);
        }
        XFree(data);
    }
    return windows;
}

long Driver::WindowPid(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display_, window, wmPid_, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count == 1) {
            pid = static_cast<long>(*reinterpret_cast<const unsigned long*>(data));
        }
        XFree(data);
    }
    return pid;
}

std::string Driver::WindowName(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display_, window, wmName_, 0, 1024, False, utf8_, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        name.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return name;
}

// Waits (bounded, on the client list's changes) for the viewer's main window.
bool Driver::FindMainWindow(double seconds) {
    const Clock::time_point begin = Clock::now();
    while (SecondsSince(begin) < seconds) {
        for (Window window : ClientList()) {
            if (WindowPid(window) == options_.pid && WindowName(window) == "*.jpg") {
                main_ = window;
                XSelectInput(display_, main_, StructureNotifyMask);
                return true;
            }
        }
        if (!Alive(options_.pid)) {
            return false;
        }
        Pump(250);
    }
    return false;
}

bool Driver::Geometry(int& x, int& y, int& width, int& height) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, main_, &attributes) == 0) {
        return false;
    }
    Window child = 0;
    if (!XTranslateCoordinates(display_, main_, root_, 0, 0, &x, &y, &child)) {
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    return true;
}

// The viewer's windows besides its main window: its message boxes.
int Driver::OpenBoxes() {
    int boxes = 0;
    for (Window window : ClientList()) {
        if (window != main_ && WindowPid(window) == options_.pid) {
            ++boxes;
        }
    }
    return boxes;
}

// Handles what the X server sends for the given time (a think time of the user, not a wait
// for something).
void Driver::Pump(int milliseconds) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) {
            return;
        }
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
}

// Sends the window manager's ping and waits for the answer on the root window. Returns the
// seconds it took, or a negative number when none came within hangSeconds.
double Driver::Ping(double hangSeconds) {
    const long token = ++token_;
    XEvent event = ClientMessageTo(main_, wmProtocols_,
                                   {static_cast<long>(ping_), token, static_cast<long>(main_)});
    const Clock::time_point sent = Clock::now();
    XSendEvent(display_, main_, False, NoEventMask, &event);
    XFlush(display_);
    for (;;) {
        while (XPending(display_) > 0) {
            XEvent answer;
            XNextEvent(display_, &answer);
            if (answer.type == ClientMessage && answer.xclient.message_type == wmProtocols_ &&
                static_cast<Atom>(answer.xclient.data.l[0]) == ping_ &&
                answer.xclient.data.l[1] == token) {
                return SecondsSince(sent);
            }
        }
        const double left = hangSeconds - SecondsSince(sent);
        if (left <= 0 || !Alive(options_.pid)) {
            return -1;
        }
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, std::min(250, static_cast<int>(left * 1000) + 1));
    }
}

void Driver::Trace(const std::string& line) {
    tail_.push_back(line);
    if (tail_.size() > 25) {
        tail_.pop_front();
    }
    if (trace_ != nullptr) {
        std::fprintf(trace_, "%s\n", line.c_str());
        std::fflush(trace_);
    }
}

// Whether the environment variable is set to 1.
bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

void Driver::JudgeGrowth(const std::string& what, long grownKb, long mostKb, bool reportOnly) {
    if (grownKb <= mostKb) {
        return;
    }
    const std::string text = what + " wuchs um " + std::to_string(grownKb) + " kB (höchstens " +
                             std::to_string(mostKb) + ")";
    if (reportOnly) {
        std::printf("%s; nur berichtet\n", text.c_str());
    } else {
        Fail(text);
    }
}

void Driver::Fail(const std::string& why) {
    if (failures_.size() < 20) {
        failures_.push_back(why);
    }
    std::fprintf(stderr, "SOAK FEHLER: %s\n", why.c_str());
}

// One step of the user: notes it, then waits for the window's answer.
bool Driver::Step(const std::string& kind, const std::string& detail) {
    ++events_[kind];
    ++stepCount_;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%8.2f", SecondsSince(start_));
    Trace(std::to_string(stepCount_) + " " + stamp + " s  " + kind + ": " + detail);
    const double answer = Ping(30);
    if (answer < 0) {
        if (!Alive(options_.pid)) {
            Fail("der Betrachter läuft nicht mehr (nach Schritt " + std::to_string(stepCount_) +
                 ")");
        } else {
            Fail("keine Antwort auf den Ping in 30 s: hängt (nach Schritt " +
                 std::to_string(stepCount_) + ")");
            hung_ = true;
            // The sanitizer prints where it stands.
            kill(options_.pid, SIGABRT);
        }
        return false;
    }
    if (answer > longestAnswer_) {
        longestAnswer_ = answer;
        longestAt_ = tail_.back();
    }
    if (answer > 2.0) {
        char text[160];
        std::snprintf(text, sizeof text, "Antwort erst nach %.2f s (Schritt %ld)", answer,
                      stepCount_);
        Fail(text);
    }
    const int boxes = OpenBoxes();
    mostBoxes_ = std::max(mostBoxes_, boxes);
    ++modes_[boxes > 0                      ? "mit offener Meldung"
             : WindowName(main_) == "*.jpg" ? "in der Auswahl"
                                            : "in der Anzeige"];
    if (boxes > 16) {
        Fail(std::to_string(boxes) + " Meldungsfenster offen, höchstens 16 erlaubt");
    }
    return true;
}

void Driver::Key(KeySym sym, unsigned modifiers) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (code == 0) {
        return;
    }
    std::vector<KeyCode> held;
    const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym &&
                         XkbKeycodeToKeysym(display_, code, 0, 1) == sym;
    if (shifted || (modifiers & ShiftMask) != 0) {
        held.push_back(XKeysymToKeycode(display_, XK_Shift_L));
    }
    if ((modifiers & ControlMask) != 0) {
        held.push_back(XKeysymToKeycode(display_, XK_Control_L));
    }
    for (KeyCode m : held) {
        XTestFakeKeyEvent(display_, m, True, CurrentTime);
    }
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        XTestFakeKeyEvent(display_, *it, False, CurrentTime);
    }
    XFlush(display_);
}

void Driver::TypeText(const std::string& text) {
    for (unsigned char c : text) {
        KeySym sym = c;  // Latin-1 characters are their own key symbols
        if (c == ' ') {
            sym = XK_space;
        }
        Key(sym);
        Pump(15);
    }
}

void Driver::MoveTo(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
}

void Driver::Click(int button, int count) {
    for (int i = 0; i < count; ++i) {
        XTestFakeButtonEvent(display_, static_cast<unsigned>(button), True, CurrentTime);
        XTestFakeButtonEvent(display_, static_cast<unsigned>(button), False, CurrentTime);
        XFlush(display_);
        if (i + 1 < count) {
            Pump(60);  // well inside the double-click interval
        }
    }
}

// Moves the pointer to a point drawn inside the box, in the window's current place.
void Driver::PointAt(const Box& box) {
    int x = 0, y = 0, width = 0, height = 0;
    if (!Geometry(x, y, width, height)) {
        return;
    }
    const int px = std::clamp(box.x + random_.UpTo(std::max(1, box.w)), 0, width - 1);
    const int py = std::clamp(box.y + random_.UpTo(std::max(1, box.h)), 0, height - 1);
    MoveTo(x + px, y + py);
}

// Whether a check box shows its mark: the dark pixels of its indicator against the count seen
// when both boxes were unchecked. Unknown while something covers it.
std::optional<bool> Driver::CheckState(const Box& box) {
    const int which = std::strcmp(box.name, "zufällig") == 0 ? 0 : 1;
    XImage* image = XGetImage(display_, main_, box.x, box.y, 16, box.h, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return std::nullopt;
    }
    int dark = 0;
    for (int yy = 0; yy < box.h; ++yy) {
        for (int xx = 0; xx < 16; ++xx) {
            const unsigned long pixel = XGetPixel(image, xx, yy);
            const unsigned r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            if (r + g + b < 3 * 90) {
                ++dark;
            }
        }
    }
    XDestroyImage(image);
    if (darkUnchecked_[which] < 0) {
        darkUnchecked_[which] = dark;
        return false;
    }
    return dark > darkUnchecked_[which] + 5;
}

void Driver::SendWmState(bool add) {
    XEvent event =
        ClientMessageTo(main_, wmState_,
                        {add ? 1 : 0, static_cast<long>(maxVert_), static_cast<long>(maxHorz_), 2});
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
}

void Driver::Activate(Window window) {
    // Source 2: as a pager asks.
    XEvent event = ClientMessageTo(window, activeWindow_, {2, CurrentTime});
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
}

void Driver::CloseMainWindow() {
    XEvent event =
        ClientMessageTo(main_, wmProtocols_, {static_cast<long>(deleteWindow_), CurrentTime});
    XSendEvent(display_, main_, False, NoEventMask, &event);
    XSync(display_, False);
}

// ---- the random user ----

const std::vector<KeySym> kTableKeys = {XK_Return, XK_Right,  XK_Down, XK_Left, XK_Up, XK_Home,
                                        XK_End,    XK_Escape, XK_h,    XK_v,    XK_l,  XK_r};
const std::vector<KeySym> kOtherKeys = {
    XK_a,         XK_b,      XK_c,           XK_x,         XK_z,      XK_q,      XK_5,
    XK_0,         XK_F1,     XK_F2,          XK_F3,        XK_F5,     XK_F6,     XK_F9,
    XK_F11,       XK_F12,    XK_Tab,         XK_BackSpace, XK_Delete, XK_Insert, XK_Page_Up,
    XK_Page_Down, XK_KP_Add, XK_KP_Subtract, XK_KP_5,      XK_minus,  XK_comma,  XK_period,
    XK_space,     XK_slash,  XK_bracketleft, XK_semicolon, XK_grave,  XK_Menu};
// Alone; never with Alt or the logo key, whose combinations belong to the window manager.
const std::vector<KeySym> kModifiers = {XK_Shift_L,   XK_Shift_R, XK_Control_L,
                                        XK_Control_R, XK_Alt_L,   XK_Super_L};
const std::vector<std::string> kGoodSeconds = {"1", "2", "1", "3", "0", "2", "1", "5", "10"};
const std::vector<std::string> kBadSeconds = {
    "abc",     "-1",          "-",   "+",          "12x", " 7",  "1e3", "2147483647",
    "4294968", "99999999999", "$1F", "0x7FFFFFFF", ",",   "007", "3 4"};

std::string KeyName(KeySym sym) {
    const char* name = XKeysymToString(sym);
    return name != nullptr ? name : "?";
}

void Driver::SecondsField() {
    int x = 0, y = 0, width = 0, height = 0;
    if (!Geometry(x, y, width, height)) {
        return;
    }
    const auto controls = Controls(width, height);
    PointAt(ControlNamed(controls, "Sekundenfeld"));
    Click(1, 3);  // selects the text
    const bool good = random_.Chance(70);
    const std::string text = good ? random_.Pick(kGoodSeconds) : random_.Pick(kBadSeconds);
    TypeText(text);
    if (random_.Chance(30)) {
        Key(XK_Return);
    }
    Step(good ? "Sekundenfeld (gültig)" : "Sekundenfeld (ungültig)", "'" + text + "'");
}

void Driver::StartShow() {
    int x = 0, y = 0, width = 0, height = 0;
    if (!Geometry(x, y, width, height)) {
        return;
    }
    const auto controls = Controls(width, height);
    const bool toggleRandom = random_.Chance(50);
    const bool toggleLoop = random_.Chance(50);
    const bool byKey = random_.Chance(30);
    if (toggleRandom) {
        PointAt(ControlNamed(controls, "zufällig"));
        Click(1, 1);
        Pump(40);
    }
    if (toggleLoop) {
        PointAt(ControlNamed(controls, "Endlos"));
        Click(1, 1);
        Pump(40);
    }
    // The states as the boxes show them, with the pointer on the file list.
    MoveTo(x + width * 3 / 4, y + 5);
    Ping(2);
    const auto randomOn = CheckState(ControlNamed(controls, "zufällig"));
    const auto loopOn = CheckState(ControlNamed(controls, "Endlos"));
    std::string combination = "unbekannt";
    if (WindowName(main_) != "*.jpg") {
        combination = "nicht in der Auswahl";
    } else if (OpenBoxes() > 0) {
        combination = "Meldung offen";
    } else if (randomOn && loopOn) {
        combination = std::string(*randomOn ? "zufällig" : "der Reihe nach") + ", " +
                      (*loopOn ? "endlos" : "einmal");
    }
    ++starts_[combination];
    const Box start = ControlNamed(controls, "Start");
    PointAt(start);
    if (byKey) {
        Click(1, 1);  // focuses it and starts; then Enter on the focused button
        Pump(100);
        Key(random_.Chance(50) ? XK_Return : XK_space);
    } else {
        Click(1, 1);
    }
    Step("Start", combination + (byKey ? ", mit Taste" : ""));
}

void Driver::WindowChange() {
    switch (random_.UpTo(5)) {
        case 0:
            SendWmState(false);
            Step("Fenster", "wiederhergestellt");
            break;
        case 1: {
            SendWmState(false);
            Pump(50);
            const int w = random_.Between(320, 1300), h = random_.Between(300, 720);
            XResizeWindow(display_, main_, static_cast<unsigned>(w), static_cast<unsigned>(h));
            XFlush(display_);
            Step("Fenster", "Größe " + std::to_string(w) + " x " + std::to_string(h));
            break;
        }
        case 2:
            SendWmState(true);
            Step("Fenster", "maximiert");
            break;
        case 3:
            Activate(focusWindow_);
            Step("Fenster", "Fokus weg");
            break;
        default:
            Activate(main_);
            Step("Fenster", "Fokus zurück");
            break;
    }
}

// Back into the shown folder by the keyboard from wherever the folder list stands: its first row
// (the drive's root), then each part of the path typed (the list's search) and opened.
void Driver::HomeAgain() {
    GoTo(options_.home);
    Step("Heimweg", options_.home);
}

void Driver::GoTo(const std::string& folder) {
    int x = 0, y = 0, width = 0, height = 0;
    Key(XK_Escape);
    Pump(80);
    Key(XK_Escape);
    Pump(80);
    if (!Geometry(x, y, width, height)) {
        return;
    }
    const auto controls = Controls(width, height);
    const Box folders = ControlNamed(controls, "Ordner");
    MoveTo(x + 20, y + folders.y + 8);
    Click(1, 1);
    Pump(100);
    Key(XK_Home);
    Key(XK_Return);
    Ping(30);
    std::stringstream parts(folder);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty()) {
            continue;
        }
        Pump(500);  // past the list's search interval
        TypeText(part);
        Key(XK_Return);
        Ping(30);
    }
}

void Driver::RandomEvent() {
    int x = 0, y = 0, width = 0, height = 0;
    if (!Geometry(x, y, width, height)) {
        Pump(100);
        return;
    }
    const auto controls = Controls(width, height);
    const int roll = random_.UpTo(100);
    if (roll < 26) {
        const KeySym sym = random_.Pick(kTableKeys);
        Key(sym);
        Step("Taste (Tabelle)", KeyName(sym));
    } else if (roll < 32) {
        const KeySym sym = random_.Pick(kOtherKeys);
        const unsigned modifiers =
            random_.Chance(20) ? (random_.Chance(50) ? ShiftMask : ControlMask) : 0;
        Key(sym, modifiers);
        Step("Taste (andere)", std::string(modifiers == ShiftMask     ? "Umschalt+"
                                           : modifiers == ControlMask ? "Strg+"
                                                                      : "") +
                                   KeyName(sym));
    } else if (roll < 34) {
        const KeySym sym = random_.Pick(kModifiers);
        Key(sym);
        Step("Umschalttaste allein", KeyName(sym));
    } else if (roll < 38) {
        const int count = random_.Between(3, 10);
        std::string keys;
        for (int i = 0; i < count; ++i) {
            const KeySym sym = random_.Pick(
                std::vector<KeySym>{XK_Right, XK_Right, XK_Left, XK_Down, XK_Up, XK_End});
            Key(sym);
            keys += KeyName(sym) + std::string(" ");
            Pump(33);
        }
        Step("Tastenfolge", keys);
    } else if (roll < 46) {
        // Enter, Space or Escape on a control that the click before gave the focus.
        const Box& box =
            controls[static_cast<std::size_t>(random_.UpTo(static_cast<int>(controls.size())))];
        PointAt(box);
        Click(1, 1);
        Pump(random_.Between(50, 500));
        const KeySym sym = random_.Pick(std::vector<KeySym>{XK_Return, XK_space, XK_Escape});
        Key(sym);
        Step("Taste auf Steuerelement", KeyName(sym) + " auf " + box.name);
    } else if (roll < 50) {
        SecondsField();
    } else if (roll < 64) {
        const int button = random_.Pick(std::vector<int>{1, 1, 1, 3, 3, 2});
        const bool onPicture = random_.Chance(35);
        std::string where;
        if (onPicture) {
            MoveTo(x + random_.UpTo(width), y + random_.UpTo(height));
            where = "Fensterfläche";
        } else {
            const Box& box =
                controls[static_cast<std::size_t>(random_.UpTo(static_cast<int>(controls.size())))];
            PointAt(box);
            where = box.name;
        }
        Click(button, 1);
        Step("Klick", "Taste " + std::to_string(button) + " auf " + where);
    } else if (roll < 72) {
        const int button = random_.Pick(std::vector<int>{1, 1, 1, 3, 2});
        const Box& box = controls[static_cast<std::size_t>(
            random_.UpTo(random_.Chance(50) ? 3 : static_cast<int>(controls.size())))];
        PointAt(box);
        Click(button, 2);
        Step("Doppelklick", "Taste " + std::to_string(button) + " auf " + box.name);
    } else if (roll < 77) {
        const Box& box = controls[static_cast<std::size_t>(random_.UpTo(3))];
        PointAt(box);
        const int button = random_.Chance(50) ? 4 : 5;
        const int turns = random_.Between(1, 5);
        Click(button, turns);
        Step("Rad", std::string(button == 4 ? "hoch " : "runter ") + std::to_string(turns) +
                        " über " + box.name);
    } else if (roll < 82) {
        StartShow();
    } else if (roll < 86) {
        WindowChange();
    } else if (roll < 92) {
        const KeySym sym = random_.Chance(50) ? XK_Return : XK_Escape;
        Key(sym);
        Step("Meldung schließen", KeyName(sym));
    } else if (roll < 96) {
        const int ms = random_.Between(300, 3000);
        Pump(ms);
        Step("Pause", std::to_string(ms) + " ms");
    } else if (roll < 97) {
        // The show runs on (and its boxes pile up) while nobody touches anything.
        const int ms = random_.Between(3000, 12000);
        Pump(ms);
        Step("lange Pause", std::to_string(ms) + " ms");
    } else if (roll < 99) {
        // A double-click on the shown folder's row of the folder list (when at home) reads it
        // again, with what the churn has done to it meanwhile.
        const Box folders = ControlNamed(controls, "Ordner");
        const int row =
            static_cast<int>(std::count(options_.home.begin(), options_.home.end(), '/'));
        MoveTo(x + 30 + random_.UpTo(40), y + folders.y + 16 * row + 6 + random_.UpTo(4));
        Click(1, 2);
        Step("Ordner neu einlesen", "Zeile " + std::to_string(row));
    } else {
        HomeAgain();
    }
    Pump(random_.Between(0, 150));
}

// The window brought to a calm, comparable state (boxes closed, browse mode, maximised), then
// what the process holds. At the end it waits (bounded) for the descriptors and threads to come
// back to the counts of the warm-up.
Resources Driver::QuietPoint(const Resources* target) {
    for (int i = 0; i < 60 && OpenBoxes() > 0; ++i) {
        Activate(main_);
        Key(XK_Escape);
        if (Ping(30) < 0) {
            break;
        }
    }
    // Maximised at the same size each time: restored first, as a window the user resized may
    // still count as maximised; then until two readings of its size agree.
    SendWmState(false);
    Pump(100);
    SendWmState(true);
    Activate(main_);
    Pump(300);
    int x = 0, y = 0, width = 0, height = 0;
    for (int i = 0; i < 10 && Geometry(x, y, width, height); ++i) {
        const int wasWidth = width, wasHeight = height;
        Pump(200);
        if (Geometry(x, y, width, height) && width == wasWidth && height == wasHeight) {
            break;
        }
    }
    Key(XK_Escape);  // the show ends, browse mode
    Ping(30);
    for (int i = 0; i < 20 && OpenBoxes() > 0; ++i) {
        Key(XK_Escape);
        Ping(30);
    }
    // In the folder the churn leaves alone, the pictures held for the next display are the same
    // at both readings.
    // Its first picture is shown and left again, so that the picture box holds that picture
    // at this window's size both times, and the list's selection is the same.
    if (!options_.quiet.empty()) {
        GoTo(options_.quiet);
        if (Geometry(x, y, width, height)) {
            const auto controls = Controls(width, height);
            const Box files = ControlNamed(controls, "Bilder");
            MoveTo(x + files.x + 20, y + files.y + 8);
            Click(1, 2);
            Ping(30);
            Pump(300);
            Key(XK_Escape);
            Ping(30);
        }
        for (int i = 0; i < 20 && OpenBoxes() > 0; ++i) {
            Key(XK_Escape);
            Ping(30);
        }
    }
    // Settled: the same figures twice, a second apart, or at most 45 s; and at least 6 s without
    // input, as the viewer gives its free memory back after 3 s without events (its memory log
    // has a new line then); and Qt's own pool threads gone, which end 30 s after their last task
    // (image conversions), so that neither reading counts them.
    Resources last = ReadResources(options_.pid);
    const int logged = options_.memory.empty() ? 0 : MemoryLog(options_.memory).lines;
    const Clock::time_point begin = Clock::now();
    while (SecondsSince(begin) < 45) {
        Pump(1000);
        Ping(30);
        const Resources now = ReadResources(options_.pid);
        const bool same = now.descriptors == last.descriptors &&
                          now.threads.workers == last.threads.workers &&
                          now.threads.others == last.threads.others;
        last = now;
        const bool back = target == nullptr ||
                          (now.descriptors <= target->descriptors &&
                           soak::JudgeThreads(target->threads, now.threads, MostWorkers()).empty());
        const bool released = options_.memory.empty() || MemoryLog(options_.memory).lines > logged;
        const bool qtPoolIdle = soak::Named(now.threads, soak::kQtPoolThreadName) == 0;
        if (same && back && released && qtPoolIdle && SecondsSince(begin) >= 6) {
            break;
        }
    }
    if (!options_.memory.empty()) {
        const MemoryReading reading = MemoryLog(options_.memory);
        last.heldKb = reading.heldKb;
        last.picturesKb = reading.picturesKb;
    }
    if (Geometry(x, y, width, height)) {
        last.width = width;
        last.height = height;
    }
    return last;
}

// A box text against a pattern: '*' stands for any text, '%' for one or more digits.
bool Matches(const char* text, const char* pattern) {
    if (*pattern == '\0') {
        return *text == '\0';
    }
    if (*pattern == '*') {
        for (const char* at = text;; ++at) {
            if (Matches(at, pattern + 1)) {
                return true;
            }
            if (*at == '\0') {
                return false;
            }
        }
    }
    if (*pattern == '%') {
        if (*text < '0' || *text > '9') {
            return false;
        }
        while (*text >= '0' && *text <= '9') {
            ++text;
            if (Matches(text, pattern + 1)) {
                return true;
            }
        }
        return false;
    }
    return *text == *pattern && Matches(text + 1, pattern + 1);
}

void Driver::CheckMessages() {
    struct Kind {
        const char* name;
        const char* pattern;
    };
    // The texts the program has for what can go wrong (platform/Errors.cpp and the checks where
    // input is read), full stop appended, and the plain box of a key without a function.
    const std::vector<Kind> kinds = {
        {"Taste ohne Funktion", "Taste % hat keine Funktion"},
        {"JPEG-Fehler", "JPEG error #%."},
        {"Datei nicht zu öffnen", "Die Datei „*“ kann nicht geöffnet werden: *."},
        {"Verzeichnis nicht lesbar", "Das Verzeichnis „*“ kann nicht gelesen werden: *."},
        {"Bilddaten zu kurz", "Die Bilddaten sind für die angegebene Bildgröße viel zu kurz*."},
        {"zu viele Scans", "Das Bild hat zu viele Scans*."},
        {"Ganzzahlüberlauf", "Ganzzahlüberlauf bei *."},
        {"Wert außerhalb des Bereichs", "Der Wert * liegt außerhalb des gültigen Bereichs *."},
        {"Listenindex", "Listenindex * liegt außerhalb des gültigen Bereichs*."},
        {"zu wenig Arbeitsspeicher", "Zu wenig Arbeitsspeicher*."},
        // A turn of the empty screen (show mode entered on a picture that failed at once) or a
        // picture of no pixels meets the fit rule's 0 / 0.
        {"Gleitkommafehler", "Ungültige Gleitkommaoperation: *."},
        {"Division durch null", "Gleitkommadivision durch null: *."},
    };
    std::ifstream log(options_.messages);
    std::string line;
    int unknown = 0;
    while (std::getline(log, line)) {
        ++messageCount_;
        bool known = false;
        for (const Kind& kind : kinds) {
            if (Matches(line.c_str(), kind.pattern)) {
                ++messageKinds_[kind.name];
                known = true;
                break;
            }
        }
        if (!known) {
            ++messageKinds_["unbekannt"];
            if (++unknown <= 5) {
                Fail("Meldung mit unbekanntem Text: " + line);
            }
        }
    }
}

void Driver::Summary() {
    std::printf("Startwert: %llu\n", static_cast<unsigned long long>(options_.seed));
    long total = 0;
    for (const auto& [kind, count] : events_) {
        total += count;
    }
    std::printf("Ereignisse: %ld\n", total);
    for (const auto& [kind, count] : events_) {
        std::printf("  %-28s %ld\n", kind.c_str(), count);
    }
    std::printf("Zustand nach den Schritten:\n");
    for (const auto& [mode, count] : modes_) {
        std::printf("  %-28s %ld\n", mode.c_str(), count);
    }
    std::printf("Start bei:\n");
    for (const auto& [combination, count] : starts_) {
        std::printf("  %-28s %ld\n", combination.c_str(), count);
    }
    std::printf("Meldungsfenster: %ld, höchstens %d zugleich offen\n", messageCount_, mostBoxes_);
    for (const auto& [kind, count] : messageKinds_) {
        std::printf("  %-28s %ld\n", kind.c_str(), count);
    }
    std::printf("Längste Antwortzeit: %.0f ms (%s)\n", longestAnswer_ * 1000, longestAt_.c_str());
    std::printf("Aufwärmpunkt: nach %.0f s\n", warmAt_);
    std::printf(
        "Arbeitsspeicher (RSS): %ld kB nach dem Aufwärmen, %ld kB am Ende (%+ld kB), "
        "höchstens %ld kB\n",
        warm_.rssKb, end_.rssKb, end_.rssKb - warm_.rssKb, mostRssKb_);
    std::printf("  davon Heap %ld -> %ld kB, Dateien %ld -> %ld kB, geteilt %ld -> %ld kB\n",
                warm_.anonKb, end_.anonKb, warm_.fileKb, end_.fileKb, warm_.shmemKb, end_.shmemKb);
    std::printf(
        "  vom Betrachter belegt (Zählung seiner Speicherverwaltung): %ld -> %ld kB (%+ld kB)\n",
        warm_.heldKb, end_.heldKb, end_.heldKb - warm_.heldKb);
    std::printf("    davon für Bilder %ld -> %ld kB, Fenster %d x %d -> %d x %d\n",
                warm_.picturesKb, end_.picturesKb, warm_.width, warm_.height, end_.width,
                end_.height);
    std::printf("Arbeitsspeicher alle 30 s (kB):");
    for (long kb : rssSeries_) {
        std::printf(" %ld", kb);
    }
    std::printf("\n");
    std::printf("Deskriptoren: %d nach dem Aufwärmen, %d am Ende\n", warm_.descriptors,
                end_.descriptors);
    std::printf("Threads: %d nach dem Aufwärmen, %d am Ende\n", warm_.threads.total,
                end_.threads.total);
    std::printf(
        "  davon Arbeiter der Pools (%s, %s): %d nach dem Aufwärmen, %d am Ende, höchstens %d\n",
        soak::kLoadWorkerName, soak::kCheckWorkerName, warm_.threads.workers, end_.threads.workers,
        MostWorkers());
    std::printf("  übrige Threads: %d nach dem Aufwärmen, %d am Ende\n", warm_.threads.others,
                end_.threads.others);
    std::printf("  nach Namen beim Aufwärmen: %s\n", soak::NamesCounted(warm_.threads).c_str());
    std::printf("  nach Namen am Ende: %s\n", soak::NamesCounted(end_.threads).c_str());
}

int Driver::Run() {
    if (!Open()) {
        return 2;
    }
    trace_ = options_.trace.empty() ? nullptr : std::fopen(options_.trace.c_str(), "w");
    std::printf("Startwert: %llu (derselbe Wert wiederholt dieselbe Folge)\n",
                static_cast<unsigned long long>(options_.seed));
    std::fflush(stdout);
    if (!FindMainWindow(120)) {
        std::fprintf(stderr, "SOAK FEHLER: kein Fenster des Betrachters\n");
        return 1;
    }
    // Maximised and answering before the user starts; both check boxes are unchecked now.
    const Clock::time_point wait = Clock::now();
    while (SecondsSince(wait) < 60) {
        int x = 0, y = 0, width = 0, height = 0;
        if (Geometry(x, y, width, height) && width >= DisplayWidth(display_, 0) - 16) {
            break;
        }
        Pump(200);
    }
    Ping(30);
    {
        int x = 0, y = 0, width = 0, height = 0;
        Geometry(x, y, width, height);
        const auto controls = Controls(width, height);
        MoveTo(x + width * 3 / 4, y + 5);
        Pump(300);
        CheckState(ControlNamed(controls, "zufällig"));
        CheckState(ControlNamed(controls, "Endlos"));
    }
    const double warmup =
        options_.warmup >= 0 ? options_.warmup : std::min(120.0, options_.seconds / 3);
    start_ = Clock::now();
    bool warmed = false;
    while (SecondsSince(start_) < options_.seconds && !hung_ && Alive(options_.pid)) {
        if (!warmed && SecondsSince(start_) >= warmup) {
            warm_ = QuietPoint(nullptr);
            warmAt_ = SecondsSince(start_);
            warmed = true;
            GoTo(options_.home);
            Trace("-- Aufwärmpunkt: RSS " + std::to_string(warm_.rssKb) + " kB, " +
                  std::to_string(warm_.descriptors) + " Deskriptoren, " +
                  std::to_string(warm_.threads.total) + " Threads");
        }
        RandomEvent();
        const Resources now = ReadResources(options_.pid);
        mostRssKb_ = std::max(mostRssKb_, now.rssKb);
        if (SecondsSince(start_) >= 30.0 * static_cast<double>(rssSeries_.size())) {
            rssSeries_.push_back(now.rssKb);
            Trace("-- RSS " + std::to_string(now.rssKb) + " kB, " +
                  std::to_string(now.descriptors) + " Deskriptoren, " +
                  std::to_string(now.threads.total) + " Threads");
        }
    }
    if (!hung_ && Alive(options_.pid)) {
        end_ = QuietPoint(warmed ? &warm_ : nullptr);
        Trace("-- Ende: RSS " + std::to_string(end_.rssKb) + " kB, " +
              std::to_string(end_.descriptors) + " Deskriptoren, " +
              std::to_string(end_.threads.total) + " Threads");
        if (!warmed) {
            Fail("der Lauf endete vor dem Aufwärmpunkt");
        } else {
            // The blocks the viewer holds, by its memory manager's own count once it has given
            // its free memory back: at most 5 MB more at the end. The resident set too, except
            // where SOAK_RESIDENT_REPORT_ONLY=1 says the viewer is a sanitizer build: that
            // allocator keeps blocks of each size apart and never joins freed ones, so its pages
            // grow while the viewer's blocks do not; there the growth is reported.
            constexpr long kMostGrowthKb = 5L * 1024;
            JudgeGrowth("der Arbeitsspeicher (RSS)", end_.rssKb - warm_.rssKb, kMostGrowthKb,
                        Set("SOAK_RESIDENT_REPORT_ONLY"));
            if (!options_.memory.empty()) {
                if (warm_.heldKb < 0 || end_.heldKb < 0) {
                    Fail("der Betrachter meldete seinen belegten Speicher nicht");
                } else {
                    JudgeGrowth("der belegte Speicher", end_.heldKb - warm_.heldKb, kMostGrowthKb,
                                false);
                }
            }
            if (end_.descriptors > warm_.descriptors) {
                Fail("offene Deskriptoren: " + std::to_string(warm_.descriptors) + " -> " +
                     std::to_string(end_.descriptors));
            }
            for (const std::string& failure :
                 soak::JudgeThreads(warm_.threads, end_.threads, MostWorkers())) {
                Fail(failure);
            }
        }
        CloseMainWindow();
    } else if (!hung_) {
        Fail("der Betrachter lief nicht bis zum Ende");
    }
    CheckMessages();
    Summary();
    if (!failures_.empty()) {
        std::printf("Die letzten Schritte:\n");
        for (const std::string& line : tail_) {
            std::printf("  %s\n", line.c_str());
        }
        for (const std::string& failure : failures_) {
            std::printf("FEHLER: %s\n", failure.c_str());
        }
    }
    if (trace_ != nullptr) {
        std::fclose(trace_);
    }
    XCloseDisplay(display_);
    return failures_.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--seed") {
            options.seed = std::strtoull(value, nullptr, 10);
        } else if (name == "--seconds") {
            options.seconds = std::atof(value);
        } else if (name == "--warmup") {
            options.warmup = std::atof(value);
        } else if (name == "--pid") {
            options.pid = static_cast<pid_t>(std::atol(value));
        } else if (name == "--home") {
            options.home = value;
        } else if (name == "--quiet") {
            options.quiet = value;
        } else if (name == "--messages") {
            options.messages = value;
        } else if (name == "--trace") {
            options.trace = value;
        } else if (name == "--memory") {
            options.memory = value;
        } else {
            std::fprintf(stderr, "soak_driver: unbekannte Angabe %s\n", name.c_str());
            return 2;
        }
    }
    if (options.pid <= 0) {
        std::fprintf(stderr, "soak_driver: --pid fehlt\n");
        return 2;
    }
    Driver driver(options);
    return driver.Run();
}
