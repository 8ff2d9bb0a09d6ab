// A COM interface pointer, released with its owner: the Windows Imaging
// Component's objects that the snapshot's encoder (and the tests' reader of
// its files) hold.
#pragma once

template <typename Interface>
struct Held {
    Interface* pointer = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (pointer != nullptr) {
            pointer->Release();
        }
    }
    Interface* operator->() const { return pointer; }
    Interface** out() { return &pointer; }
};
