#pragma once
// Bytes for standard output held back so that they go out in blocks, kept
// where the handler of a signal that ends the run finds them and writes them
// out before the process ends. The buffer is allocated once and never moves.
// An append copies its bytes in first and publishes the new length after
// them, so whatever the moment the handler runs, all it finds published is
// in place; bytes taken back are no longer published before anything is
// written over them. Every other change (bytes handed over, the rest moved
// to the front) is the terminal's, made with the signals that read it
// blocked.

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace qwk::platform {

class PendingOutput {
 public:
  PendingOutput() = default;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // The buffer, once: nothing fits before.
  void allocate(std::size_t capacity) {
    bytes_ = std::make_unique_for_overwrite<char[]>(capacity);
    capacity_ = capacity;
  }
  std::size_t capacity() const { return capacity_; }

  // The bytes held.
  std::string_view view() const {
    const std::size_t start = start_.load(std::memory_order_relaxed);
    return {bytes_.get() + start, end_ - start};
  }
  std::size_t size() const { return end_ - start_.load(std::memory_order_relaxed); }
  bool empty() const { return size() == 0; }
  // Whether `count` more bytes fit after the ones held.
  bool fits(std::size_t count) const { return count <= capacity_ - end_; }

  // Holds `bytes`, which must fit, after the others.
  void append(std::string_view bytes) {
    if (bytes.empty()) return;  // nothing to copy, perhaps no buffer yet
    std::memcpy(bytes_.get() + end_, bytes.data(), bytes.size());
    end_ += bytes.size();
    published_.store(end_, std::memory_order_release);
  }
  // Takes back the last `count` bytes held, which have not gone out.
  void withdraw(std::size_t count) {
    end_ -= count;
    published_.store(end_, std::memory_order_release);
  }

  // For the terminal's hand-over, with the handled signals blocked: the
  // first `count` bytes held have gone out; then the rest moved to the
  // front.
  void drop(std::size_t count) {
    start_.store(start_.load(std::memory_order_relaxed) + count, std::memory_order_release);
  }
  void compact() {
    const std::size_t start = start_.load(std::memory_order_relaxed);
    if (start == 0) return;
    std::memmove(bytes_.get(), bytes_.get() + start, end_ - start);
    end_ -= start;
    published_.store(end_, std::memory_order_release);
    start_.store(0, std::memory_order_release);
  }

  // For the signal handler: what is to go out now.
  std::string_view published() const noexcept {
    const std::size_t start = start_.load(std::memory_order_acquire);
    const std::size_t end = published_.load(std::memory_order_acquire);
    return end > start ? std::string_view(bytes_.get() + start, end - start) : std::string_view();
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t end_ = 0;  // the bytes held end here
  std::atomic<std::size_t> start_{0};
  std::atomic<std::size_t> published_{0};
  static_assert(std::atomic<std::size_t>::is_always_lock_free);
};

}  // namespace qwk::platform
