/*
 * Reads a window's ICC profile from an X11 root window property over the xcb connection Qt already
 * holds. The place of the window's screen in Qt's list picks the property's name, Atom turns the
 * name into the server's number for it, and the property's bytes are copied out. A step that finds
 * nothing ends in an empty array.
 */
#include "platform/DisplayProfile.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>

namespace {

// Real display profiles are a few kilobytes; a property beyond this is not one.
constexpr std::uint32_t kMostProfileBytes = 16u << 20;

// Frees a reply of xcb on every exit.
template <class Reply>
struct ReplyGuard {
    Reply* reply;
    ~ReplyGuard() { std::free(reply); }
};

// Numbers are cached to save a round trip to the server; the map has no lock of its own.
xcb_atom_t Atom(xcb_connection_t* connection, const QByteArray& name) {
    static std::map<QByteArray, xcb_atom_t> known;
    const auto found = known.find(name);
    if (found != known.end()) {
        return found->second;
    }
    const ReplyGuard<xcb_intern_atom_reply_t> atom{xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.constData()),
        nullptr)};
    const xcb_atom_t value = atom.reply != nullptr ? atom.reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    // A failed request is not remembered, so the next call asks again.
    if (value != XCB_ATOM_NONE) {
        known.emplace(name, value);
    }
    return value;
}

}  // namespace

QByteArray DisplayColourProfile(const QWidget& window) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return {};
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* root = xcb_setup_roots_iterator(setup).data;
    if (root == nullptr) {
        return {};
    }
    const qsizetype screen = QGuiApplication::screens().indexOf(window.screen());
    // Index 0, and -1 for a screen not in the list, take the name without a number; index 2 gives
    // _ICC_PROFILE_2.
    const QByteArray name =
        screen > 0 ? "_ICC_PROFILE_" + QByteArray::number(screen) : QByteArray("_ICC_PROFILE");
    const xcb_atom_t atom = Atom(connection, name);
    if (atom == XCB_ATOM_NONE) {
        return {};
    }
    // The length is counted in 32-bit words, so 16 MiB is asked for as 4194304.
    const ReplyGuard<xcb_get_property_reply_t> property{xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root->root, atom, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         kMostProfileBytes / 4),
        nullptr)};
    // A property that is not set has format 0; bytes left over mean it exceeds the limit.
    if (property.reply == nullptr || property.reply->format != 8 ||
        property.reply->bytes_after != 0) {
        return {};
    }
    const int length = xcb_get_property_value_length(property.reply);
    return QByteArray(static_cast<const char*>(xcb_get_property_value(property.reply)), length);
}
