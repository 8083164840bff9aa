// The controls of a window that starts hidden, made when the window first
// shows. The window object itself exists from start-up on, in its place in
// the creation order; only its controls wait, so start-up pays for the
// windows it shows and not for the ones a user may never open.
//
// The window overrides setVisible and calls Make() before showing:
//   void setVisible(bool visible) override {
//       if (visible) controls.Make();
//       QDialog::setVisible(visible);
//   }
// so the controls exist before the window is polished and laid out.
#pragma once
#include <functional>

class TDeferredControls {
public:
    // `make` builds the window's controls; it runs at most once.
    explicit TDeferredControls(std::function<void()> make);
    ~TDeferredControls();
    TDeferredControls(const TDeferredControls&) = delete;
    TDeferredControls& operator=(const TDeferredControls&) = delete;

    void Make();

    // Makes the controls of every window that has not shown yet, so that a
    // lookup by name (the test harness) finds every window whole. True when
    // there was one to make.
    static bool MakeAll();

private:
    std::function<void()> make;
};
