#include "support/message_pump.h"

#include <thread>
#include <utility>

namespace sliceva {
namespace {
struct PumpState {
    std::function<void()> pump;
    std::thread::id owner;  // the window's thread; other threads must never pump it
};
PumpState& State() {
    static PumpState state;
    return state;
}
}  // namespace

void SetMessagePump(std::function<void()> pump) {
    State().pump = std::move(pump);
    State().owner = std::this_thread::get_id();
}

void ProcessMessages() {
    PumpState& state = State();
    if (state.pump && std::this_thread::get_id() == state.owner) state.pump();
}

}  // namespace sliceva
