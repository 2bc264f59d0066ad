// The console: the developer console and, as it grows, its command table and
// history. New console objects are made and dropped here.
#pragma once

#include <memory>

namespace kel {

class Console;
class ObjectLedger;

// Main thread only.
class ConsoleArea {
public:
    explicit ConsoleArea(ObjectLedger& objects);
    ConsoleArea(const ConsoleArea&) = delete;
    ConsoleArea& operator=(const ConsoleArea&) = delete;
    ~ConsoleArea();

    void Create();
    void Delete();
    // Whether the console is open, which the interface's op keys read.
    bool IsOpen() const;

    std::unique_ptr<Console> console;

private:
    ObjectLedger& objects_;
};

}  // namespace kel
