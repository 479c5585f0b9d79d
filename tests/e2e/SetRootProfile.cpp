// Sets the X root window's _ICC_PROFILE (type CARDINAL, format 8) to the bytes of a profile
// file, as a colour daemon does for a calibrated display; without a file, removes it. Returns
// only once the server has carried the change out.
// Usage: set_root_profile [DATEI]
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr char kAtomName[] = "_ICC_PROFILE";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "Aufruf: set_root_profile [DATEI]\n");
        return 2;
    }
    std::vector<char> profile;
    if (argc == 2) {
        std::ifstream file(argv[1], std::ios::binary);
        if (file) {
            profile.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        if (profile.empty()) {
            std::fprintf(stderr, "set_root_profile: %s nicht lesbar oder leer\n", argv[1]);
            return 1;
        }
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "set_root_profile: kein X-Server erreichbar\n");
        xcb_disconnect(connection);
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        std::fprintf(stderr, "set_root_profile: Bildschirm %d fehlt\n", screenNumber);
        xcb_disconnect(connection);
        return 1;
    }
    const xcb_window_t root = screens.data->root;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(kAtomName)),
                        kAtomName),
        nullptr);
    if (atom == nullptr) {
        std::fprintf(stderr, "set_root_profile: %s nicht anlegbar\n", kAtomName);
        xcb_disconnect(connection);
        return 1;
    }
    const xcb_void_cookie_t change =
        profile.empty()
            ? xcb_delete_property_checked(connection, root, atom->atom)
            : xcb_change_property_checked(
                  connection, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL, 8,
                  static_cast<std::uint32_t>(profile.size()), profile.data());
    std::free(atom);
    // The check waits for the server's answer, so the change is in place when this returns.
    xcb_generic_error_t* error = xcb_request_check(connection, change);
    const int status = error == nullptr ? 0 : 1;
    if (error != nullptr) {
        std::fprintf(stderr, "set_root_profile: X-Fehler %d\n", error->error_code);
        std::free(error);
    }
    xcb_disconnect(connection);
    return status;
}
