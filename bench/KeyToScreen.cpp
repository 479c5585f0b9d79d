// From key press to picture on screen, in the real window under an X server: presses a key with
// the XTest extension and watches the window's pixels (through shared memory) until they have
// changed and then stayed the same for a while; the time of the last change counts. Prints each
// press's milliseconds, then median and range.
//
//   lumoskop-key-to-screen WINDOW PRESSES PAUSE_MS [KEY]   (KEY defaults to Right)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The screen stays unchanged this long before a picture counts as shown.
constexpr double kStableMs = 150;
// A press that changes nothing within this long is a failure.
constexpr double kGiveUpMs = 20000;

double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

class WindowPixels {
  public:
    WindowPixels(Display* display, Window window) : display_(display), window_(window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        image_ =
            XShmCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth),
                            ZPixmap, nullptr, &shm_, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height));
        bytes_ = static_cast<std::size_t>(image_->bytes_per_line) *
                 static_cast<std::size_t>(image_->height);
        shm_.shmid = shmget(IPC_PRIVATE, bytes_, IPC_CREAT | 0600);
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        XShmAttach(display, &shm_);
        XSync(display, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
    }
    ~WindowPixels() {
        XShmDetach(display_, &shm_);
        shmdt(shm_.shmaddr);
        image_->data = nullptr;
        XDestroyImage(image_);
    }
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;

    // The window's pixels now.
    std::vector<char> Grab() {
        XShmGetImage(display_, window_, image_, 0, 0, AllPlanes);
        return {image_->data, image_->data + bytes_};
    }

  private:
    Display* display_;
    Window window_;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
    std::size_t bytes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s WINDOW PRESSES PAUSE_MS [KEY]\n", argv[0]);
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const int presses = std::atoi(argv[2]);
    const int pauseMs = std::atoi(argv[3]);
    const char* keyName = argc > 4 ? argv[4] : "Right";
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor) ||
        !XShmQueryExtension(display)) {
        std::fprintf(stderr, "the X server lacks XTest or MIT-SHM\n");
        return 1;
    }
    const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(keyName));
    std::vector<double> times;
    double pollingMs = 0;
    long polls = 0;
    {
        WindowPixels pixels(display, window);
        for (int press = 0; press < presses; ++press) {
            if (pauseMs > 0) {
                timespec pause{pauseMs / 1000, (pauseMs % 1000) * 1000000L};
                nanosleep(&pause, nullptr);
            }
            const std::vector<char> before = pixels.Grab();
            const double start = NowMs();
            XTestFakeKeyEvent(display, key, True, CurrentTime);
            XTestFakeKeyEvent(display, key, False, CurrentTime);
            XFlush(display);
            std::vector<char> last = before;
            double lastChange = -1;
            for (;;) {
                std::vector<char> now = pixels.Grab();
                const double at = NowMs();
                ++polls;
                if (now != last) {
                    lastChange = at;
                    last = std::move(now);
                } else if (lastChange >= 0 && at - lastChange >= kStableMs) {
                    break;
                }
                if (at - start > kGiveUpMs) {
                    std::fprintf(stderr, "press %d: the screen did not change\n", press + 1);
                    return 1;
                }
            }
            times.push_back(lastChange - start);
            pollingMs += NowMs() - start;
            std::printf("press %d: %.1f ms\n", press + 1, lastChange - start);
        }
    }
    XCloseDisplay(display);
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    // The screen is looked at once per poll, so a figure may be late by up to one poll.
    std::printf("median %.1f ms, range %.1f-%.1f ms over %zu presses (one poll every %.1f ms)\n",
                median, times.front(), times.back(), n, pollingMs / static_cast<double>(polls));
    return 0;
}
