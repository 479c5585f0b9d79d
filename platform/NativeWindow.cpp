/*
 * Asks the X server for a window's geometry over Qt's own xcb connection and returns a default
 * QSize when there is no answer to be had.
 */
#include "platform/NativeWindow.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

QSize NativeWindowSize(const QWidget& window) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    // winId() would create a native window for a widget without one, so the state is tested first.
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
    // xcb allocates the reply with malloc and leaves freeing it to the caller.
    std::free(geometry);
    return size;
}
