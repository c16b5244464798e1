// LockedPages: single pages from a pool, more pages on their own.
#include "locked_pages.h"

#include <mutex>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "process.h"

namespace quillock::platform {
namespace {

// Pages mapped and locked at once when the pool runs dry.
constexpr std::size_t kPagesPerChunk = 8;

class PagePool {
  public:
    // A zero-filled page and whether it is locked.
    std::pair<unsigned char*, bool> Take() {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (free_.empty() && !Grow()) {
            throw std::bad_alloc();
        }
        const std::pair<unsigned char*, bool> page = free_.back();
        free_.pop_back();
        return page;
    }

    // Wiped whole, so that the next owner finds it zero-filled.
    void Give(unsigned char* page, bool locked) {
        WipeMemory(page, PageSize());
        const std::lock_guard<std::mutex> hold(mutex_);
        free_.emplace_back(page, locked);
    }

  private:
    bool Grow() {
        const std::size_t page = PageSize();
        const MappedPages chunk = MapLockedPages(kPagesPerChunk * page);
        if (chunk.data == nullptr) {
            return false;
        }
        for (std::size_t i = kPagesPerChunk; i-- > 0;) {
            free_.emplace_back(chunk.data + i * page, chunk.locked);
        }
        return true;
    }

    std::mutex mutex_;
    std::vector<std::pair<unsigned char*, bool>> free_;
};

// Never destroyed: secrets in static objects may give their pages back after exit's destructors.
PagePool& Pool() {
    static PagePool* const pool = new PagePool;
    return *pool;
}

}  // namespace

LockedPages::LockedPages(std::size_t size) {
    if (size == 0) {
        return;
    }
    const std::size_t page = PageSize();
    if (size <= page) {
        std::tie(data_, locked_) = Pool().Take();
        size_ = page;
        return;
    }
    const std::size_t whole = (size + page - 1) / page * page;
    const MappedPages mapped = MapLockedPages(whole);
    if (mapped.data == nullptr) {
        throw std::bad_alloc();
    }
    data_ = mapped.data;
    size_ = whole;
    locked_ = mapped.locked;
}

void LockedPages::Release() {
    if (data_ != nullptr) {
        if (size_ == PageSize()) {
            Pool().Give(data_, locked_);
        } else {
            UnmapPages(data_, size_, locked_);
        }
    }
    data_ = nullptr;
    size_ = 0;
    locked_ = false;
}

}  // namespace quillock::platform
