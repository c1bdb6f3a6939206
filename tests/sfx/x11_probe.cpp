// Test helper: finds, drives and photographs windows on an X display.
//   sfx_x11_probe wait TEXT SECONDS   prints the id of the first top-level window whose title
//                                     holds TEXT, waiting up to SECONDS; exit 1 if none
//   sfx_x11_probe titles              prints the titles of all top-level windows
//   sfx_x11_probe close ID            asks the window to close (as its close box does)
//   sfx_x11_probe type ID TEXT        sends TEXT as key presses ("\n" = Return, "\t" = Tab)
//   sfx_x11_probe shot ID FILE        writes the window's pixels as a binary PPM
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Title(Display* d, Window w) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name != nullptr) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

std::vector<Window> TopLevel(Display* d) {
    std::vector<Window> out;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                out.push_back(children[i]);
        }
        if (children != nullptr) XFree(children);
    }
    return out;
}

void SendKey(Display* d, Window w, KeySym sym, bool shift) {
    XKeyEvent e{};
    e.display = d;
    e.window = w;
    e.root = DefaultRootWindow(d);
    e.subwindow = None;
    e.time = CurrentTime;
    e.same_screen = True;
    e.keycode = XKeysymToKeycode(d, sym);
    e.state = shift ? ShiftMask : 0;
    e.type = KeyPress;
    XSendEvent(d, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
    e.type = KeyRelease;
    XSendEvent(d, w, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
    XFlush(d);
    usleep(20000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    const std::string command = argv[1];
    if (command == "titles") {
        for (Window w : TopLevel(d)) std::printf("0x%lx %s\n", w, Title(d, w).c_str());
        return 0;
    }
    if (command == "wait" && argc == 4) {
        const int tenths = std::atoi(argv[3]) * 10;
        for (int i = 0; i <= tenths; ++i) {
            for (Window w : TopLevel(d)) {
                if (Title(d, w).find(argv[2]) != std::string::npos) {
                    std::printf("0x%lx\n", w);
                    return 0;
                }
            }
            usleep(100000);
        }
        return 1;
    }
    if (argc < 3) return 2;
    const Window w = std::strtoul(argv[2], nullptr, 0);
    if (command == "close") {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
        return 0;
    }
    if (command == "type" && argc == 4) {
        for (const char* p = argv[3]; *p != '\0'; ++p) {
            if (*p == '\n') {
                SendKey(d, w, XK_Return, false);
            } else if (*p == '\t') {
                SendKey(d, w, XK_Tab, false);
            } else {
                const char s[2] = {*p, '\0'};
                const KeySym sym = XStringToKeysym(s);
                const bool shift = (*p >= 'A' && *p <= 'Z');
                SendKey(d, w, sym != NoSymbol ? sym : static_cast<KeySym>(*p), shift);
            }
        }
        return 0;
    }
    if (command == "shot" && argc == 4) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a)) return 1;
        XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (image == nullptr) return 1;
        std::FILE* f = std::fopen(argv[3], "wb");
        if (f == nullptr) return 1;
        std::fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const unsigned char rgb[3] = {static_cast<unsigned char>((p >> 16) & 0xFF),
                                              static_cast<unsigned char>((p >> 8) & 0xFF),
                                              static_cast<unsigned char>(p & 0xFF)};
                std::fwrite(rgb, 1, 3, f);
            }
        }
        std::fclose(f);
        XDestroyImage(image);
        return 0;
    }
    return 2;
}
