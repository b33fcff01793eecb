// Values sent to the other processes of a run as their bytes, written one
// after another and read back in the same order: every process runs the same
// program on the same kind of processor, and the values must arrive bit for
// bit.
#ifndef QUORNAVEL_PARALLEL_BYTES_H_
#define QUORNAVEL_PARALLEL_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace quornavel {

class ByteWriter {
 public:
  template <typename T>
  void put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    append(&value, sizeof value);
  }
  // The count, then the values.
  template <typename T>
  void put_all(std::span<const T> values) {
    static_assert(std::is_trivially_copyable_v<T>);
    put(static_cast<std::uint64_t>(values.size()));
    append(values.data(), values.size_bytes());
  }

  const std::vector<std::byte>& bytes() const { return bytes_; }

 private:
  void append(const void* data, std::size_t size) {
    const std::byte* first = static_cast<const std::byte*>(data);
    bytes_.insert(bytes_.end(), first, first + size);
  }

  std::vector<std::byte> bytes_;
};

// Throws std::length_error when the bytes end before a value.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  template <typename T>
  void get(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    copy(&value, sizeof value);
  }
  template <typename T>
  void get_all(std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::uint64_t count = 0;
    get(count);
    if (count > (bytes_.size() - at_) / sizeof(T)) too_short();
    values.resize(static_cast<std::size_t>(count));
    copy(values.data(), values.size() * sizeof(T));
  }

 private:
  void copy(void* into, std::size_t size) {
    if (size > bytes_.size() - at_) too_short();
    if (size > 0) std::memcpy(into, bytes_.data() + at_, size);
    at_ += size;
  }
  [[noreturn]] static void too_short() {
    throw std::length_error("the values sent end before their last value");
  }

  std::span<const std::byte> bytes_;
  std::size_t at_ = 0;
};

}  // namespace quornavel

#endif  // QUORNAVEL_PARALLEL_BYTES_H_
