// An atomic value that a module's state struct can hold and still be reset by assignment
// (`state = {}`): copying takes the other value. Meant for values a worker thread shares with
// the user-interface thread; a reset must only run while no such worker does.
#pragma once

#include <atomic>

template <class T>
class SharedValue : public std::atomic<T> {
 public:
  // Implicit, so that a state struct holding one can be reset with `= {}`.
  constexpr SharedValue(T value = T{}) noexcept : std::atomic<T>(value) {}
  SharedValue(const SharedValue& other) noexcept : std::atomic<T>(other.load()) {}
  SharedValue& operator=(const SharedValue& other) noexcept {
    this->store(other.load());
    return *this;
  }
  using std::atomic<T>::operator=;
};
