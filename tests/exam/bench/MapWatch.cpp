// Start-up timing for the bench: starts a program on the X display and reports the milliseconds
// from its start until its first window is on screen with its content drawn (the window's picture
// holds more than one colour), then ends the program and everything it started.
//
//   bench-map-watch [--hold <seconds>] <limit seconds> <program> [arguments...]
//
// With --hold the program keeps running that long after its window is drawn, and the line printed
// then gives the program's process id after the milliseconds, so that its memory can be read.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// True when the window's picture is more than one flat colour.
bool isDrawn(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool drawn = false;
    for (int y = 0; y < attributes.height && !drawn; y += 3) {
        for (int x = 0; x < attributes.width; x += 3) {
            if (XGetPixel(image, x, y) != first) {
                drawn = true;
                break;
            }
        }
    }
    XDestroyImage(image);
    return drawn;
}

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0; // a window may go between the event and the look at it
}

} // namespace

int main(int argc, char** argv)
{
    int holdSeconds = 0;
    if (argc > 2 && std::string_view(argv[1]) == "--hold") {
        holdSeconds = std::atoi(argv[2]);
        argc -= 2;
        argv += 2;
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: bench-map-watch [--hold <seconds>] <limit seconds> <program> [arguments...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench-map-watch: no X display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto limit = std::chrono::seconds(std::atoi(argv[1]));
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    setpgid(child, child);

    Window mapped = 0;
    double elapsedMs = -1;
    while (Clock::now() - start < limit) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect && !mapped)
                mapped = event.xmap.window;
        }
        if (mapped && isDrawn(display, mapped)) {
            elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            break; // ended before drawing anything
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (elapsedMs >= 0 && holdSeconds > 0) {
        std::printf("%.1f %d\n", elapsedMs, static_cast<int>(child));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(holdSeconds));
    }
    kill(-child, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(-child, SIGKILL);
    while (waitpid(-child, nullptr, 0) > 0) {
    }
    XCloseDisplay(display);
    if (elapsedMs < 0) {
        std::fprintf(stderr, "bench-map-watch: no drawn window within the limit\n");
        return 1;
    }
    if (holdSeconds <= 0)
        std::printf("%.1f\n", elapsedMs);
    return 0;
}
