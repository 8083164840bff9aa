#include "core/forms/DeferredControls.h"

#include <algorithm>
#include <vector>

namespace {

// Windows whose controls are still to be made; user-interface thread only.
std::vector<TDeferredControls*>& Pending() {
    static std::vector<TDeferredControls*> pending;
    return pending;
}

void Forget(TDeferredControls* controls) {
    auto& pending = Pending();
    pending.erase(std::remove(pending.begin(), pending.end(), controls), pending.end());
}

}   // namespace

TDeferredControls::TDeferredControls(std::function<void()> makeControls) : make(std::move(makeControls)) {
    Pending().push_back(this);
}

TDeferredControls::~TDeferredControls() { Forget(this); }

void TDeferredControls::Make() {
    if (!make) return;
    // Taken out first: showing something while the controls are made must
    // not make them twice.
    const auto build = std::move(make);
    make = nullptr;
    Forget(this);
    build();
}

bool TDeferredControls::MakeAll() {
    if (Pending().empty()) return false;
    while (!Pending().empty()) Pending().front()->Make();
    return true;
}
