#include "platform/components/Dispatch.h"

#include "platform/system/Errors.h"

#include <cstdio>
#include <new>

namespace {

std::function<void(const QString&)>& ErrorHandler() {
    static std::function<void(const QString&)> handler;
    return handler;
}

std::function<void()>& ActivityHandler() {
    static std::function<void()> handler;
    return handler;
}

void Report(const QString& text) {
    if (ErrorHandler()) {
        ErrorHandler()(text);
    } else {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
}

}  // namespace

void Dispatch(const std::function<void()>& handler) noexcept {
    // The one place where errors end and are shown. (Besides it, the decode ahead's worker
    // turns its errors into a failed preparation, and the file reader turns Qt's failed
    // allocation into an EOutOfMemory naming the file.)
    try {
        handler();
    } catch (const Exception& error) {
        Report(error.Message());
    } catch (const std::bad_alloc&) {
        Report(EOutOfMemory().Message());
    } catch (const std::exception& error) {
        Report(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        Report(QStringLiteral("Unbekannter Fehler"));
    }
    if (ActivityHandler()) {
        ActivityHandler()();
    }
}

void SetActivityHandler(std::function<void()> handler) {
    ActivityHandler() = std::move(handler);
}

void SetErrorHandler(std::function<void(const QString& text)> handler) {
    ErrorHandler() = std::move(handler);
}
