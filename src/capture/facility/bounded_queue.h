// The one way the threads of a recording reach each other: a queue of at
// most `capacity` items and `max_weight` in weight (bytes, for frames), that
// never makes the producer wait. A full queue refuses what is offered and
// hands it back, so the producer decides what a refusal means (a frame left
// out) and keeps the buffer for the next one.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace cap {

template <typename T>
class BoundedQueue {
 public:
  using Weigh = std::function<std::size_t(const T&)>;

  BoundedQueue(std::size_t capacity, std::size_t max_weight = 0, Weigh weigh = {})
      : capacity_(capacity ? capacity : 1), max_weight_(max_weight), weigh_(std::move(weigh)) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Appends `item`, or leaves it with the caller when the queue is full or
  // closed; false then.
  bool TryPush(T& item) {
    {
      std::lock_guard lock(mutex_);
      const std::size_t w = weigh_ ? weigh_(item) : 0;
      if (closed_ || items_.size() >= capacity_ || (max_weight_ && weight_ + w > max_weight_ && !items_.empty()))
        return false;
      weight_ += w;
      peak_weight_ = std::max(peak_weight_, weight_);
      items_.push_back({std::move(item), w});
    }
    ready_.notify_one();
    return true;
  }

  // Appends `item` in place of the oldest one when the queue is full: for
  // a mailbox whose reader wants only the newest. The item it replaced, if
  // any, is given back for its buffer to be used again.
  std::optional<T> PushReplacing(T item) {
    std::optional<T> displaced;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return item;
      if (items_.size() >= capacity_) {
        weight_ -= items_.front().weight;
        displaced = std::move(items_.front().value);
        items_.pop_front();
      }
      const std::size_t w = weigh_ ? weigh_(item) : 0;
      weight_ += w;
      peak_weight_ = std::max(peak_weight_, weight_);
      items_.push_back({std::move(item), w});
    }
    ready_.notify_one();
    return displaced;
  }

  // The oldest item, waiting at most `timeout` for one; nothing when none
  // came, or the queue is closed and empty.
  std::optional<T> PopFor(std::chrono::microseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return !items_.empty() || closed_; });
    return PopLocked();
  }
  // Waits as long as it takes; nothing only once closed and empty.
  std::optional<T> Pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty() || closed_; });
    return PopLocked();
  }
  std::optional<T> TryPop() {
    std::lock_guard lock(mutex_);
    return PopLocked();
  }

  // No more items go in; those inside still come out.
  void Close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  bool Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  // The most weight it ever held at once.
  std::size_t PeakWeight() const {
    std::lock_guard lock(mutex_);
    return peak_weight_;
  }

 private:
  struct Entry {
    T value;
    std::size_t weight;
  };
  std::optional<T> PopLocked() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> out(std::move(items_.front().value));
    weight_ -= items_.front().weight;
    items_.pop_front();
    return out;
  }

  const std::size_t capacity_;
  const std::size_t max_weight_;  // 0: by count alone
  const Weigh weigh_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Entry> items_;
  std::size_t weight_ = 0;
  std::size_t peak_weight_ = 0;
  bool closed_ = false;
};

}  // namespace cap
