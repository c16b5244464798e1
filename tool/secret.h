// Owning byte buffers for key material and plaintext: their memory is wiped with
// OPENSSL_cleanse whenever it is released or moved away from, on every path, and is locked in
// memory (never written to swap) as far as the system's limit on locked memory allows.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/process.h"

namespace quillock {

// A fixed-size buffer, zero-filled when made, in pages of its own (platform::LockedPages): no
// other data shares them, so releasing one buffer never unlocks another's bytes.
class SecretBuffer {
  public:
    SecretBuffer() = default;
    explicit SecretBuffer(std::size_t size) : pages_(size), size_(size) {}
    SecretBuffer(SecretBuffer&& other) noexcept
        : pages_(std::move(other.pages_)), size_(std::exchange(other.size_, 0)) {}
    SecretBuffer& operator=(SecretBuffer&& other) noexcept {
        if (this != &other) {
            Wipe();
            pages_ = std::move(other.pages_);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    ~SecretBuffer() { Wipe(); }

    unsigned char* data() { return pages_.data(); }
    const unsigned char* data() const { return pages_.data(); }
    std::size_t size() const { return size_; }
    // Whether the system holds the bytes in memory (false where the limit refused the lock).
    bool locked() const { return pages_.locked(); }
    void Wipe() {
        if (pages_.data() != nullptr) {
            OPENSSL_cleanse(pages_.data(), size_);
        }
    }

  private:
    platform::LockedPages pages_;
    std::size_t size_ = 0;
};

// A growable byte string for secrets. Growing copies into a new block and wipes the old one,
// so no stale copy is left in freed memory.
class SecretString {
  public:
    SecretString() = default;
    explicit SecretString(std::string_view text) { Append(text.data(), text.size()); }
    SecretString(SecretString&&) noexcept = default;
    SecretString& operator=(SecretString&&) noexcept = default;
    SecretString(const SecretString& other) { Append(other.data(), other.size()); }
    SecretString& operator=(const SecretString& other) {
        if (this != &other) {
            clear();
            Append(other.data(), other.size());
        }
        return *this;
    }
    ~SecretString() = default;

    void push_back(char c) { Append(&c, 1); }
    void Append(const char* bytes, std::size_t count) {
        Reserve(size_ + count);
        if (count != 0) {
            std::memcpy(buffer_.data() + size_, bytes, count);
        }
        size_ += count;
    }
    void clear() {
        buffer_.Wipe();
        size_ = 0;
    }
    const char* data() const { return reinterpret_cast<const char*>(buffer_.data()); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {data(), size_}; }
    char operator[](std::size_t i) const { return data()[i]; }

  private:
    void Reserve(std::size_t wanted) {
        if (wanted <= buffer_.size()) {
            return;
        }
        std::size_t capacity = buffer_.size() < 32 ? 32 : buffer_.size();
        while (capacity < wanted) {
            capacity *= 2;
        }
        SecretBuffer bigger(capacity);
        if (size_ != 0) {
            std::memcpy(bigger.data(), buffer_.data(), size_);
        }
        buffer_ = std::move(bigger);  // the move assignment wipes the old block
    }

    SecretBuffer buffer_;
    std::size_t size_ = 0;
};

}  // namespace quillock
