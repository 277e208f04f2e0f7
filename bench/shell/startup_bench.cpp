// Start-up to the first mapped window: vel-service against a hello-world Qt Widgets program
// built with the same flags, each started afresh on the X display this runs on (run it under
// xvfb-run). The time runs from the fork to the X server's MapNotify for the program's first
// top-level window. Five interleaved repetitions by default; the medians and their ratio.
//
//   startup_bench [REPETITIONS]
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Starts `argv` and waits for the first window mapped on the screen; its time in ms, or -1.
double timeToFirstWindow(char* const argv[], const char* workDir) {
    // The server may still be letting go of the last run's clients: a few tries.
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    for (int tries = 0; tries < 20 && xcb_connection_has_error(x); ++tries) {
        xcb_disconnect(x);
        usleep(50000);
        x = xcb_connect(nullptr, nullptr);
    }
    if (!x || xcb_connection_has_error(x)) {
        std::fprintf(stderr, "startup_bench: no X display\n");
        return -1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);
    const double start = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        if (workDir && chdir(workDir) != 0) std::_Exit(126);
        execv(argv[0], argv);
        std::_Exit(127);
    }
    double mapped = -1;
    while (mapped < 0 && nowMs() - start < 30000) {
        xcb_generic_event_t* e = xcb_poll_for_event(x);
        if (!e) {
            if (xcb_connection_has_error(x)) break;
            if (waitpid(pid, nullptr, WNOHANG) == pid) break;
            usleep(200);
            continue;
        }
        if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY) mapped = nowMs() - start;
        std::free(e);
    }
    int status = 0;
    if (mapped < 0 && waitpid(pid, &status, WNOHANG) == pid) {
        std::fprintf(stderr, "startup_bench: %s ended (status %d) before showing a window\n",
                     argv[0], status);
        xcb_disconnect(x);
        return -1;
    }
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    xcb_disconnect(x);
    return mapped;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The hello world: this program again, showing one label.
    if (argc > 1 && std::strcmp(argv[1], "--hello") == 0) {
        QApplication app(argc, argv);
        QLabel hello(QStringLiteral("Hello"));
        hello.show();
        return app.exec();
    }
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 5;
    // vel-service with a settings file of its own in a scratch copy of its folder, so no saved
    // device is dialled and nothing of the user's is touched.
    QTemporaryDir dir;
    const std::string tool = dir.path().toStdString() + "/vel-service";
    if (std::system(("cp '" VEL_SERVICE "' '" + tool + "'").c_str()) != 0) return 1;
    // The child starts in the scratch folder: this program by its full path.
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
    char* helloArgs[] = {self, const_cast<char*>("--hello"), nullptr};
    char* toolArgs[] = {const_cast<char*>(tool.c_str()), nullptr};
    std::vector<double> hello, service;
    for (int i = 0; i < repetitions; ++i) {
        const bool helloFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool isHello = (k == 0) == helloFirst;
            const double ms = timeToFirstWindow(isHello ? helloArgs : toolArgs,
                                                dir.path().toLocal8Bit().constData());
            std::printf("  %-11s %.1f ms\n", isHello ? "hello world" : "vel-service", ms);
            if (ms > 0) (isHello ? hello : service).push_back(ms);
        }
    }
    const double h = median(hello), s = median(service);
    std::printf("\nMedians: vel-service %.1f ms, hello world %.1f ms\n", s, h);
    if (h > 0 && s > 0) {
        std::printf(
            "  start-up to the first window, vel-service / hello world = %.2f (goal: at "
            "most 1.50) %s\n",
            s / h, s / h <= 1.5 ? "met" : "NOT MET");
    }
    return 0;
}
