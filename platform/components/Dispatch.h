// The one dispatch point through which every Qt event reaches program code: it runs the handler
// and hands any error the handler raises to the error handler, so that the program carries on.
// Controls and forms need only this unit, not the application object.
#pragma once

#include <QString>
#include <functional>

// Runs handler. An error it raises is turned into its text (German, as the error types word it)
// and given to the installed error handler; without one the text goes to standard error.
void Dispatch(const std::function<void()>& handler) noexcept;

// Runs a control's event, when one is set, through Dispatch: DispatchEvent(OnClick, this).
template <class Event, class... Args>
void DispatchEvent(const Event& event, Args&&... args) noexcept {
    Dispatch([&] {
        if (event) {
            event(args...);
        }
    });
}

// Called after every handler Dispatch runs, errors included: the note that the program is in use,
// for the application object's idle work. It installs it and removes it (passing nothing) when it
// ends.
void SetActivityHandler(std::function<void()> handler);

// Where Dispatch sends the text of an error. The application object installs its error box and
// removes it (passing nothing) when it ends.
void SetErrorHandler(std::function<void(const QString& text)> handler);
