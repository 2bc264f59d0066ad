// The application's input target: the handler set every key, text and pointer
// event goes to, plus the console key, which opens the developer console and
// whose own character must reach nobody.
#pragma once
#include <cstdint>

#include "platform/input_handler_set.h"

namespace kel {

// What the console key needs from the application.
class ConsoleKeyHost {
public:
    virtual ~ConsoleKeyHost() = default;
    // True when the key acts only with Alt held (see ConsoleKeyNeedsAlt).
    virtual bool ConsoleKeyNeedsAlt() = 0;
    // Toggles the developer console; called on the main thread.
    virtual void ConsoleKeyAction() = 0;
};

// Alt is needed in the live environment (environment table row 0), when
// there are no graphics settings, or when "ConsoleKeyPress" is 1.
bool ConsoleKeyNeedsAlt(int32_t environmentIndex, bool haveGraphicsSettings, int32_t consoleKeyPress);

// Threads: main thread only (the subscriber sets take registrations from any).
class RootInputHandler final : public InputHandlerSet {
public:
    // host may be null until the application connects it; the console key
    // then does nothing.
    explicit RootInputHandler(ConsoleKeyHost* host = nullptr) : host_(host) {}

    void SetHost(ConsoleKeyHost* host) { host_ = host; }

    void KeyDown(int32_t key) override;
    void KeyUp(int32_t key) override;
    void Text(int32_t codePoint) override;

    // Set while the console key is held after it acted.
    bool ConsoleKeyHeld() const { return consoleKeyHeld_; }

private:
    ConsoleKeyHost* host_;
    bool consoleKeyHeld_ = false;
};

}  // namespace kel
