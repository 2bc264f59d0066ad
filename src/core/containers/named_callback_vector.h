// Vectors of named callables, such as the console's command tables. Entries are
// moved, never copied: a moved-from entry keeps an empty name and no callable.
#pragma once

#include <functional>
#include <utility>

#include "core/containers/vector.h"
#include "core/text/string.h"

namespace kel {

template <typename Signature>
struct NamedCallback {
    String name;
    std::function<Signature> callback;

    NamedCallback() = default;
    NamedCallback(String n, std::function<Signature> c) : name(std::move(n)), callback(std::move(c)) {}
    NamedCallback(NamedCallback&& other) noexcept
        : name(std::move(other.name)), callback(std::move(other.callback)) {
        other.callback = nullptr;
    }
    NamedCallback& operator=(NamedCallback&& other) noexcept {
        if (this != &other) {
            name = std::move(other.name);
            callback = std::move(other.callback);
            other.callback = nullptr;
        }
        return *this;
    }
    NamedCallback(const NamedCallback&) = delete;
    NamedCallback& operator=(const NamedCallback&) = delete;
};

template <typename Signature>
using NamedCallbackVector = Vector<NamedCallback<Signature>>;

}  // namespace kel
