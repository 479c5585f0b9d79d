#include "platform/components/DisplayProfile.h"

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// Real display profiles are a few kilobytes; a property beyond this is not one.
constexpr std::uint32_t kMostProfileBytes = 16u << 20;

// Frees a reply of xcb on every exit.
template <class Reply>
struct ReplyGuard {
    Reply* reply;
    ~ReplyGuard() { std::free(reply); }
};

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
    if (value != XCB_ATOM_NONE) {
        known.emplace(name, value);
    }
    return value;
}

xcb_connection_t* XConnection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Only ever grows, so that what a window read under one application object never matches
// what a later one watches.
std::uint64_t profileChanges = 0;

// Counts the changes of the root windows' profile properties and of the screens' order, one
// watch per application object (its child, gone with it).
class ProfileWatch final : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit ProfileWatch(xcb_connection_t* connection)
        : QObject(qGuiApp), connection_(connection) {
        // Property changes on the roots come as PropertyNotify only to a client that selected
        // them there; Qt's plugin does, and what it selected is kept.
        for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection)); roots.rem > 0;
             xcb_screen_next(&roots)) {
            const xcb_window_t root = roots.data->root;
            const ReplyGuard<xcb_get_window_attributes_reply_t> attributes{
                xcb_get_window_attributes_reply(
                    connection, xcb_get_window_attributes(connection, root), nullptr)};
            if (attributes.reply != nullptr &&
                (attributes.reply->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE) == 0) {
                const std::uint32_t mask =
                    attributes.reply->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
            }
            roots_.push_back(root);
        }
        xcb_flush(connection);
        const auto screensMoved = [] { ++profileChanges; };
        connect(qGuiApp, &QGuiApplication::screenAdded, this, screensMoved);
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, screensMoved);
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, screensMoved);
        qGuiApp->installNativeEventFilter(this);
        // Whatever was read before this watch began is not trusted.
        ++profileChanges;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
            return false;
        }
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (std::find(roots_.begin(), roots_.end(), change->window) != roots_.end() &&
            IsProfileAtom(change->atom)) {
            ++profileChanges;
        }
        return false;
    }

  private:
    // _ICC_PROFILE or _ICC_PROFILE_n; each atom's name is asked once.
    bool IsProfileAtom(xcb_atom_t atom) {
        const auto found = profileAtoms_.find(atom);
        if (found != profileAtoms_.end()) {
            return found->second;
        }
        const ReplyGuard<xcb_get_atom_name_reply_t> name{
            xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr)};
        if (name.reply == nullptr) {
            return true;  // unknown: better read the profile once more than miss a change
        }
        const QByteArray text(xcb_get_atom_name_name(name.reply),
                              xcb_get_atom_name_name_length(name.reply));
        const QByteArray prefix("_ICC_PROFILE_");
        const QByteArray number = text.mid(prefix.size());
        const bool profile =
            text == "_ICC_PROFILE" || (text.startsWith(prefix) && !number.isEmpty() &&
                                       std::all_of(number.begin(), number.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; }));
        profileAtoms_.emplace(atom, profile);
        return profile;
    }

    xcb_connection_t* connection_;
    std::vector<xcb_window_t> roots_;
    std::map<xcb_atom_t, bool> profileAtoms_;
};

}  // namespace

std::uint64_t DisplayProfileChanges() {
    static QPointer<ProfileWatch> watch;
    if (watch == nullptr) {
        if (xcb_connection_t* connection = XConnection()) {
            watch = new ProfileWatch(connection);
        }
    }
    return profileChanges;
}

QByteArray DisplayColourProfile(const QWidget& window) {
    xcb_connection_t* connection = XConnection();
    if (connection == nullptr) {
        return {};
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* root = xcb_setup_roots_iterator(setup).data;
    if (root == nullptr) {
        return {};
    }
    const qsizetype screen = QGuiApplication::screens().indexOf(window.screen());
    const QByteArray name =
        screen > 0 ? "_ICC_PROFILE_" + QByteArray::number(screen) : QByteArray("_ICC_PROFILE");
    const xcb_atom_t atom = Atom(connection, name);
    if (atom == XCB_ATOM_NONE) {
        return {};
    }
    const ReplyGuard<xcb_get_property_reply_t> property{xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root->root, atom, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         kMostProfileBytes / 4),
        nullptr)};
    if (property.reply == nullptr || property.reply->format != 8 ||
        property.reply->bytes_after != 0) {
        return {};
    }
    const int length = xcb_get_property_value_length(property.reply);
    return QByteArray(static_cast<const char*>(xcb_get_property_value(property.reply)), length);
}
