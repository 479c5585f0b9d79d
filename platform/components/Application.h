// The application object: title, form creation, message loop, and the error box that every error
// caught by the dispatch point (Dispatch.h) is shown in.
#pragma once

#include "platform/components/Dispatch.h"
#include "platform/components/MemoryPolicy.h"

#include <QString>
#include <functional>

class TForm;

// Shows the program's message boxes. The default presents real modal Qt boxes; tests can install
// a recorder instead.
class MessagePresenter {
  public:
    virtual ~MessagePresenter() = default;
    // A modal box with the stop icon and an OK button.
    virtual void ShowError(const QString& title, const QString& text) = 0;
    // A modal box without icon, with an OK button.
    virtual void ShowMessage(const QString& title, const QString& text) = 0;
};

class QtMessagePresenter : public MessagePresenter {
  public:
    void ShowError(const QString& title, const QString& text) override;
    void ShowMessage(const QString& title, const QString& text) override;
};

class TApplication {
  public:
    // Needs a running QApplication. Installs itself as the global Application and its error box
    // as the dispatch point's error handler.
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    void SetTitle(const QString& title);

    // Creates the form; the first form created becomes the main form.
    template <class Form>
    void CreateForm(Form*& reference) {
        reference = new Form();
        if (mainForm_ == nullptr) {
            mainForm_ = reference;
        }
    }

    // Shows the main form as its settings say and runs the message loop until it is closed.
    int Run();
    // Runs handler through the dispatch point once the main form has been shown and painted for
    // the first time, so at the size the window manager gave it (what the program does first,
    // such as showing the picture it was opened on). Call before Run.
    void AtStart(std::function<void()> handler) { atStart_ = std::move(handler); }

    // The error box: stop icon, the title, the text with a full stop appended when missing.
    // Boxes opened while others are open nest; from kMaxNestedBoxes open boxes on, a further
    // error only beeps, so that an unattended show over broken files cannot pile up boxes until
    // the stack runs out. With LUMOSKOP_LOG_MESSAGES naming a file, the text of every box that
    // opens (this one and the plain one) is appended to it as one line first.
    void ShowException(const QString& text);
    static constexpr int kMaxNestedBoxes = 16;
    int OpenBoxes() const { return openBoxes_; }
    // The plain box used by ShowMessage.
    void ShowPlainMessage(const QString& text);

    // Replaces the presenter; returns the previous one. Passing nullptr restores the real boxes.
    MessagePresenter* SetPresenter(MessagePresenter* presenter);

    // The release of memory kept for reuse once the program is idle (MemoryPolicy.h); every
    // event that reaches program code is activity. Its observer writes the memory log when
    // LUMOSKOP_LOG_MEMORY names a file.
    TIdleRelease& IdleRelease() { return idleRelease_; }

  private:
    QString title_;
    TForm* mainForm_ = nullptr;
    std::function<void()> atStart_;
    QtMessagePresenter realPresenter_;
    MessagePresenter* presenter_;
    int openBoxes_ = 0;
    TIdleRelease idleRelease_;
};

extern TApplication* Application;

// Shows the busy cursor over the program's windows while it lives (errors unwinding through it
// included), so that a long display does not look like a frozen window. Create it on the
// user-interface thread of the running application.
class TBusyCursor {
  public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The plain modal message box, titled with the application title.
void ShowMessage(const QString& text);

// The text as the error box shows it: a full stop is appended when it does not end in one.
QString WithFullStop(const QString& text);
