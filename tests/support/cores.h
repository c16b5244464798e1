// The cores a test or benchmark runs on.
#pragma once

#include <memory>

namespace quillock::test {

// How many cores this process may use now (its affinity mask); 1 when that cannot be read.
int UsableCores();

// Confines the calling thread, and every thread it starts, to `count` of the cores it may use
// now; gives them back when it goes. ok() is false when there are not that many.
class OnlyCores {
  public:
    explicit OnlyCores(int count);
    OnlyCores(const OnlyCores&) = delete;
    OnlyCores& operator=(const OnlyCores&) = delete;
    ~OnlyCores();
    bool ok() const { return ok_; }

  private:
    struct Saved;  // the mask as the system keeps it
    std::unique_ptr<Saved> saved_;
    bool ok_ = false;
};

}  // namespace quillock::test
