#include "platform/components/NativeWindow.h"

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

xcb_connection_t* XConnection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Only ever grows, so that what a window read under one application object never matches
// what a later one watches.
std::uint64_t geometryChanges = 0;

// Counts the ConfigureNotify events the server sends, one watch per application object (its
// child, gone with it). Qt's plugin selects structure changes on every window it makes.
class GeometryWatch final : public QObject, public QAbstractNativeEventFilter {
  public:
    GeometryWatch() : QObject(qGuiApp) {
        qGuiApp->installNativeEventFilter(this);
        // Whatever was read before this watch began is not trusted.
        ++geometryChanges;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // The top bit marks an event sent by another client: the window manager's synthetic
        // reports, which tell where the frame put the window but change nothing in it.
        if (type == "xcb_generic_event_t" &&
            static_cast<const xcb_generic_event_t*>(message)->response_type ==
                XCB_CONFIGURE_NOTIFY) {
            ++geometryChanges;
        }
        return false;
    }
};

}  // namespace

QSize NativeWindowSize(const QWidget& window) {
    xcb_connection_t* connection = XConnection();
    if (connection == nullptr || !window.isWindow() ||
        !window.testAttribute(Qt::WA_WState_Created)) {
        return {};
    }
    const auto id = static_cast<xcb_drawable_t>(window.winId());
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (geometry == nullptr) {
        return {};
    }
    const QSize size(geometry->width, geometry->height);
    std::free(geometry);
    return size;
}

std::uint64_t NativeGeometryChanges() {
    static QPointer<GeometryWatch> watch;
    if (watch == nullptr && XConnection() != nullptr) {
        watch = new GeometryWatch();
    }
    return geometryChanges;
}
