#pragma once
// A call handed to an object's thread: posted to a receiver whose event() runs it. Posted events
// of one receiver are delivered in the order they were posted.
#include <QEvent>
#include <functional>
#include <utility>

namespace sc::qt {

class CallEvent final : public QEvent {
  public:
    explicit CallEvent(std::function<void()> call) : QEvent(Kind()), call_(std::move(call)) {}
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }
    void Run() const { call_(); }

  private:
    std::function<void()> call_;
};

}  // namespace sc::qt
